// The station application as its users start it: without a display, rendering a picture of the
// panel, and tracing the variable writes.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "Aufruf.h"
#include "EigenerOrdner.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;

namespace {

using tessaro::test::Lauf;

// Each test works on its own project folder, filled by SetUp before the body runs. A test may
// first alter that folder, through Setzen or directly, then Starten launches the station on it,
// and the outcome is judged by exit status, the two output streams and the size of the picture
// written.
class Station : public ::testing::Test {
  protected:
    tessaro::test::EigenerOrdner eigen{"tessaro-station"};
    // Refers into eigen, so it must stay declared after it: members are initialised in order of
    // declaration.
    const fs::path& ordner = eigen.pfad;
    void SetUp() override { eigen.DemoKopieren(ordner / "project"); }

    // Runs the station as on a machine without a display.
    Lauf Starten(const std::string& argumente) {
        // The paths stand in single quotes for the shell, but argumente is inserted as it is, so
        // callers quote any path they pass. The error stream goes to the same err.txt that
        // Aufrufen is given.
        const std::string cmd =
            std::string("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM '") +
            TESSARO_STATION + "' --project '" + (ordner / "project").string() + "' " + argumente +
            " 2>'" + (ordner / "err.txt").string() + "'";
        return tessaro::test::Aufrufen(cmd, ordner / "err.txt");
    }

    // Gives a variable of the project's machine.vars another value.
    void Setzen(const std::string& name, const std::string& wert) {
        const fs::path datei = ordner / "project" / "machine.vars";
        std::ifstream ein(datei);
        std::string alles, zeile;
        // rfind at position 0 is a prefix test, so only lines starting with exactly "name = "
        // change: "parameter<.aufloesung> = 1280" becomes "parameter<.aufloesung> = 800". A name
        // that no line starts with changes no value.
        while (std::getline(ein, zeile))
            alles += (zeile.rfind(name + " = ", 0) == 0 ? name + " = " + wert : zeile) + "\n";
        // The file is read completely and closed first, because opening it for writing empties it.
        ein.close();
        std::ofstream(datei) << alles;
    }

    // Width and height from a PNG file's header.
    static std::pair<uint32_t, uint32_t> PngGroesse(const fs::path& datei) {
        // 24 bytes reach just far enough: 8 of signature, 4 of chunk length, 4 of chunk type, then
        // width at 16 and height at 20.
        std::ifstream f(datei, std::ios::binary);
        std::array<unsigned char, 24> kopf{};
        f.read(reinterpret_cast<char*>(kopf.data()), kopf.size());
        auto be32 = [&](size_t p) {
            // Most significant byte first: 00 00 05 00 gives 5 << 8 = 1280.
            return uint32_t{kopf[p]} << 24 | uint32_t{kopf[p + 1]} << 16 |
                   uint32_t{kopf[p + 2]} << 8 | kopf[p + 3];
        };
        // A missing or shorter file leaves the stream failed and yields 0 by 0, which matches no
        // expected size.
        if (!f || kopf[1] != 'P' || kopf[2] != 'N' || kopf[3] != 'G') return {0, 0};
        return {be32(16), be32(20)};
    }
};

}  // namespace

TEST_F(Station, WithoutADisplayItSaysSoAndNamesTheAlternatives) {
    Lauf lauf = Starten("");
    EXPECT_EQ(lauf.status, 1);
    EXPECT_NE(lauf.fehler.find("no display"), std::string::npos) << lauf.fehler;
    EXPECT_NE(lauf.fehler.find("tessaro-console"), std::string::npos) << lauf.fehler;
    EXPECT_NE(lauf.fehler.find("--screenshot"), std::string::npos) << lauf.fehler;
    EXPECT_TRUE(lauf.ausgabe.empty());
}

TEST_F(Station, ScreenshotRendersThePanelAtItsScaledSize) {
    struct Fall {
        int aufloesung;
        uint32_t breite, hoehe;
    } faelle[] = {{1280, 1280, 1024}, {1024, 1024, 768}, {800, 800, 600}};
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.aufloesung);
        Setzen("parameter<.aufloesung>", std::to_string(f.aufloesung));
        // One picture per resolution, so a file from an earlier round can't pass for this one's.
        const fs::path bild = ordner / ("panel-" + std::to_string(f.aufloesung) + ".png");
        Lauf lauf = Starten("--screenshot '" + bild.string() + "'");
        ASSERT_EQ(lauf.status, 0) << lauf.fehler;
        EXPECT_EQ(PngGroesse(bild), std::make_pair(f.breite, f.hoehe));
    }
}

TEST_F(Station, TracePrintsEveryVariableWriteAsTheConsoleDoes) {
    const fs::path bild = ordner / "panel.png";
    Lauf lauf = Starten("--trace --screenshot '" + bild.string() + "'");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    std::vector<Json> zeilen;
    std::istringstream ein(lauf.ausgabe);
    // Json::parse throws on a line that is not JSON, so stray text on standard output fails the
    // test.
    for (std::string z; std::getline(ein, z);) zeilen.push_back(Json::parse(z));
    ASSERT_FALSE(zeilen.empty());
    EXPECT_EQ(zeilen[0], Json::parse(R"({"Write":{"name":"Ch-1.intern<.ocxname>",
                                                  "value":{"String":"Q42_Tessaro"}}})"));
}

TEST_F(Station, AMissingPictureIsReportedAndThePanelStillRenders) {
    fs::remove(ordner / "project" / "Q42_Tessaro" / "Q42_Tessaro_Image_1280.bmp");
    const fs::path bild = ordner / "panel.png";
    Lauf lauf = Starten("--screenshot '" + bild.string() + "'");
    ASSERT_EQ(lauf.status, 0) << lauf.fehler;
    EXPECT_NE(lauf.fehler.find("Q42_Tessaro_Image_1280.bmp' can not be loaded !"),
              std::string::npos)
        << lauf.fehler;
    EXPECT_EQ(PngGroesse(bild), std::make_pair(1280u, 1024u));
}
