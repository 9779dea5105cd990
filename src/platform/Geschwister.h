// Models of the sibling components the panel embeds: the header, the footer with its 11 keys,
// the input mask and the limits dialog, and the language selector. Position, size, visibility
// and focus are the container's (the Steuerelement base); the members here are the components'
// own. Members the panel uses check injected failures as a real late-bound call can fail.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/Laufzeit.h"
#include "platform/Steuerelement.h"
#include "platform/Wanduhr.h"

namespace tessaro {

inline constexpr int32_t Hellgrau = 12632256;
inline constexpr int32_t Gruen = 65280;
inline constexpr int32_t Dunkelgruen = 32768;
inline constexpr int32_t Grau = 8421504;
inline constexpr int32_t Schwarz = 0;
inline constexpr int32_t Weiss = 16777215;
inline constexpr int32_t Blau = 16711680;
inline constexpr int32_t Lila = 8388736;

// The header shows the date and the time of the process's clock.
class HeaderModell : public Steuerelement {
  public:
    // Given where the process keeps its clock, so the header follows a clock set later.
    explicit HeaderModell(Wanduhr* const* zeitgeber)
        : Steuerelement("Header", std::nullopt, "Header", {}), zeitgeber_(zeitgeber) {}

    struct Zeitanzeige {
        std::string Datum;    // "2024-05-17"
        std::string Uhrzeit;  // "08:05:09"
    };
    // Both from one reading of the clock, so date and time never straddle a midnight.
    Zeitanzeige Zeit() const;

  private:
    Wanduhr* const* zeitgeber_;
};

// The footer: per key 1..11 a picture, a text number, a colour and an enabled state.
class FußzeileModell : public Steuerelement {
  public:
    static constexpr int kTasten = 11;
    struct Taste {
        bool Frei = false;
        int16_t TextNr = 0;
        int32_t Farbe = Hellgrau;
        std::string Bilddatei;
    };

    FußzeileModell() : Steuerelement("Fußzeile", std::nullopt, "Fußzeile", {}) {}

    // The key number comes as an unsigned byte; a number outside 1..11 fails with 9.
    void TasteFrei(uint8_t taste, bool frei);
    void TextNr(uint8_t taste, int16_t nummer);
    void Farbe(uint8_t taste, int32_t farbe);
    void Bilddatei(uint8_t taste, const std::string& datei);
    int32_t AktuelleFarbe(int16_t taste) const;

    const Taste& TasteZustand(int taste) const {
        return tasten_.at(static_cast<size_t>(taste - 1));
    }

    // The operator presses a key: delivered as TasteClick only to an enabled key.
    bool Druecken(int taste);
    std::function<void(int16_t taste)> TasteClick;

  private:
    Taste& Holen(int taste, std::string_view eigenschaft);
    std::array<Taste, kTasten> tasten_{};
};

// The numeric input mask: edits the value of the input it is handed. The operator's entry is
// checked against the input's own limits (an empty limit text is no bound; an input with a
// limit text that is no finite number takes no entry); a refused entry keeps the mask open
// with the reason shown, in the station's language.
class EingabemaskeModell : public Steuerelement {
  public:
    explicit EingabemaskeModell(SprachTexte* texte = nullptr)
        : Steuerelement("Eingabemaske", std::nullopt, "Eingabemaske", {}), texte_(texte) {}

    // Members the panel uses.
    bool Offen() const;
    void Offen(bool offen);
    void Eingabefeld(Steuerelement* feld);

    std::function<void()> EingabeAenderung;
    std::function<void()> Eingabefertig;
    // The mask refused the entry; the text is what it shows.
    std::function<void(const std::string& text)> Abgelehnt;

    // The operator's working: keypad keys ('0'–'9', '.' or ',', '-' toggles the sign, '\b'
    // backspace, 'C' clear), a whole entry typed afresh, enter and escape.
    void Taste(char taste);
    void Tippen(const std::string& text);
    // Takes the entry into the input when it is a finite number inside the input's limits: the
    // value is set and marked dark green if it changed (then EingabeAenderung), and the mask
    // finishes (Eingabefertig). An empty entry finishes without a change.
    bool Eingeben();
    void Abbrechen();

    bool IstOffen() const { return offen_; }
    Steuerelement* AktuellesFeld() const { return feld_; }
    const std::string& Eingabe() const { return eingabe_; }
    const std::string& Hinweis() const { return hinweis_; }

  private:
    void Ablehnen(const std::string& text);
    SprachTexte* texte_;
    bool offen_ = false;
    Steuerelement* feld_ = nullptr;
    std::string eingabe_;
    std::string hinweis_;
};

// The limits dialog ("INI input"): edits lower and upper limit and the access level of one
// value, inside the absolute limits it is given. Its refusals are in the station's language.
class IniEingabeModell : public Steuerelement {
  public:
    // The access levels an operator can have; 5 unlocks the limits mode.
    static constexpr int kNiedrigsteStufe = 0;
    static constexpr int kHoechsteStufe = 5;

    explicit IniEingabeModell(SprachTexte* texte = nullptr)
        : Steuerelement("IniEingabe", std::nullopt, "IniEingabe", {}), texte_(texte) {}

    // Design-time settings of the panel's instance.
    bool passwort = true;
    bool grenzen = true;

    // Members the panel uses. The values travel as the platform's values; what the dialog
    // hands back is converted by the panel.
    void Text1(const std::string& t);
    void Text2(const std::string& t);
    Variant Stufe() const;
    void Stufe(const Variant& s);
    Variant MaxWert() const;
    void MaxWert(const Variant& w);
    Variant MinWert() const;
    void MinWert(const Variant& w);
    void AbsMaxWert(double w);
    void AbsMinWert(double w);
    bool Offen() const;
    void Offen(bool offen);
    void Eingabefeld(Steuerelement* feld);

    std::function<void()> EingabeFertig;
    std::function<void(const std::string& text)> Abgelehnt;

    // The operator's working: the three entries as typed, then enter or escape. Enter refuses
    // what contradicts itself (no finite number, a level that is no whole number or none of 0
    // to 5, absolute limits that are no finite numbers, a lower limit above the upper one, a
    // limit outside the absolute limits) and stays open; otherwise the values are taken and
    // EingabeFertig is raised. Escape raises it with nothing changed.
    void Ausfuellen(const std::string& min, const std::string& max, const std::string& stufe);
    bool Eingeben();
    void Abbrechen();

    struct Werte {
        std::string Text1, Text2;
        Variant Stufe{int16_t{0}};
        Variant MinWert{0.0}, MaxWert{0.0};
        double AbsMinWert = 0, AbsMaxWert = 0;
        bool Offen = false;
        Steuerelement* Feld = nullptr;
        // The entries being typed, until enter takes them.
        std::string EingabeMin, EingabeMax, EingabeStufe;
        std::string Hinweis;
    };
    const Werte& Daten() const { return w_; }

  private:
    void Setzen(std::string_view eigenschaft, const std::function<void(Werte&)>& f);
    void Ablehnen(const std::string& text);
    SprachTexte* texte_;
    Werte w_;
};

// The language selector: serves text lookups in the current language.
class SprachAuswahlModell : public Steuerelement {
  public:
    explicit SprachAuswahlModell(SprachTexte* texte)
        : Steuerelement("Sprachwahl", std::nullopt, "LangSelect", {}), texte_(texte) {}
    std::string Text(const std::string& schluessel) const;

  private:
    SprachTexte* texte_;
};

}  // namespace tessaro
