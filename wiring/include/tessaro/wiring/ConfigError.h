// The one error a station's assembly throws: a configuration that cannot be used (station.ini,
// machine.vars, the link's mapping file or choice). Applications catch it, print it and stop.
#pragma once

#include <stdexcept>

namespace tessaro::wiring {

// The message names the file and, where there is one, the line
// ("/srv/station/machine.vars:7: missing ' = '").
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace tessaro::wiring
