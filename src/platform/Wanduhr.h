// The runtime's clock: the station's local wall-clock time for what the panel and its siblings
// show or stamp, so that a test can set the time and compare what is shown exactly.
#pragma once

#include <chrono>
#include <string>

namespace tessaro {

class Wanduhr {
  public:
    virtual ~Wanduhr() = default;
    // The local time now, to the second.
    virtual std::chrono::local_seconds Jetzt() = 0;
};

// The operating system's clock in the station's time zone; the default of every process.
Wanduhr& SystemUhr();

// "2024-05-17" and "08:05:09", the forms the header shows and the error log writes.
std::string DatumText(std::chrono::local_seconds zeit);
std::string UhrzeitText(std::chrono::local_seconds zeit);

}  // namespace tessaro
