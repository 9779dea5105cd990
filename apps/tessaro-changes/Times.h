// Times as the operator writes them (ISO 8601) turned into the record's UTC text, so that the
// record's times compare as text.
#pragma once

#include <optional>
#include <string>

namespace tessaro::changes {

// "2026-12-23", "2026-12-23T09:30", "2026-12-23T09:30:55.5", each with "Z", "+01:00" or no zone
// (the station's local time). The earliest instant the text names, or the latest when
// endOfRange is set (a whole day, minute or second), as "YYYY-MM-DDTHH:MM:SS.mmmZ"; nothing
// for a text that is no such time.
std::optional<std::string> UtcFromIso(const std::string& text, bool endOfRange);

}  // namespace tessaro::changes
