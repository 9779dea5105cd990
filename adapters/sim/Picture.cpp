// Picture recognition by content: BMP, GIF, PNG and JPEG headers give the format and the size.
// The name's extension is not consulted, because project folders hold PNG data under .wmf names.
#include <cstddef>

#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kQuelle = "tessaro-sim";

struct Daten {
    std::string b;
    size_t size() const { return b.size(); }
    bool Hat(size_t pos, size_t n) const { return pos <= b.size() && n <= b.size() - pos; }
    uint32_t U8(size_t p) const { return static_cast<unsigned char>(b[p]); }
    uint32_t Le16(size_t p) const { return U8(p) | U8(p + 1) << 8; }
    uint32_t Le32(size_t p) const { return Le16(p) | Le16(p + 2) << 16; }
    uint32_t Be16(size_t p) const { return U8(p) << 8 | U8(p + 1); }
    uint32_t Be32(size_t p) const { return Be16(p) << 16 | Be16(p + 2); }
    bool Beginnt(std::string_view s) const { return std::string_view(b).substr(0, s.size()) == s; }
};

struct Masse {
    const char* format;
    int64_t breite, hoehe;
};

// A background of the largest screen, uncompressed, fits many times over.
constexpr std::size_t kHoechstens = std::size_t{64} << 20;

// Larger than any screen the panel is laid out for, small enough that a corrupt header is seen.
constexpr int64_t kMaxSeite = 1 << 16;

std::optional<Masse> Bmp(const Daten& d) {
    if (!d.Beginnt("BM") || !d.Hat(0, 18)) return std::nullopt;
    uint32_t versatz = d.Le32(10);
    uint32_t kopf = d.Le32(14);
    if (!d.Hat(14, kopf)) return std::nullopt;
    int64_t breite = 0, hoehe = 0;
    uint32_t ebenen = 0, bits = 0;
    if (kopf == 12) {  // BITMAPCOREHEADER
        breite = d.Le16(18);
        hoehe = d.Le16(20);
        ebenen = d.Le16(22);
        bits = d.Le16(24);
    } else if (kopf == 40 || kopf == 52 || kopf == 56 || kopf == 108 || kopf == 124) {
        // BITMAPINFOHEADER and its later extensions; a negative height marks a top-down image.
        breite = static_cast<int32_t>(d.Le32(18));
        hoehe = static_cast<int32_t>(d.Le32(22));
        if (hoehe < 0) hoehe = -hoehe;
        ebenen = d.Le16(26);
        bits = d.Le16(28);
    } else {
        return std::nullopt;
    }
    bool tiefeBekannt = bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 ||
                        bits == 32 || (bits == 0 && kopf != 12);
    if (ebenen != 1 || !tiefeBekannt) return std::nullopt;
    if (versatz < 14 + kopf || versatz >= d.size()) return std::nullopt;
    return Masse{"BMP", breite, hoehe};
}

std::optional<Masse> Gif(const Daten& d) {
    if (!(d.Beginnt("GIF87a") || d.Beginnt("GIF89a")) || !d.Hat(0, 13)) return std::nullopt;
    return Masse{"GIF", d.Le16(6), d.Le16(8)};
}

std::optional<Masse> Png(const Daten& d) {
    if (!d.Beginnt("\x89PNG\r\n\x1a\n") || !d.Hat(0, 8 + 8 + 13)) return std::nullopt;
    if (d.Be32(8) != 13 || d.b.compare(12, 4, "IHDR") != 0) return std::nullopt;
    return Masse{"PNG", d.Be32(16), d.Be32(20)};
}

std::optional<Masse> Jpeg(const Daten& d) {
    if (!d.Beginnt("\xFF\xD8\xFF")) return std::nullopt;
    size_t p = 2;
    while (true) {
        if (!d.Hat(p, 2) || d.U8(p) != 0xFF) return std::nullopt;
        while (d.Hat(p, 2) && d.U8(p + 1) == 0xFF) ++p;  // fill bytes before a marker
        if (!d.Hat(p, 2)) return std::nullopt;
        uint32_t marke = d.U8(p + 1);
        p += 2;
        if (marke == 0x01 || (marke >= 0xD0 && marke <= 0xD7)) continue;  // no length follows
        // The image data or its end before any frame header: there is no size to find.
        if (marke == 0xD9 || marke == 0xDA || !d.Hat(p, 2)) return std::nullopt;
        uint32_t laenge = d.Be16(p);
        if (laenge < 2 || !d.Hat(p, laenge)) return std::nullopt;
        bool rahmen =
            marke >= 0xC0 && marke <= 0xCF && marke != 0xC4 && marke != 0xC8 && marke != 0xCC;
        if (rahmen) {
            if (laenge < 8) return std::nullopt;
            return Masse{"JPEG", d.Be16(p + 5), d.Be16(p + 3)};
        }
        p += laenge;
    }
}

}  // namespace

Bild RecognisePicture(const std::filesystem::path& file) {
    Daten d{ReadWholeFile(file, kHoechstens)};

    std::optional<Masse> m = Bmp(d);
    if (!m) m = Gif(d);
    if (!m) m = Png(d);
    if (!m) m = Jpeg(d);
    if (!m || m->breite <= 0 || m->hoehe <= 0 || m->breite > kMaxSeite || m->hoehe > kMaxSeite)
        throw Fehler(FehlerNr::UngueltigesBild,
                     "Invalid picture: '" + file.string() + "' is no BMP, GIF, PNG or JPEG picture",
                     kQuelle);
    Bild bild;
    bild.Format = m->format;
    bild.Breite = static_cast<int>(m->breite);
    bild.Hoehe = static_cast<int>(m->hoehe);
    bild.Datei = file.string();
    return bild;
}

}  // namespace tessaro::sim
