// The three applications as people start them: asking for help and the version without a
// display, mistyping the command line, and starting without a project folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Aufruf.h"
#include "EigenerOrdner.h"

namespace fs = std::filesystem;

namespace {

using tessaro::test::Lauf;

std::string Lesen(const fs::path& datei) {
    std::ifstream f(datei, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

class Programme : public ::testing::Test {
  protected:
    tessaro::test::EigenerOrdner eigen{"tessaro-apps"};
    const fs::path& ordner = eigen.pfad;

    // Runs a program without a display, with its home and data folders inside the test's own
    // folder, so no run ever writes into the user's real home.
    Lauf Starten(const std::string& programm, const std::string& argumente,
                 const std::string& umgebung = "", const std::string& eingabe = "",
                 bool mitHeim = true) {
        fs::create_directories(ordner / "home");
        std::ofstream(ordner / "stdin.txt") << eingabe;
        const std::string heim =
            mitHeim ? "HOME='" + (ordner / "home").string() + "'" : std::string("-u HOME");
        const std::string cmd =
            "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "
            "-u XDG_DATA_HOME " +
            heim + " " + umgebung + " '" + programm + "' " + argumente + " <'" +
            (ordner / "stdin.txt").string() + "' 2>'" + (ordner / "err.txt").string() + "'";
        return tessaro::test::Aufrufen(cmd, ordner / "err.txt");
    }
};

struct Programm {
    const char* name;
    const char* pfad;
};
const Programm kProgramme[] = {{"tessaro-console", TESSARO_CONSOLE},
                               {"tessaro-station", TESSARO_STATION},
                               {"tessaro-presets", TESSARO_PRESETS}};

}  // namespace

TEST_F(Programme, HelpAndVersionWorkWithoutADisplay) {
    for (const Programm& p : kProgramme) {
        SCOPED_TRACE(p.name);
        Lauf hilfe = Starten(p.pfad, "--help");
        EXPECT_EQ(hilfe.status, 0) << hilfe.fehler;
        EXPECT_NE(hilfe.ausgabe.find("--help"), std::string::npos) << hilfe.ausgabe;
        EXPECT_NE(hilfe.ausgabe.find("--version"), std::string::npos) << hilfe.ausgabe;
        Lauf version = Starten(p.pfad, "--version");
        EXPECT_EQ(version.status, 0) << version.fehler;
        EXPECT_EQ(version.ausgabe, std::string(p.name) + " " + TESSARO_VERSION + "\n");
        // Neither makes a copy of the demo project.
        EXPECT_FALSE(fs::exists(ordner / "home" / ".local")) << p.name;
    }
}

TEST_F(Programme, UsageErrorsSayWhatWasWrongAndExitWithTwo) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) on "literal" + string once
    // inlined in optimised builds.
    std::string ordnerText = "'";
    ordnerText.append(ordner.string()).append("'");
    struct Fall {
        const char* programm;
        std::string argumente, erwartet;
    } faelle[] = {
        {TESSARO_CONSOLE, "--projet " + ordnerText, "unknown option '--projet'"},
        {TESSARO_STATION, "--projet " + ordnerText, "unknown option '--projet'"},
        {TESSARO_PRESETS, "list --projet x.mdb", "unknown option '--projet'"},
        {TESSARO_CONSOLE, ordnerText, "the command file '" + ordner.string() + "' is a folder"},
        {TESSARO_CONSOLE, "keine.tcon", "there is no command file 'keine.tcon'"},
        {TESSARO_CONSOLE, "--project", "--project"},
        {TESSARO_PRESETS, "", "subcommand"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.programm) + " " + f.argumente);
        Lauf lauf = Starten(f.programm, f.argumente);
        EXPECT_EQ(lauf.status, 2);
        EXPECT_NE(lauf.fehler.find(f.erwartet), std::string::npos) << lauf.fehler;
        EXPECT_NE(lauf.fehler.find("--help"), std::string::npos) << lauf.fehler;
        EXPECT_TRUE(lauf.ausgabe.empty()) << lauf.ausgabe;
    }
}

// Without --project the console and the station run on a copy of the demo project in the user's
// data folder, never on the demo they came with.
TEST_F(Programme, WithoutAProjectTheyRunOnTheUsersCopyOfTheDemo) {
    const fs::path vorlage = fs::path(TESSARO_DEMO_DIR) / "machine.vars";
    const std::string vorher = Lesen(vorlage);
    const fs::path kopie = ordner / "home" / ".local" / "share" / "tessaro" / "demo";

    Lauf erste = Starten(TESSARO_CONSOLE, "", "", "var set parameter<.maschinenbez_2> \"K7\"\n");
    ASSERT_EQ(erste.status, 0) << erste.fehler;
    EXPECT_NE(erste.fehler.find(kopie.string()), std::string::npos) << erste.fehler;
    EXPECT_NE(Lesen(kopie / "machine.vars").find("parameter<.maschinenbez_2> = \"K7\""),
              std::string::npos);
    EXPECT_EQ(Lesen(vorlage), vorher);

    // The copy is kept: a later start finds the change, the station as well.
    Lauf zweite = Starten(TESSARO_CONSOLE, "", "", "var get parameter<.maschinenbez_2>\n");
    ASSERT_EQ(zweite.status, 0) << zweite.fehler;
    EXPECT_NE(zweite.ausgabe.find("\"K7\""), std::string::npos) << zweite.ausgabe;
    const fs::path bild = ordner / "panel.png";
    Lauf station = Starten(TESSARO_STATION, "--screenshot '" + bild.string() + "'");
    ASSERT_EQ(station.status, 0) << station.fehler;
    EXPECT_NE(station.fehler.find(kopie.string()), std::string::npos) << station.fehler;
    EXPECT_TRUE(fs::exists(bild));

    // XDG_DATA_HOME, where it is set, is the data folder.
    const fs::path daten = ordner / "daten";
    Lauf xdg = Starten(TESSARO_CONSOLE, "", "XDG_DATA_HOME='" + daten.string() + "'",
                       "var get parameter<.maschinenbez_2>\n");
    ASSERT_EQ(xdg.status, 0) << xdg.fehler;
    EXPECT_NE(xdg.ausgabe.find("\"K2\""), std::string::npos) << xdg.ausgabe;
    EXPECT_TRUE(fs::is_regular_file(daten / "tessaro" / "demo" / "machine.vars"));
    EXPECT_EQ(Lesen(vorlage), vorher);
}

TEST_F(Programme, WithoutAProjectOrAHomeTheConsoleSaysWhatIsMissing) {
    Lauf lauf = Starten(TESSARO_CONSOLE, "", "", "", false);
    EXPECT_EQ(lauf.status, 1);
    EXPECT_NE(lauf.fehler.find("--project"), std::string::npos) << lauf.fehler;
}
