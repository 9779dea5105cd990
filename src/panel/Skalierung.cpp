// Resolution, scaling and placement of the controls, the picture loader and the frame drawing.
#include "panel/Skalierung.h"

#include <cmath>

#include "panel/Tessaro.h"
#include "process/Variablen.h"
#include "support/Arithmetik.h"
#include "support/Schritte.h"
#include "support/Text.h"

namespace tessaro {

namespace {

// Supported screen widths, narrowest first.
constexpr int16_t kBreiten[] = {800, 1024, 1280};

// Fits a panel designed for one screen width to the width in use. HoleAufloesung settles on a
// supported width and stores the factors and twips per pixel in the Prozess; PosObjekt reads them
// to scale one control, and Layout applies PosObjekt to the header, footer, dialogs and input
// fields. HoleAufloesung must therefore run first. HoleBild loads pictures and Rahmen draws a
// frame on the container, both independent of the factors.
bool Unterstuetzt(int16_t breite) {
    for (int16_t b : kBreiten)
        if (b == breite) return true;
    return false;
}

// A float division by zero would yield infinity and carry on into the placement; throwing stops
// the step before anything is set.
float Teilen(float a, float b) {
    if (b == 0.0f) throw Fehler(FehlerNr::DivisionDurchNull);
    return a / b;
}

}  // namespace

// Example for a design width of 1280 and a variable holding 1024: FaktorX is 1024 / 1280 = 0.8 and
// FaktorY is 768 / 1024 = 0.75. The two differ because 1280 x 1024 has another aspect ratio than
// the smaller sizes.
void HoleAufloesung(Prozess& p, Container& container, int16_t DesignBreite) {
    Schritte s{p.Meldung, "HoleAufloesung"};
    int16_t designHoehe = 0;
    s([&] {
        switch (DesignBreite) {
            case 800:
                designHoehe = 600;
                break;
            case 1024:
                designHoehe = 768;
                break;
            case 1280:
                designHoehe = 1024;
                break;
            default:
                // Marks a design width without a known height; faktor then throws and FaktorY
                // keeps its former value.
                designHoehe = 0;
        }
    });
    s([&] {
        p.Aufloesung =
            Umgerechnet(p.Variablen, VarAufloesung, [](const Variant& v) { return CInt(v); });
    });
    // Panels are never enlarged: a width above the design width falls back to it, as does one
    // below 800. After this check the width is at least 800, so the search below can start from
    // the first entry.
    if (s.Bedingung([&] { return p.Aufloesung > DesignBreite || p.Aufloesung < 800; })) {
        s([&] { p.Aufloesung = DesignBreite; });
    } else if (!Unterstuetzt(p.Aufloesung)) {
        // A width between two supported ones (1152, say) takes the largest supported width
        // below it; otherwise the vertical factor would stay 0 in a fresh process and the
        // whole panel would collapse.
        s([&] {
            int16_t darunter = kBreiten[0];
            // The list ascends, so the last match is the largest: 1152 matches 800, then 1024, and
            // ends at 1024.
            for (int16_t b : kBreiten)
                if (b <= p.Aufloesung) darunter = b;
            p.Aufloesung = darunter;
        });
    }
    // Has to follow the correction above, since picture names are built from this text.
    s([&] { p.AufloesungText = std::to_string(p.Aufloesung); });
    s([&] { p.TwipsProPixelX = container.TwipsProPixelX(); });
    s([&] { p.TwipsProPixelY = container.TwipsProPixelY(); });
    s([&] {
        if (DesignBreite == 0) throw Fehler(FehlerNr::DivisionDurchNull);
        p.FaktorX = static_cast<float>(static_cast<double>(p.Aufloesung) / DesignBreite);
    });
    s([&] {
        auto faktor = [&](double hoehe) {
            if (designHoehe == 0) throw Fehler(FehlerNr::DivisionDurchNull);
            p.FaktorY = static_cast<float>(hoehe / designHoehe);
        };
        switch (p.Aufloesung) {
            case 800:
                faktor(600);
                break;
            case 1024:
                faktor(768);
                break;
            case 1280:
                faktor(1024);
                break;
            default:
                break;
        }
    });
    s([&] {
        p.Arabisch =
            Umgerechnet(p.Variablen, VarArabisch, [](const Variant& v) { return CBool(v); });
    });
}

// A measure or font scaled from its current value is scaled again by a second call, so such a
// control must be placed only once per layout.
void PosObjekt(Prozess& p, Steuerelement& Objekt, float Hoehe, float Links, float Oben,
               float Breite, bool MitSchrift, int16_t MinSchrift, int16_t DesignBreite,
               int16_t DesignTwipsX, int16_t DesignTwipsY, bool OhneSpiegeln) {
    Schritte s{p.Meldung, "PosObjekt"};
    float korrX = 0, korrY = 0;
    // With equal twips on screen and in the design the correction is just the twips per pixel: 15
    // * 15 / 15 = 15. If it stays at its initial 0, the division in mass throws and the measure is
    // not touched.
    s([&] { korrX = Teilen(p.TwipsProPixelX * p.TwipsProPixelX, DesignTwipsX); });
    s([&] { korrY = Teilen(p.TwipsProPixelY * p.TwipsProPixelY, DesignTwipsY); });

    if (s.Bedingung([&] { return MitSchrift; })) {
        int16_t groesse = 0;
        s([&] { groesse = CInt(Objekt.Lies(Eig::FontSize)); });
        if (s.Bedingung([&] { return p.Aufloesung != DesignBreite; })) {
            s([&] {
                // Fonts follow the vertical factor and are rounded down: size 10 at 0.75 gives
                // 7.5, hence 7. MinSchrift is applied only on this scaled path, not at the design
                // width.
                float skaliert = p.FaktorY * CSng(Objekt.Lies(Eig::FontSize));
                groesse = Int16Pruefen(static_cast<int32_t>(std::floor(skaliert)));
            });
            if (s.Bedingung([&] { return groesse < MinSchrift; })) s([&] { groesse = MinSchrift; });
        }
        // Controls of this class take their size through a font class name, LSU12 for size 12,
        // instead of FontSize.
        if (s.Bedingung([&] { return Grossbuchstaben(Objekt.Klasse()) == "TEXTINDEX"; })) {
            s([&] { Objekt.Setze(Eig::FontClass, "LSU" + std::to_string(groesse)); });
            // Alignments 0 to 2 become 3 to 5 for right-to-left text. Values already shifted fall
            // outside the range, so a repeated call does not shift them again.
            if (s.Bedingung([&] {
                    if (OhneSpiegeln || !p.Arabisch) return false;
                    int16_t a = CInt(Objekt.Lies(Eig::Alignment));
                    return a >= 0 && a <= 2;
                }))
                s([&] {
                    Objekt.Setze(Eig::Alignment,
                                 Int16Plus(CInt(Objekt.Lies(Eig::Alignment)), int16_t{3}));
                });
        } else {
            s([&] { Objekt.Setze(Eig::FontSize, groesse); });
        }
    }

    // Given measures are set as they are; 0 scales the current one, snapped down to whole
    // pixels.
    auto mass = [&](Eig e, float gegeben, float faktor, float korr, float twips) {
        if (s.Bedingung([&] { return gegeben != 0.0f; })) {
            s([&] { Objekt.Setze(e, gegeben); });
        } else if (s.Bedingung([&] { return p.Aufloesung != DesignBreite; })) {
            s([&] {
                float aktuell = CSng(Objekt.Lies(e));
                // Example with 15 twips per pixel on both sides: 1000 * 0.8 / 15 = 53.3, cut to 53
                // pixels and set as 795 twips.
                float pixel = std::floor(Teilen(aktuell * faktor, korr));
                Objekt.Setze(e, pixel * twips);
            });
        }
    };
    mass(Eig::Height, Hoehe, p.FaktorY, korrY, p.TwipsProPixelY);
    mass(Eig::Left, Links, p.FaktorX, korrX, p.TwipsProPixelX);
    mass(Eig::Top, Oben, p.FaktorY, korrY, p.TwipsProPixelY);
    mass(Eig::Width, Breite, p.FaktorX, korrX, p.TwipsProPixelX);
}

// The result is assigned last, so a Fehler at any point returns a null pointer. Exceptions of
// other types pass through to the caller.
std::shared_ptr<const Bild> HoleBild(Prozess& p, Container& container, const std::string& Datei) {
    // Failures here are the message box's business alone; nothing goes to the report.
    std::shared_ptr<const Bild> ergebnis;
    try {
        std::string aufgeloest = p.Projekt.DateiAufloesen(Datei);
        // Works on a copy of the loaded picture, so that Name can hold the relative name asked for
        // without changing the container's object.
        auto bild = std::make_shared<Bild>(*container.BildLaden(aufgeloest));
        bild->Name = Datei;
        ergebnis = std::move(bild);
    } catch (const Fehler&) {
        // When the name cannot even be resolved, the message quotes the name as asked for, so
        // the operator still learns which picture is missing.
        std::string name = Datei;
        try {
            name = p.Projekt.DateiAufloesen(Datei);
        } catch (const Fehler&) {
        }
        // A message box that fails in turn is ignored, and the caller still gets the null pointer.
        try {
            container.MessageBox("Picture '" + name + "' can not be loaded !", std::nullopt);
        } catch (const Fehler&) {
        }
    }
    return ergebnis;
}

// Needs the factors from HoleAufloesung. Since most measures are passed as 0 and scale the current
// value, a second run would shrink the controls further.
void Tessaro::Layout() {
    Prozess& p = prozess_;
    auto pos = [&](Steuerelement& s, float hoehe, float links, float oben, float breite,
                   bool schrift) {
        PosObjekt(p, s, hoehe, links, oben, breite, schrift, kMinSchrift, kDesignBreite,
                  kDesignTwips, kDesignTwips, false);
    };
    // Header and footer keep their left edge and the header its top: a 0 there scales the
    // current 0.
    pos(Fußzeile, kFuss.Height * p.FaktorY, 0, kFuss.Top * p.FaktorY, kFuss.Width * p.FaktorX,
        false);
    pos(Header, kKopf.Height * p.FaktorY, 0, 0, kKopf.Width * p.FaktorX, false);
    pos(Überschrift, 0, 0, 0, 0, true);
    pos(IniEingabe, 0, 0, 0, 0, false);
    pos(Eingabemaske, 0, 0, 0, 0, false);
    // Carries the name of the calling event, not of Layout.
    Schritte s{p.Meldung, "UserControl_Initialize"};
    for (const EingabeFelder& f : eingaben_)
        for (int16_t i = f.Art.Von; i <= f.Art.Bis; ++i) {
            // The element lookup throws for a missing index, so it sits inside the step together
            // with the placement.
            s([&] { pos(f.Eingabe(i), 0, 0, 0, 0, true); });
            s([&] { pos(f.Einheit(i), 0, 0, 0, 0, true); });
            s([&] { pos(f.Beschriftung(i), 0, 0, 0, 0, true); });
        }
}

// White along the top and left and grey along the bottom and right make the frame look raised.
// Later shapes are drawn over earlier ones where they meet at the corners, so the order of the
// steps shapes the result.
void Tessaro::Rahmen(const Variant& X1, const Variant& Y1, const Variant& X2, int16_t Y2) {
    Schritte s{prozess_.Meldung, "Rahmen"};
    auto zahl = [](const Variant& v, double plus) { return static_cast<float>(CDbl(v) + plus); };
    auto zeichne = [&](Form f, float x1, float y1, float x2, float y2, int32_t farbe) {
        container_.Zeichnen(f, x1, y1, x2, y2, farbe);
    };
    s([&] { zeichne(Form::Box, zahl(X1, 0), zahl(Y1, 0), zahl(X2, 0), zahl(Y1, 15), Weiss); });
    s([&] {
        zeichne(Form::Box, zahl(X1, 0), float(Int16Minus(Y2, 15)), zahl(X2, 0), float(Y2), Grau);
    });
    s([&] { zeichne(Form::Linie, zahl(X1, 0), zahl(Y1, 0), zahl(X1, 0), float(Y2), Weiss); });
    // The inner left line stops 15 above Y2, where the grey bottom strip begins.
    s([&] {
        zeichne(Form::Linie, zahl(X1, 15), zahl(Y1, 0), zahl(X1, 15), float(Int16Minus(Y2, 15)),
                Weiss);
    });
    // The right lines start 15 and 30 below Y1, which steps the upper right corner. With X2 = 3000
    // they stand at 2985 and 2970.
    s([&] { zeichne(Form::Linie, zahl(X2, -15), zahl(Y1, 15), zahl(X2, -15), float(Y2), Grau); });
    s([&] { zeichne(Form::Linie, zahl(X2, -30), zahl(Y1, 30), zahl(X2, -30), float(Y2), Grau); });
}

}  // namespace tessaro
