// The INI reader; see Ini.h.
#include "paramfiles/Ini.h"

#include <cstring>
#include <optional>

#include "support/Schritte.h"
#include "support/Text.h"

namespace tessaro {

namespace {

// Far more than 5000 lines of any sensible length, and little enough that a wrong file under
// the name (a picture, a log) is refused before it fills the memory.
constexpr std::size_t kIniHoechstens = std::size_t{16} << 20;

// What keeps the file from being opened takes the not-found steps: no name, nothing or a folder
// under it, a name the project services refuse or cannot examine.
bool Oeffenbar(ProjektDienste& projekt, const std::string& name) {
    if (name.empty()) return false;
    try {
        return projekt.ArtVon(name) == DateiArt::Datei;
    } catch (const Fehler&) {
        return false;
    }
}

// Splits the raw bytes into the store: CR LF or a lone CR ends a line, an LF on its own stays
// in the line, and the last line needs no line end. Throws before touching the store when the
// file has more lines than the store holds.
void ZeilenEinlesen(IniSpeicher& ini, const std::string& roh) {
    // The whole file is decoded at once (a CR stays a CR), then the line ends are taken out of
    // the decoded text where it lies.
    std::string text;
    text.reserve(roh.size() + roh.size() / 8);
    Cp1252AnhaengenUtf8(roh, text);
    std::vector<uint32_t> anfang;
    anfang.reserve(64);
    anfang.push_back(0);
    std::vector<int16_t> koepfe;
    size_t lesen = 0, schreiben = 0;
    while (lesen < text.size()) {
        const size_t cr = text.find('\r', lesen);
        const size_t ende = cr == std::string::npos ? text.size() : cr;
        if (anfang.size() > IniSpeicher::kMaxZeilen)
            throw Fehler(FehlerNr::IndexAusserhalb,
                         "Subscript out of range: '" + ini.IniDatei + "' has more than " +
                             std::to_string(IniSpeicher::kMaxZeilen) + " lines");
        if (ende > lesen && text[lesen] == '[')
            koepfe.push_back(static_cast<int16_t>(anfang.size()));
        if (schreiben != lesen)
            std::memmove(text.data() + schreiben, text.data() + lesen, ende - lesen);
        schreiben += ende - lesen;
        anfang.push_back(static_cast<uint32_t>(schreiben));
        if (cr == std::string::npos) break;
        lesen = cr + 1;
        if (lesen < text.size() && text[lesen] == '\n') ++lesen;
    }
    text.resize(schreiben);
    ini.text_ = std::move(text);
    ini.anfang_ = std::move(anfang);
    ini.koepfe_ = std::move(koepfe);
    ini.IniZeilenAnzahl = static_cast<int16_t>(ini.anfang_.size() - 1);
}

}  // namespace

bool OpenIni(Prozess& p, Container& container, std::string Datei, bool MitPfad, bool MitMeldung) {
    Schritte s{p.Meldung, "OpenIni"};
    IniSpeicher& ini = p.Ini;
    bool ergebnis = false;
    s([&] { ini.IniZeilenAnzahl = 0; });
    if (s.Bedingung([&] { return MitPfad; }))
        s([&] { ini.IniDatei = p.Projekt.DateiAufloesen(Datei); });
    else
        s([&] { ini.IniDatei = Datei; });

    if (ini.IniGeladen) {
        ini.IniGeladen = true;
        return false;
    }

    std::optional<std::string> roh;
    if (Oeffenbar(p.Projekt, ini.IniDatei)) {
        // A 53 or 70 means the file could not be opened after all (gone since, or not to be
        // read): the not-found steps. Any other failure came after it was opened and, like too
        // many lines, leaves nothing loaded; it goes to the caller.
        try {
            roh = p.Projekt.DateiLesen(ini.IniDatei, kIniHoechstens);
        } catch (const Fehler& f) {
            if (f.Nummer() != FehlerNr::DateiNichtGefunden &&
                f.Nummer() != FehlerNr::ZugriffVerweigert)
                throw;
        }
    }
    if (!roh) {
        if (MitMeldung)
            s([&] { container.MessageBox("File '" + ini.IniDatei + "' not found", std::nullopt); });
        ini.IniGeladen = true;
        return false;
    }
    ZeilenEinlesen(ini, *roh);
    ergebnis = true;
    ini.IniGeladen = true;
    return ergebnis;
}

void CloseIni(Prozess& p) {
    Schritte s{p.Meldung, "CloseIni"};
    s([&] {
        if (p.Ini.IniGeladen) p.Ini.IniGeladen = false;
    });
}

std::string FindeIniEintrag(Prozess& p, Container& container, std::string Sektion,
                            std::string Eintrag, bool MitMeldung) {
    Schritte s{p.Meldung, "FindeIniEintrag"};
    const IniSpeicher& ini = p.Ini;
    const int anzahl = ini.IniZeilenAnzahl;
    std::string ergebnis;
    bool gefunden = false;
    s([&] {
        const std::string kopf = "[" + Sektion + "]";
        // Only a line that begins with '[' can be the section's head: the heads are searched,
        // in the order of the file.
        int zeile = anzahl + 1;
        for (int16_t k : ini.koepfe_)
            if (k <= anzahl && GleichOhneFall(ini.Zeile(k), kopf)) {
                zeile = k;
                break;
            }
        const std::string muster = Eintrag + "=";
        for (++zeile; zeile <= anzahl; ++zeile) {
            std::string_view z = ini.Zeile(zeile);
            if (!z.empty() && z[0] == '[') break;
            if (BeginntOhneFall(z, muster)) {
                ergebnis = std::string(z.substr(muster.size()));
                gefunden = true;
                break;
            }
        }
    });
    if (!gefunden && MitMeldung)
        s([&] {
            container.MessageBox("Section [" + Sektion + "] or Entry '" + Eintrag + "' in file '" +
                                     ini.IniDatei + "' not found",
                                 std::nullopt);
        });
    return ergebnis;
}

std::string InputIniString(Prozess& p, Container& container, std::string Sektion,
                           std::string Eintrag, bool MitMeldung) {
    Schritte s{p.Meldung, "InputIniString"};
    std::string ergebnis;
    s([&] { ergebnis = FindeIniEintrag(p, container, Sektion, Eintrag, MitMeldung); });
    return ergebnis;
}

bool InputIniBoolean(Prozess& p, Container& container, std::string Sektion, std::string Eintrag,
                     bool MitMeldung) {
    Schritte s{p.Meldung, "InputIniBoolean"};
    bool ergebnis = false;
    s([&] {
        ergebnis =
            Grossbuchstaben(FindeIniEintrag(p, container, Sektion, Eintrag, MitMeldung)) == "TRUE";
    });
    return ergebnis;
}

}  // namespace tessaro
