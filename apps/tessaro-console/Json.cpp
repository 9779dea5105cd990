// JSON forms of values and models for the console; see Json.h.
#include "Json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace tessaro::console {

// Turns the panel, its controls, footer keys, dialogs and preset rows into JSON for the console.
// Each function fills a local object in a fixed order of keys and wraps it in an outer object
// whose single key ("Panel", "Control", "Key", "Dialog" or "Preset") tells a reader what kind of
// line it is. The models come in as const references and nothing is kept between calls, so the
// order of calls does not matter. A reference that is not set, such as a picture or an input
// field, prints as null.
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
    // The model counts keys from 1, JSON arrays from 0: the colour of key 1 prints at position 0,
    // that of key 11 at position 10. Element 0 of the model's array is not printed.
    for (int k = 1; k <= 11; ++k) farben.push_back(t.TastenFarbe[static_cast<size_t>(k)]);
    j["TastenFarbe"] = std::move(farben);
    Json konfig = Json::array();
    for (int k = 1; k <= 10; ++k) {
        const TasteKonfig& tk = t.TastenKonfig[static_cast<size_t>(k)];
        konfig.push_back(Json{{"Bild", tk.Bild}, {"Aktiv", tk.Aktiv}});
    }
    j["TastenKonfig"] = std::move(konfig);
    j["Height"] = NumberJson(t.UserControl.Height);
    j["Width"] = NumberJson(t.UserControl.Width);
    j["Picture"] = t.UserControl.Picture ? Json(t.UserControl.Picture->Name) : Json(nullptr);
    j["Aufloesung"] = p.Aufloesung;
    j["AufloesungText"] = p.AufloesungText;
    j["FaktorX"] = NumberJson(p.FaktorX);
    j["FaktorY"] = NumberJson(p.FaktorY);
    j["TwipsProPixelX"] = NumberJson(p.TwipsProPixelX);
    j["TwipsProPixelY"] = NumberJson(p.TwipsProPixelY);
    j["Arabisch"] = p.Arabisch;
    return Json{{"Panel", std::move(j)}};
}

Json Control(const Steuerelement& s) {
    const SteuerZustand& z = s.Zustand();
    Json j;
    j["name"] = s.Name();
    // A control without an index prints null, which keeps it apart from element 0 of a control
    // array.
    j["index"] = s.Index() ? Json(*s.Index()) : Json(nullptr);
    j["class"] = s.Klasse();
    j["Left"] = NumberJson(z.Left);
    j["Top"] = NumberJson(z.Top);
    j["Width"] = NumberJson(z.Width);
    j["Height"] = NumberJson(z.Height);
    j["Visible"] = z.Visible;
    j["Enabled"] = z.Enabled;
    j["TabIndex"] = z.TabIndex;
    // From here on a property prints only when the control's class has it. A key absent from the
    // output therefore means "no such property", while an empty text or a 0 is a real value.
    if (s.Hat(Eig::ForeColor)) j["ForeColor"] = z.ForeColor;
    if (s.Hat(Eig::BackColor)) j["BackColor"] = z.BackColor;
    if (s.Hat(Eig::FontName)) j["FontName"] = z.FontName;
    if (s.Hat(Eig::FontSize)) j["FontSize"] = NumberJson(z.FontSize);
    if (s.Hat(Eig::FontBold)) j["FontBold"] = z.FontBold;
    if (s.Hat(Eig::FontClass)) j["FontClass"] = z.FontClass;
    if (s.Hat(Eig::Alignment)) j["Alignment"] = z.Alignment;
    if (s.Hat(Eig::Caption)) j["Caption"] = z.Caption;
    if (s.Hat(Eig::TextKey)) j["TextKey"] = z.TextKey;
    if (s.Hat(Eig::Value)) j["Value"] = ValueJson(z.Value);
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
    // The two dialogs are told apart by address, not by name. Any control other than Eingabemaske
    // is described with the data of IniEingabe, so a caller must pass one of these two.
    if (&dialog == &t.Eingabemaske) {
        j["Offen"] = t.Eingabemaske.IstOffen();
        feld = t.Eingabemaske.AktuellesFeld();
    } else {
        j["Offen"] = t.IniEingabe.Daten().Offen;
        feld = t.IniEingabe.Daten().Feld;
    }
    j["Visible"] = z.Visible;
    j["Left"] = NumberJson(z.Left);
    j["Top"] = NumberJson(z.Top);
    // Again a comparison of addresses: true only when the focus lies on the dialog object itself.
    j["Focus"] = t.UserControl.Fokus == &dialog;
    j["Eingabefeld"] = feld ? Json(feld->Bezeichnung()) : Json(nullptr);
    if (&dialog == &t.IniEingabe) {
        const auto& w = t.IniEingabe.Daten();
        j["AbsMinWert"] = NumberJson(w.AbsMinWert);
        j["AbsMaxWert"] = NumberJson(w.AbsMaxWert);
        j["MinWert"] = NumberJson(w.MinWert);
        j["MaxWert"] = NumberJson(w.MaxWert);
        j["Stufe"] = NumberJson(w.Stufe);
        j["Text1"] = w.Text1;
        j["Text2"] = w.Text2;
    }
    return Json{{"Dialog", std::move(j)}};
}

Json Preset(int index, const PresetDef& d) {
    // The index is the caller's count and is printed as given; the other keys are spelled as the
    // columns of the preset table.
    return Json{{"Preset", Json{{"index", index},
                                {"var_name", d.var_name},
                                {"offset_or_bitno", d.offset_or_bitno},
                                {"abs_min", NumberJson(d.abs_min)},
                                {"abs_max", NumberJson(d.abs_max)},
                                {"Min", NumberJson(d.Min)},
                                {"Max", NumberJson(d.Max)},
                                {"Pass", d.Pass}}}};
}

}  // namespace tessaro::console
