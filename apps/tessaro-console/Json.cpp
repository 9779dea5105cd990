// JSON forms of values and models for the console; see Json.h.
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaro::console {

Json Zahl(float f) {
    if (!std::isfinite(f)) return nullptr;
    if (f == std::floor(f) && std::fabs(f) < 1e15f) return static_cast<int64_t>(f);
    char puffer[32];
    for (int stellen = 1; stellen <= 9; ++stellen) {
        std::snprintf(puffer, sizeof puffer, "%.*g", stellen, static_cast<double>(f));
        if (std::strtof(puffer, nullptr) == f) break;
    }
    return std::strtod(puffer, nullptr);
}

Json Zahl(double d) {
    if (!std::isfinite(d)) return nullptr;
    if (d == std::floor(d) && std::fabs(d) < 1e15) return static_cast<int64_t>(d);
    return d;
}

Json Zahl(const Variant& v) {
    // A dialog's numbers are plain numbers; anything else is shown as the typed value.
    if (v.IstZahl()) {
        try {
            return Zahl(CDbl(v));
        } catch (const Fehler&) {
        }
    }
    return Wert(v);
}

Json Wert(const Variant& v) {
    using T = Variant::Typ;
    Json j = Json::object();
    switch (v.typ()) {
        case T::Empty:
            j["Empty"] = nullptr;
            break;
        case T::Null:
            j["Null"] = nullptr;
            break;
        case T::Boolean:
            j["Boolean"] = v.als<bool>();
            break;
        case T::Integer:
            j["Integer"] = v.als<int16_t>();
            break;
        case T::Long:
            j["Long"] = v.als<int32_t>();
            break;
        case T::Single:
            j["Single"] = Zahl(v.als<float>());
            break;
        case T::Double: {
            double d = v.als<double>();
            j["Double"] = std::isfinite(d) ? Json(d) : Json(nullptr);
            break;
        }
        case T::String:
            j["String"] = v.als<std::string>();
            break;
        case T::Array: {
            Json feld = Json::array();
            for (const Variant& e : v.feld()) feld.push_back(Wert(e));
            j["Array"] = std::move(feld);
            break;
        }
    }
    return j;
}

Json Panel(const Tessaro& t) {
    const Prozess& p = t.prozess();
    Json j;
    j["OcxName"] = t.OcxName;
    j["MaschinenNr"] = t.MaschinenNr;
    j["MaschinenBez"] = t.MaschinenBez;
    j["PasswortStufe"] = t.PasswortStufe;
    j["Bedienfreigabe"] = t.Bedienfreigabe;
    j["WerteGeaendert"] = t.WerteGeaendert;
    j["GrenzenBearbeiten"] = t.GrenzenBearbeiten;
    j["BestaetigungOffen"] = t.BestaetigungOffen;
    j["AktIndex"] = t.AktIndex;
    Json farben = Json::array();
    for (int k = 1; k <= 11; ++k) farben.push_back(t.TastenFarbe[static_cast<size_t>(k)]);
    j["TastenFarbe"] = std::move(farben);
    Json konfig = Json::array();
    for (int k = 1; k <= 10; ++k) {
        const TasteKonfig& tk = t.TastenKonfig[static_cast<size_t>(k)];
        konfig.push_back(Json{{"Bild", tk.Bild}, {"Aktiv", tk.Aktiv}});
    }
    j["TastenKonfig"] = std::move(konfig);
    j["Height"] = Zahl(t.UserControl.Height);
    j["Width"] = Zahl(t.UserControl.Width);
    j["Picture"] = t.UserControl.Picture ? Json(t.UserControl.Picture->Name) : Json(nullptr);
    j["Aufloesung"] = p.Aufloesung;
    j["AufloesungText"] = p.AufloesungText;
    j["FaktorX"] = Zahl(p.FaktorX);
    j["FaktorY"] = Zahl(p.FaktorY);
    j["TwipsProPixelX"] = Zahl(p.TwipsProPixelX);
    j["TwipsProPixelY"] = Zahl(p.TwipsProPixelY);
    j["Arabisch"] = p.Arabisch;
    return Json{{"Panel", std::move(j)}};
}

Json Control(const Steuerelement& s, SprachTexte* texte) {
    const SteuerZustand& z = s.Zustand();
    Json j;
    j["name"] = s.Name();
    j["index"] = s.Index() ? Json(*s.Index()) : Json(nullptr);
    j["class"] = s.Klasse();
    j["Left"] = Zahl(z.Left);
    j["Top"] = Zahl(z.Top);
    j["Width"] = Zahl(z.Width);
    j["Height"] = Zahl(z.Height);
    j["Visible"] = z.Visible;
    j["Enabled"] = z.Enabled;
    j["TabIndex"] = z.TabIndex;
    if (s.Hat(Eig::ForeColor)) j["ForeColor"] = z.ForeColor;
    if (s.Hat(Eig::BackColor)) j["BackColor"] = z.BackColor;
    if (s.Hat(Eig::BackStyle)) j["BackStyle"] = z.BackStyle;
    if (s.Hat(Eig::FontName)) j["FontName"] = z.FontName;
    if (s.Hat(Eig::FontSize)) j["FontSize"] = Zahl(z.FontSize);
    if (s.Hat(Eig::FontBold)) j["FontBold"] = z.FontBold;
    if (s.Hat(Eig::FontClass)) j["FontClass"] = z.FontClass;
    if (s.Hat(Eig::Alignment)) j["Alignment"] = z.Alignment;
    if (s.Hat(Eig::Caption)) j["Caption"] = z.Caption;
    if (s.Hat(Eig::TextKey)) {
        j["TextKey"] = z.TextKey;
        // What the operator reads: the key's text in the current language.
        if (texte && !z.TextKey.empty()) j["Text"] = texte->Text(z.TextKey);
    }
    if (s.Hat(Eig::Value)) j["Value"] = Wert(z.Value);
    if (s.Hat(Eig::LowerLimit)) j["LowerLimit"] = z.LowerLimit;
    if (s.Hat(Eig::UpperLimit)) j["UpperLimit"] = z.UpperLimit;
    if (!z.Binding.empty()) j["Binding"] = z.Binding;
    return Json{{"Control", std::move(j)}};
}

Json FooterKey(const FußzeileModell& f, int taste) {
    const auto& k = f.TasteZustand(taste);
    return Json{{"Key", Json{{"key", taste},
                             {"Bilddatei", k.Bilddatei},
                             {"TextNr", k.TextNr},
                             {"Farbe", k.Farbe},
                             {"TasteFrei", k.Frei}}}};
}

Json Dialog(const Tessaro& t, const Steuerelement& dialog) {
    const SteuerZustand& z = dialog.Zustand();
    Json j;
    j["name"] = dialog.Name();
    const Steuerelement* feld = nullptr;
    if (&dialog == &t.Eingabemaske) {
        j["Offen"] = t.Eingabemaske.IstOffen();
        feld = t.Eingabemaske.AktuellesFeld();
    } else {
        j["Offen"] = t.IniEingabe.Daten().Offen;
        feld = t.IniEingabe.Daten().Feld;
    }
    j["Visible"] = z.Visible;
    j["Left"] = Zahl(z.Left);
    j["Top"] = Zahl(z.Top);
    j["Focus"] = t.UserControl.Fokus == &dialog;
    j["Eingabefeld"] = feld ? Json(feld->Bezeichnung()) : Json(nullptr);
    if (&dialog == &t.IniEingabe) {
        const auto& w = t.IniEingabe.Daten();
        j["AbsMinWert"] = Zahl(w.AbsMinWert);
        j["AbsMaxWert"] = Zahl(w.AbsMaxWert);
        j["MinWert"] = Zahl(w.MinWert);
        j["MaxWert"] = Zahl(w.MaxWert);
        j["Stufe"] = Zahl(w.Stufe);
        j["Text1"] = w.Text1;
        j["Text2"] = w.Text2;
    }
    return Json{{"Dialog", std::move(j)}};
}

Json Preset(int index, const PresetDef& d) {
    return Json{{"Preset", Json{{"index", index},
                                {"var_name", d.var_name},
                                {"offset_or_bitno", d.offset_or_bitno},
                                {"abs_min", Zahl(d.abs_min)},
                                {"abs_max", Zahl(d.abs_max)},
                                {"Min", Zahl(d.Min)},
                                {"Max", Zahl(d.Max)},
                                {"Pass", d.Pass}}}};
}

}  // namespace tessaro::console
