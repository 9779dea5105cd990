// A decorator of the variable server that shows every read and write the same way, whichever
// machine link carries them; the console prints them, the station traces them on request.
#pragma once

#include <functional>
#include <string>

#include "platform/Laufzeit.h"
#include "support/Variant.h"

namespace tessaro::wiring {

// Passes every call on and tells its hooks: a read before it is tried (so a refused read is
// seen too), a write once it has succeeded.
class TracingServer : public VariablenServer {
  public:
    explicit TracingServer(VariablenServer& inner) : inner_(inner) {}

    Variant Lesen(const std::string& name) override;
    int16_t Schreiben(const std::string& name, const Variant& value) override;

    std::function<void(const std::string& name)> onRead;
    // Before a write is tried, so that a write can be timed from here to onWrite.
    std::function<void(const std::string& name)> onWriting;
    std::function<void(const std::string& name, const Variant& value)> onWrite;

  private:
    VariablenServer& inner_;
};

}  // namespace tessaro::wiring
