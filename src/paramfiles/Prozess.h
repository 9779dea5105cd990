// The state that every panel of a process shares: the runtime services and clock, the screen
// scaling, the INI line store, the preset table and the report count with its error-message
// component. A host normally has one; each test makes its own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "paramfiles/IniSpeicher.h"
#include "paramfiles/PresetDef.h"
#include "platform/Datenbank.h"
#include "platform/Laufzeit.h"
#include "platform/Wanduhr.h"
#include "support/FehlerMeldung.h"
#include "support/Meldung.h"

namespace tessaro {

struct Prozess {
    Prozess(VariablenServer& variablen, ProjektDienste& projekt, SprachTexte& texte,
            std::function<std::shared_ptr<FehlerMeldung>()> fehlerKomponente,
            std::function<std::unique_ptr<DatenbankEngine>()> engineErzeugen)
        : Variablen(variablen),
          Projekt(projekt),
          Texte(texte),
          EngineErzeugen(std::move(engineErzeugen)) {
        Meldung.KomponenteErzeugen = std::move(fehlerKomponente);
    }
    Prozess(const Prozess&) = delete;
    Prozess& operator=(const Prozess&) = delete;

    VariablenServer& Variablen;
    ProjektDienste& Projekt;
    SprachTexte& Texte;
    // The runtime's clock. A host or a test may set another before or after building panels;
    // it must outlive the process state.
    Wanduhr* Zeitgeber = &SystemUhr();

    Meldestelle Meldung;

    // Screen scaling, written by HoleAufloesung at every creation of a panel.
    int16_t Aufloesung = 0;
    std::string AufloesungText;
    float FaktorX = 0;
    float FaktorY = 0;
    float TwipsProPixelX = 0;
    float TwipsProPixelY = 0;
    bool Arabisch = false;

    IniSpeicher Ini;

    static constexpr int kPresetPlaetze = 350;
    std::array<PresetDef, kPresetPlaetze> PresetTabelle{};  // record k at [k - 1]
    int16_t PresetAnzahl = 0;

    // The database engine, created by the first database call and kept for the process. The
    // factory comes with the process, so no host can forget it; without one (nullptr) the
    // first database call reports that it cannot create the engine.
    std::function<std::unique_ptr<DatenbankEngine>()> EngineErzeugen;
    std::unique_ptr<DatenbankEngine> Engine;
    // The preset store is a database server rather than a file of the component: the name the
    // panel gives goes to the engine as it is, neither resolved nor looked for.
    bool VorgabenAufServer = false;
};

}  // namespace tessaro
