// The one failure type of the panel: a number, a description and a source, as the platform's
// own failures carry them. Adapters translate their errors into it so the core sees nothing else.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace tessaro {

// The platform's classic failure numbers, named once for the core and every adapter.
namespace FehlerNr {
inline constexpr int32_t UngueltigerAufruf = 5;
inline constexpr int32_t Ueberlauf = 6;
inline constexpr int32_t KeinSpeicher = 7;
inline constexpr int32_t IndexAusserhalb = 9;
inline constexpr int32_t DivisionDurchNull = 11;
inline constexpr int32_t Typenkonflikt = 13;
inline constexpr int32_t DateinameUngueltig = 52;
inline constexpr int32_t DateiNichtGefunden = 53;
inline constexpr int32_t GeraeteEA = 57;
inline constexpr int32_t DateiExistiert = 58;
inline constexpr int32_t LesenHinterDateiende = 62;
inline constexpr int32_t GeraetNichtVerfuegbar = 68;
inline constexpr int32_t ZugriffVerweigert = 70;
inline constexpr int32_t DateiZugriffsfehler = 75;
inline constexpr int32_t PfadNichtGefunden = 76;
inline constexpr int32_t ObjektNichtGesetzt = 91;
inline constexpr int32_t UngueltigeVerwendungVonNull = 94;
inline constexpr int32_t SteuerelementFeldElementFehlt = 340;
inline constexpr int32_t UngueltigerEigenschaftswert = 380;
inline constexpr int32_t ObjektNichtErstellbar = 429;
inline constexpr int32_t EigenschaftNichtUnterstuetzt = 438;
inline constexpr int32_t UngueltigesBild = 481;
// The database engine's numbers that the panel's tools know as well.
inline constexpr int32_t KeinAktuellerDatensatz = 3021;
inline constexpr int32_t DatenbankdateiFehlt = 3024;
inline constexpr int32_t UngueltigerPfad = 3044;
inline constexpr int32_t DatensatzGeloescht = 3167;
inline constexpr int32_t DatensatzGesperrt = 3260;
}  // namespace FehlerNr

// Source text of failures that the panel's own code raises.
inline constexpr const char* KernQuelle = "XQ42_Tessaro";

// The platform's description for a classic number ("Overflow" for 6), or a generic text.
std::string KlassischeBeschreibung(int32_t nummer);

class Fehler : public std::runtime_error {
  public:
    Fehler(int32_t nummer, std::string beschreibung, std::string quelle = KernQuelle);
    // A failure with the classic description of its number.
    explicit Fehler(int32_t nummer);

    int32_t Nummer() const noexcept { return nummer_; }
    const std::string& Beschreibung() const noexcept { return beschreibung_; }
    const std::string& Quelle() const noexcept { return quelle_; }

  private:
    int32_t nummer_;
    std::string beschreibung_;
    std::string quelle_;
};

}  // namespace tessaro
