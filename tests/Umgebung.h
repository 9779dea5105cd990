// Test surroundings: a project folder of its own (empty or a copy of the demo project), the
// station assembled on it (embedded runtime, process state), and what the panel showed and
// reported.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "EigenerOrdner.h"
#include "paramfiles/Prozess.h"
#include "panel/Tessaro.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/Station.h"

namespace tessaro::test {

namespace fs = std::filesystem;

struct Bericht {
    double nummer;
    std::string beschreibung, quelle, prozedur;
    bool erste;
};

class Umgebung {
  public:
    explicit Umgebung(bool mitDemo = true) {
        if (mitDemo) eigen_.DemoKopieren(ordner);
    }
    ~Umgebung() { Beenden(); }

    // Starts the station on the folder (after the test has prepared it): the same assembly
    // an operator runs, on the embedded machine control.
    sim::Runtime& Laufzeit() {
        if (!station) {
            station = std::make_unique<wiring::Station>(wiring::StationOptions{ordner});
            rt = &station->Runtime();
            prozess = &station->Process();
            rt->errorsToStderr = false;
            rt->onReport = [this](double n, const std::string& b, const std::string& q,
                                  const std::string& p, bool e) {
                berichte.push_back({n, b, q, p, e});
            };
            rt->onClose = [this] { ++geschlossen; };
            rt->container.onMessageBox = [this](const std::string& t,
                                                const std::optional<std::string>&) {
                meldungen.push_back(t);
            };
            rt->machine.onWrite = [this](const std::string& n, const Variant& v) {
                geschrieben.emplace_back(n, v);
            };
        }
        return *rt;
    }
    // Ends the panel and the station; the next call starts them anew on the folder.
    void Beenden() {
        panel.reset();
        prozess = nullptr;
        rt = nullptr;
        station.reset();
    }
    Prozess& P() {
        Laufzeit();
        return *prozess;
    }
    Container& C() { return Laufzeit().container; }

    // The panel as it stands from design time, not yet created by its container.
    Tessaro& Bauen() {
        Laufzeit();
        panel = std::make_unique<Tessaro>(*prozess, rt->container);
        return *panel;
    }
    Tessaro& Erzeugen() {
        Bauen().UserControl_Initialize();
        return *panel;
    }
    Tessaro& ErzeugenUndZeigen() {
        Erzeugen().UserControl_Show();
        return *panel;
    }

    void Datei(const std::string& relativ, const std::string& inhalt) {
        fs::path pfad = ordner / relativ;
        fs::create_directories(pfad.parent_path());
        std::ofstream(pfad, std::ios::binary) << inhalt;
    }
    void Var(const std::string& name, const Variant& wert) { Laufzeit().machine.Set(name, wert); }

    std::vector<std::string> Prozeduren() const {
        std::vector<std::string> p;
        for (const auto& b : berichte) p.push_back(b.prozedur);
        return p;
    }

  private:
    EigenerOrdner eigen_{"tessaro-test"};

  public:
    const fs::path& ordner = eigen_.pfad;
    std::unique_ptr<wiring::Station> station;
    sim::Runtime* rt = nullptr;
    Prozess* prozess = nullptr;
    std::unique_ptr<Tessaro> panel;
    std::vector<Bericht> berichte;
    std::vector<std::string> meldungen;
    std::vector<std::pair<std::string, Variant>> geschrieben;
    int geschlossen = 0;
};

}  // namespace tessaro::test
