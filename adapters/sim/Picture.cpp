// Picture recognition by content: BMP, GIF, PNG and JPEG headers give the format and the size,
// read from the first bytes only.
// The name's extension is not consulted, because project folders hold PNG data under .wmf names.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>

#include "Paths.h"

#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kSource = "tessaro-sim";

// The file's bytes, read only as far as a question about them needs: a picture is recognised
// from its first bytes, and a file that is none is never read further.
class Bytes {
  public:
    Bytes(const OpenedFile& file, const std::filesystem::path& name) : file_(file), name_(name) {}
    std::uintmax_t size() const { return file_.size(); }
    bool Has(size_t pos, size_t n) const {
        if (pos > size() || n > size() - pos) return false;
        Need(pos + n);
        return pos + n <= b_.size();
    }
    uint32_t U8(size_t p) const { return static_cast<unsigned char>(b_[p]); }
    uint32_t Le16(size_t p) const { return U8(p) | U8(p + 1) << 8; }
    uint32_t Le32(size_t p) const { return Le16(p) | Le16(p + 2) << 16; }
    uint32_t Be16(size_t p) const { return U8(p) << 8 | U8(p + 1); }
    uint32_t Be32(size_t p) const { return Be16(p) << 16 | Be16(p + 2); }
    bool StartsWith(std::string_view s) const {
        return Has(0, s.size()) && std::string_view(b_).substr(0, s.size()) == s;
    }
    bool Equals(size_t pos, std::string_view s) const {
        return Has(pos, s.size()) && std::string_view(b_).substr(pos, s.size()) == s;
    }

  private:
    // Reads on in blocks until `end` bytes are there or the file ends.
    void Need(size_t end) const {
        while (b_.size() < end && !atEnd_) {
            const size_t want = std::max<size_t>(end - b_.size(), 4096);
            const size_t old = b_.size();
            b_.resize(old + want);
            ssize_t n = ::read(file_.fd(), b_.data() + old, want);
            if (n < 0 && errno == EINTR) {
                b_.resize(old);
                continue;
            }
            if (n < 0)
                throw Fehler(FehlerNr::DateiZugriffsfehler,
                             "Path/File access error: reading '" + name_.string() +
                                 "' failed: " + std::strerror(errno),
                             kSource);
            b_.resize(old + static_cast<size_t>(n));
            if (n == 0) atEnd_ = true;
        }
    }

    const OpenedFile& file_;
    const std::filesystem::path& name_;
    mutable std::string b_;
    mutable bool atEnd_ = false;
};

struct Dimensions {
    const char* format;
    int64_t width, height;
};

// A background of the largest screen, uncompressed, fits many times over.
constexpr std::size_t kLimit = std::size_t{64} << 20;

// Larger than any screen the panel is laid out for, small enough that a corrupt header is seen.
constexpr int64_t kMaxSide = 1 << 16;

std::optional<Dimensions> Bmp(const Bytes& d) {
    if (!d.StartsWith("BM") || !d.Has(0, 18)) return std::nullopt;
    uint32_t dataOffset = d.Le32(10);
    uint32_t headerSize = d.Le32(14);
    const bool knownHeader = headerSize == 12 || headerSize == 40 || headerSize == 52 ||
                             headerSize == 56 || headerSize == 108 || headerSize == 124;
    if (!knownHeader || !d.Has(14, headerSize)) return std::nullopt;
    int64_t width = 0, height = 0;
    uint32_t planes = 0, bits = 0;
    if (headerSize == 12) {  // BITMAPCOREHEADER
        width = d.Le16(18);
        height = d.Le16(20);
        planes = d.Le16(22);
        bits = d.Le16(24);
    } else if (headerSize == 40 || headerSize == 52 || headerSize == 56 || headerSize == 108 ||
               headerSize == 124) {
        // BITMAPINFOHEADER and its later extensions; a negative height marks a top-down image.
        width = static_cast<int32_t>(d.Le32(18));
        height = static_cast<int32_t>(d.Le32(22));
        if (height < 0) height = -height;
        planes = d.Le16(26);
        bits = d.Le16(28);
    } else {
        return std::nullopt;
    }
    bool depthKnown = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                      bits == 32 || (bits == 0 && headerSize != 12);
    if (planes != 1 || !depthKnown) return std::nullopt;
    if (dataOffset < 14 + headerSize || dataOffset >= d.size()) return std::nullopt;
    return Dimensions{"BMP", width, height};
}

std::optional<Dimensions> Gif(const Bytes& d) {
    if (!(d.StartsWith("GIF87a") || d.StartsWith("GIF89a")) || !d.Has(0, 13)) return std::nullopt;
    return Dimensions{"GIF", d.Le16(6), d.Le16(8)};
}

std::optional<Dimensions> Png(const Bytes& d) {
    if (!d.StartsWith("\x89PNG\r\n\x1a\n") || !d.Has(0, 8 + 8 + 13)) return std::nullopt;
    if (d.Be32(8) != 13 || !d.Equals(12, "IHDR")) return std::nullopt;
    return Dimensions{"PNG", d.Be32(16), d.Be32(20)};
}

std::optional<Dimensions> Jpeg(const Bytes& d) {
    if (!d.StartsWith("\xFF\xD8\xFF")) return std::nullopt;
    size_t p = 2;
    while (true) {
        if (!d.Has(p, 2) || d.U8(p) != 0xFF) return std::nullopt;
        while (d.Has(p, 2) && d.U8(p + 1) == 0xFF) ++p;  // fill bytes before a marker
        if (!d.Has(p, 2)) return std::nullopt;
        uint32_t marker = d.U8(p + 1);
        p += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length follows
        // The image data or its end before any frame header: there is no size to find.
        if (marker == 0xD9 || marker == 0xDA || !d.Has(p, 2)) return std::nullopt;
        uint32_t length = d.Be16(p);
        if (length < 2 || !d.Has(p, length)) return std::nullopt;
        bool isFrame =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (isFrame) {
            if (length < 8) return std::nullopt;
            return Dimensions{"JPEG", d.Be16(p + 5), d.Be16(p + 3)};
        }
        p += length;
    }
}

}  // namespace

Bild RecognisePicture(const std::filesystem::path& file) {
    const OpenedFile opened(file, kLimit);
    const Bytes d(opened, file);

    std::optional<Dimensions> m = Bmp(d);
    if (!m) m = Gif(d);
    if (!m) m = Png(d);
    if (!m) m = Jpeg(d);
    if (!m || m->width <= 0 || m->height <= 0 || m->width > kMaxSide || m->height > kMaxSide)
        throw Fehler(FehlerNr::UngueltigesBild,
                     "Invalid picture: '" + file.string() + "' is no BMP, GIF, PNG or JPEG picture",
                     kSource);
    Bild picture;
    picture.Format = m->format;
    picture.Breite = static_cast<int>(m->width);
    picture.Hoehe = static_cast<int>(m->height);
    picture.Datei = file.string();
    return picture;
}

}  // namespace tessaro::sim
