// The control class of the component Q42_Tessaro: the operator panel for the set values of the
// glue-nozzle unit. One instance per placed panel; its members are defined in the folder of the
// subsystem they belong to (lifecycle, layout and footer in panel/, limits and presets in
// paramfiles/, values and presentation in process/, clicks and dialog events in input/).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "panel/Entwurf.h"
#include "panel/Steuerfeld.h"
#include "paramfiles/PresetDef.h"
#include "paramfiles/Prozess.h"
#include "platform/Container.h"
#include "platform/Geschwister.h"
#include "platform/Steuerelement.h"
#include "support/Variant.h"

namespace tessaro {

class Schritte;

struct TasteKonfig {
    std::string Bild;    // picture of the key, a relative name the footer resolves
    bool Aktiv = false;  // configured for the current machine
};

class Tessaro {
  public:
    Tessaro(Prozess& prozess, Container& container);
    Tessaro(const Tessaro&) = delete;
    Tessaro& operator=(const Tessaro&) = delete;

    // Fields of the instance, in declaration order. Arrays are indexed as declared: PresetDefs
    // 1..150, TastenKonfig 1..10, TastenFarbe 1..11 (element 0 unused).
    std::array<PresetDef, 151> PresetDefs{};
    std::array<TasteKonfig, 11> TastenKonfig{};
    bool WerteGeaendert = false;
    bool GrenzenBearbeiten = false;
    bool BestaetigungOffen = false;
    int16_t MaschinenNr = 0;
    std::string MaschinenBez;
    int16_t AktIndex = 0;
    std::array<int32_t, 12> TastenFarbe{};
    int16_t PasswortStufe = 0;
    int16_t Bedienfreigabe = 0;
    std::string OcxName;

    // The controls, standing on the panel from design time.
    HeaderModell Header;
    Steuerelement Überschrift;
    Steuerfeld BeschriftungAbstand{kAbstand.Beschriftung, kAbstand.Von, kAbstand.Bis};
    Steuerfeld SollAbstand{kAbstand.Eingabe, kAbstand.Von, kAbstand.Bis};
    Steuerfeld EinheitAbstand{kAbstand.Einheit, kAbstand.Von, kAbstand.Bis};
    Steuerfeld BeschriftungBahn1{kBahn1.Beschriftung, kBahn1.Von, kBahn1.Bis};
    Steuerfeld SollwertBahn1{kBahn1.Eingabe, kBahn1.Von, kBahn1.Bis};
    Steuerfeld EinheitBahn1{kBahn1.Einheit, kBahn1.Von, kBahn1.Bis};
    Steuerfeld BeschriftungBahn2{kBahn2.Beschriftung, kBahn2.Von, kBahn2.Bis};
    Steuerfeld SollwertBahn2{kBahn2.Eingabe, kBahn2.Von, kBahn2.Bis};
    Steuerfeld EinheitBahn2{kBahn2.Einheit, kBahn2.Von, kBahn2.Bis};
    FußzeileModell Fußzeile;
    EingabemaskeModell Eingabemaske;
    IniEingabeModell IniEingabe;
    SprachAuswahlModell Sprachwahl;

    // The panel's own surface (size, background picture, focus) as the container holds it.
    Oberflaeche UserControl;

    // Every control in inventory order.
    const std::vector<Steuerelement*>& Inventar() const { return inventar_; }
    // The control array of that name, or nullptr.
    const Steuerfeld* FeldNamens(const std::string& name) const;

    // The control arrays of one family of inputs.
    struct EingabeFelder {
        const EingabeArt& Art;
        const Steuerfeld& Eingabe;
        const Steuerfeld& Beschriftung;
        const Steuerfeld& Einheit;
    };
    // The families in the order of kEingabeArten.
    const std::array<EingabeFelder, 3>& Eingaben() const { return eingaben_; }
    // The family of that group, or nullptr for a code that names none.
    const EingabeFelder* Felder(EingabeGruppe gruppe) const;

    // Container events.
    void UserControl_Initialize();
    void UserControl_Show();
    void UserControl_Resize();
    void UserControl_Terminate();

    // Public methods.
    void FußzeileFreigabe(bool Freigabe);
    void Rahmen(const Variant& X1, const Variant& Y1, const Variant& X2, int16_t Y2);
    void IniLesen();
    void IniSchreiben();
    void EingabeDarstellen(bool MitGruen);
    void WerteLesen();
    void WerteSchreiben();

    // Events of the embedded components and clicks.
    void Fußzeile_TasteClick(int16_t Taste);
    void Eingabemaske_EingabeAenderung();
    void Eingabemaske_Eingabefertig();
    void IniEingabe_EingabeFertig();
    void IniEingabe_LostFocus();
    void Sollwert_MouseDown(EingabeGruppe Gruppe, int16_t Index);
    void SollAbstand_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void SollwertBahn1_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void SollwertBahn2_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void BeschriftungAbstand_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X,
                                       float Y);
    void BeschriftungBahn1_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X,
                                     float Y);
    void BeschriftungBahn2_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X,
                                     float Y);
    void EinheitAbstand_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void EinheitBahn1_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);
    void EinheitBahn2_MouseDown(int16_t Index, int16_t Button, int16_t Shift, float X, float Y);

    std::string HoleOCXNamen();

    Prozess& prozess() const { return prozess_; }
    Container& container() const { return container_; }

  private:
    void InventarAufbauen();
    void TastenNormal(Schritte& s);
    // PresetDefs(index), failing like the platform's array outside 1..150.
    PresetDef& Preset(int32_t index);
    void LabelKlick(const char* prozedur, EingabeGruppe gruppe, int16_t index);
    void EreignisseVerbinden();
    void Layout();
    // Lets a preset server start on the machine's rows that IniLesen reads next.
    void IniVorauslesen() noexcept;

    Prozess& prozess_;
    Container& container_;
    std::vector<Steuerelement*> inventar_;
    std::array<EingabeFelder, 3> eingaben_;
    // By input Index: the input shows what the machine held when it was last read, or what was
    // written to it since. An input that never did and shows nothing has nothing to write.
    std::array<bool, 151> maschinenwert_{};
};

}  // namespace tessaro
