// ISO 8601 times to the record's UTC text; see Times.h.
#include "Times.h"

#include <cstdio>
#include <ctime>
#include <regex>

namespace tessaro::changes {

// Matches the text against one pattern, checks the ranges of its parts and turns them into
// seconds, through the local zone or the given offset. The end of a range is added afterwards, and
// the result is printed as UTC with fixed widths, which lets such texts sort by time.
std::optional<std::string> UtcFromIso(const std::string& text, bool endOfRange) {
    static const std::regex form(
        R"((\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:[.,](\d{1,3})\d*)?)?)?)"
        R"((Z|[+-]\d{2}:?\d{2})?)");
    std::smatch m;
    if (!std::regex_match(text, m, form)) return std::nullopt;
    std::tm tm{};
    tm.tm_year = std::stoi(m[1]) - 1900;
    tm.tm_mon = std::stoi(m[2]) - 1;
    tm.tm_mday = std::stoi(m[3]);
    tm.tm_hour = m[4].matched ? std::stoi(m[4]) : 0;
    tm.tm_min = m[5].matched ? std::stoi(m[5]) : 0;
    tm.tm_sec = m[6].matched ? std::stoi(m[6]) : 0;
    if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 ||
        tm.tm_sec > 60)
        return std::nullopt;
    long ms = 0;
    if (m[7].matched) {
        std::string digits = m[7].str();
        // Pads on the right, because these are decimals: "5" becomes "500", not 5 ms.
        digits.resize(3, '0');
        ms = std::stol(digits);
    }
    // The end of what the text names: the last millisecond of its day, minute or second.
    long extraSeconds = 0;
    if (endOfRange) {
        if (!m[4].matched)
            extraSeconds = 24 * 3600 - 1;
        else if (!m[6].matched)
            extraSeconds = 59;
        if (!m[7].matched) ms = 999;
    }

    std::time_t t = 0;
    const std::string zone = m[8].matched ? m[8].str() : "";
    if (zone.empty()) {
        // Lets mktime decide whether summer time applies on that date.
        tm.tm_isdst = -1;
        t = std::mktime(&tm);
    } else {
        t = timegm(&tm);
        if (zone != "Z") {
            const int hours = std::stoi(zone.substr(1, 2));
            const int minutes = std::stoi(zone.substr(zone.size() - 2));
            const long offset = (hours * 60L + minutes) * 60L;
            // Local time is ahead of UTC by a positive offset: 09:30+01:00 gives 08:30, and
            // 09:30-05:30 gives 15:00.
            t -= zone[0] == '+' ? offset : -offset;
        }
    }
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // With endOfRange, 09:30+01:00 ends at 08:30:59.999.
    t += extraSeconds;
    std::tm utc{};
    gmtime_r(&t, &utc);
    char out[96];
    std::snprintf(out, sizeof out, "%04d-%02d-%02dT%02d:%02d:%02d.%03ldZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, ms);
    return std::string(out);
}

}  // namespace tessaro::changes
