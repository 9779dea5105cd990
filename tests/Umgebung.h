// Test surroundings: a project folder of its own (empty or a copy of the demo project), the
// embedded runtime on it, a process state, and what the panel showed and reported.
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
#include "panel/Prozess.h"
#include "panel/Tessaro.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/sqlite/Sqlite.h"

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
    ~Umgebung() {
        panel.reset();
        prozess.reset();
        rt.reset();
    }

    // Starts the runtime (after the test has prepared the folder).
    sim::Runtime& Laufzeit() {
        if (!rt) {
            rt = std::make_unique<sim::Runtime>(ordner);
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
            prozess = std::make_unique<Prozess>(rt->machine, rt->services, rt->texts,
                                                [this] { return rt->MakeErrorComponent(); });
            // One clock for the header and the error log, which a test may set.
            prozess->Zeitgeber = &rt->clock;
            // The preset store of the project folder, with the runtime's injected database
            // faults.
            sim::Faults* stoerungen = &rt->faults;
            prozess->EngineErzeugen = [stoerungen]() -> std::unique_ptr<DatenbankEngine> {
                return std::make_unique<sqlite::Engine>(
                    [stoerungen] { stoerungen->CheckDbOpen(); },
                    [stoerungen](int64_t zeile) { stoerungen->CheckDbUpdate(zeile); });
            };
        }
        return *rt;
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
    std::unique_ptr<sim::Runtime> rt;
    std::unique_ptr<Prozess> prozess;
    std::unique_ptr<Tessaro> panel;
    std::vector<Bericht> berichte;
    std::vector<std::string> meldungen;
    std::vector<std::pair<std::string, Variant>> geschrieben;
    int geschlossen = 0;
};

}  // namespace tessaro::test
