// The anchor file beside the station key: the latest sequence number and MAC of the record, so
// that a record cut off at its end shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tessaro::changes::detail {

struct Anchor {
    int64_t sequence = 0;
    std::string mac;
};

// Nothing when there is no anchor yet; throws ChangeError for one that cannot be read.
std::optional<Anchor> ReadAnchor(const std::filesystem::path& file);
// Durable and atomic; throws ChangeError.
void WriteAnchor(const std::filesystem::path& file, const Anchor& anchor);

}  // namespace tessaro::changes::detail
