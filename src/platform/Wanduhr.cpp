// The system clock and the time texts; see Wanduhr.h.
#include "platform/Wanduhr.h"

#include <cstdio>
#include <ctime>

namespace tessaro {

namespace {

class SystemZeit : public Wanduhr {
  public:
    std::chrono::local_seconds Jetzt() override {
        // localtime's shared buffer is safe on the one thread the panel runs on; the time zone
        // database of std::chrono is not available with every standard library yet.
        using namespace std::chrono;
        const std::time_t jetzt = std::time(nullptr);
        const std::tm* ortszeit = std::localtime(&jetzt);
        if (!ortszeit) return local_seconds{seconds{jetzt}};
        const std::tm lokal = *ortszeit;
        const local_days tag{year{lokal.tm_year + 1900} / (lokal.tm_mon + 1) / lokal.tm_mday};
        // tm_sec may be 60 in a leap second; it then counts into the next minute.
        return tag + hours{lokal.tm_hour} + minutes{lokal.tm_min} + seconds{lokal.tm_sec};
    }
};

}  // namespace

Wanduhr& SystemUhr() {
    static SystemZeit uhr;
    return uhr;
}

std::string DatumText(std::chrono::local_seconds zeit) {
    const std::chrono::year_month_day tag{std::chrono::floor<std::chrono::days>(zeit)};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(tag.year()),
                  static_cast<unsigned>(tag.month()), static_cast<unsigned>(tag.day()));
    return text;
}

std::string UhrzeitText(std::chrono::local_seconds zeit) {
    const std::chrono::hh_mm_ss uhrzeit{zeit - std::chrono::floor<std::chrono::days>(zeit)};
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(uhrzeit.hours().count()),
                  static_cast<int>(uhrzeit.minutes().count()),
                  static_cast<int>(uhrzeit.seconds().count()));
    return text;
}

}  // namespace tessaro
