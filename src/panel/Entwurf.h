// The panel's design in one place: its three families of inputs, the design surface with the
// bands of header and footer, and the names of the pictures and texts that follow from them.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/Geschwister.h"

namespace tessaro {

// The family a click on an input, its caption or its unit belongs to. The codes are those the
// panel has always passed; there is no group 2.
enum class EingabeGruppe : uint8_t { Abstand = 1, Bahn1 = 3, Bahn2 = 4 };

// One family of inputs: three control arrays over one Index range, the value inputs, their
// captions (or nozzle numbers) and their units. An input's Index also numbers its PresetDefs
// entry.
struct EingabeArt {
    EingabeGruppe Gruppe;
    const char* Eingabe;
    const char* Beschriftung;
    const char* Einheit;
    int16_t Von;
    int16_t Bis;
    // The values are elements of the machine's nozzle array; otherwise each input has a
    // variable of its own.
    bool ImDuesenFeld;
    // Caption and unit of a usable input; a locked one is grey.
    int32_t Textfarbe;

    constexpr int16_t Anzahl() const { return static_cast<int16_t>(Bis - Von + 1); }
    constexpr bool Enthaelt(int32_t index) const { return index >= Von && index <= Bis; }
};

inline constexpr EingabeArt kAbstand{.Gruppe = EingabeGruppe::Abstand,
                                     .Eingabe = "SollAbstand",
                                     .Beschriftung = "BeschriftungAbstand",
                                     .Einheit = "EinheitAbstand",
                                     .Von = 10,
                                     .Bis = 11,
                                     .ImDuesenFeld = false,
                                     .Textfarbe = Schwarz};
inline constexpr EingabeArt kBahn1{.Gruppe = EingabeGruppe::Bahn1,
                                   .Eingabe = "SollwertBahn1",
                                   .Beschriftung = "BeschriftungBahn1",
                                   .Einheit = "EinheitBahn1",
                                   .Von = 60,
                                   .Bis = 89,
                                   .ImDuesenFeld = true,
                                   .Textfarbe = Weiss};
inline constexpr EingabeArt kBahn2{.Gruppe = EingabeGruppe::Bahn2,
                                   .Eingabe = "SollwertBahn2",
                                   .Beschriftung = "BeschriftungBahn2",
                                   .Einheit = "EinheitBahn2",
                                   .Von = 100,
                                   .Bis = 108,
                                   .ImDuesenFeld = true,
                                   .Textfarbe = Weiss};
// In ascending Index order, the order in which every pass over the inputs visits them.
inline constexpr std::array<const EingabeArt*, 3> kEingabeArten{&kAbstand, &kBahn1, &kBahn2};

// The family whose range holds index, or nullptr.
const EingabeArt* EingabeArtVon(int32_t index);

// The nozzle number shown beside a track input: 1 for the first Index of its track.
int16_t DuesenNummer(const EingabeArt& art, int16_t index);
// The element of the nozzle array that the input Index shows. Both tracks count from track 1's
// first Index, so track 2 holds the elements 40..48, not 0..8.
int16_t DuesenElement(int16_t index);

// The key of an input's preset row: the variable name and the element within it.
struct PresetSchluessel {
    std::string VarName;
    int16_t Offset = 0;
};
// A distance input is element 0 of its own distance variable; any other Index is its element
// of the nozzle array.
PresetSchluessel PresetSchluesselVon(const std::string& bez, int16_t index);

// The design: a screen 1280 pixels wide at 15 twips per pixel; scaled fonts stay at 8 pt or
// more.
inline constexpr int16_t kDesignBreite = 1280;
inline constexpr int16_t kDesignTwips = 15;
inline constexpr int16_t kMinSchrift = 8;

struct Rechteck {
    float Left, Top, Width, Height;
};
// In design twips: the surface, the header along its top and the footer along its bottom.
inline constexpr Rechteck kFlaeche{0, 0, 19200, 15360};
inline constexpr Rechteck kKopf{0, 0, 19200, 1560};
inline constexpr Rechteck kFuss{0, 13740, 19200, 1620};

// A file of the component's own folder: ocxName + "\" + ocxName + rest.
std::string EigeneDatei(const std::string& ocxName, const std::string& rest);
// The panel's background: ocxName\ocxName_Image_<resolution>.bmp.
std::string HintergrundBild(const std::string& ocxName, const std::string& aufloesungText);

// Footer pictures. Each screen width has its own set, so the names end in the resolution text.
std::string LeereTaste(const std::string& aufloesungText);    // Standard\empty_<res>.gif
std::string MotorTaste(const std::string& aufloesungText);    // Standard\F_engine_<res>.gif
std::string AusgangTaste(const std::string& aufloesungText);  // Standard\F_Exit_<res>.gif
// Key 9 on a station of several machines: Standard\Machinesymbol_<bez>_<res>.gif.
std::string MaschinenSymbol(const std::string& bez, const std::string& aufloesungText);
// Key 3 shows the operator's access level: the configured name + stufe + "_" + <res> + ".gif".
std::string StufenTaste(const std::string& name, int16_t stufe, const std::string& aufloesungText);
// Keys 10 and 11 while a changed value waits for confirmation.
inline constexpr const char* kOkBild = "Standard\\OK.wmf";
inline constexpr const char* kEscBild = "Standard\\ESC.wmf";

// The text of footer key taste on machine maschinenNr: MaschinenNr × 100 + 1000 + taste, in the
// panel's 16-bit arithmetic (a machine number from 318 on overflows).
int16_t TastenText(int16_t maschinenNr, int16_t taste);
// The text of keys 10 and 11 while a changed value waits for confirmation.
inline constexpr int16_t kBestaetigungText = 10000;

}  // namespace tessaro
