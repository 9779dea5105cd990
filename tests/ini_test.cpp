// The INI reader: line ends, letter case, sections and entries, the loaded state, the 5000-line
// store, its messages and a file that fails while being read.
#include <gtest/gtest.h>

#include "Umgebung.h"
#include "Versagen.h"
#include "paramfiles/Ini.h"

using namespace tessaro;
using tessaro::test::Umgebung;
using tessaro::test::Versagen;
namespace fs = std::filesystem;

namespace {

struct Ini : ::testing::Test {
    Umgebung u{false};
    std::string datei;

    bool Laden(const std::string& inhalt, bool meldung = false) {
        u.Datei("x.ini", inhalt);
        datei = (u.ordner / "x.ini").string();
        return OpenIni(u.P(), u.C(), "x.ini", true, meldung);
    }
    std::string Finde(const std::string& sektion, const std::string& eintrag,
                      bool meldung = false) {
        return FindeIniEintrag(u.P(), u.C(), sektion, eintrag, meldung);
    }
};

}  // namespace

TEST_F(Ini, LookupRules) {
    ASSERT_TRUE(
        Laden("vorher=1\r\n[Machine1]\r\nF1=True\r\nF3=Standard\\F_Pass_\r\nF10=\r\nF2==x = y  \r\n"
              ";F4=True\r\n [Machine2]\r\nF5=True\r\n[Footer] \r\nF6=a\r\n[Machine1]\r\nF7=True\r\n"
              "[Leer]\r\n[D\xfc"
              "se]\r\nf9=\xe4\r"));
    struct Fall {
        const char* sektion;
        const char* eintrag;
        const char* wert;
    } faelle[] = {
        {"machine1", "f1", "True"},  // letter case of section and entry
        {"Machine1", "F3", "Standard\\F_Pass_"},
        {"Machine1", "F10", ""},         // empty value
        {"Machine1", "F2", "=x = y  "},  // verbatim, a further "=" and trailing blanks
        {"Machine1", "F", ""},           // "F" does not match the line of "F3"
        {"Machine1", ";F4", "True"},     // a semicolon is no comment
        {"Machine1", "F5", "True"},      // " [Machine2]" neither ends the section
        {"Machine2", "F5", ""},          // ... and is no header
        {"Footer", "F6", ""},            // blank after the bracket
        {"Machine1", "F7", ""},          // only the first section of a name counts
        {"Machine1", "vorher", ""},      // before the first header
        {"DÜSE", "F9", "ä"},             // Windows-1252 letters, case-blind
    };
    for (const auto& f : faelle)
        EXPECT_EQ(Finde(f.sektion, f.eintrag), f.wert) << f.sektion << " " << f.eintrag;
    EXPECT_TRUE(u.meldungen.empty());
    EXPECT_EQ(u.P().Ini.IniZeilenAnzahl, 16);
}

TEST_F(Ini, LineEnds) {
    struct Fall {
        const char* inhalt;
        int zeilen;
        const char* f1;
    } faelle[] = {
        {"", 0, ""},
        {"[S]\r\nF1=a\r\n", 2, "a"},
        {"[S]\rF1=a", 2, "a"},   // a lone CR ends a line; the last needs none
        {"[S]\nF1=a\n", 1, ""},  // LF alone stays in the line: one long line
        {"[S]\r\nF1=a\nb\r\n", 2, "a\nb"},
        {"\r\n\r\n[S]\r\nF1=a", 4, "a"},  // empty lines are stored
    };
    for (const auto& f : faelle) {
        CloseIni(u.P());
        EXPECT_TRUE(Laden(f.inhalt)) << f.inhalt;
        EXPECT_EQ(u.P().Ini.IniZeilenAnzahl, f.zeilen) << f.inhalt;
        EXPECT_EQ(Finde("S", "F1"), f.f1) << f.inhalt;
    }
}

TEST_F(Ini, Booleans) {
    ASSERT_TRUE(Laden("[M]\r\na=TRUE\r\nb=true\r\nc=True \r\nd= True\r\ne=1\r\nf=False\r\n"));
    auto b = [&](const char* e) { return InputIniBoolean(u.P(), u.C(), "M", e, false); };
    EXPECT_TRUE(b("a"));
    EXPECT_TRUE(b("b"));
    EXPECT_FALSE(b("c"));
    EXPECT_FALSE(b("d"));
    EXPECT_FALSE(b("e"));
    EXPECT_FALSE(b("f"));
    EXPECT_FALSE(b("fehlt"));
    EXPECT_EQ(InputIniString(u.P(), u.C(), "M", "a", false), "TRUE");
}

TEST_F(Ini, MessagesQuoteTheResolvedFileAndTheNamesAsWritten) {
    ASSERT_TRUE(Laden("[Footer]\r\nF1=x\r\n"));
    EXPECT_EQ(Finde("Footer", "F1", true), "x");
    EXPECT_EQ(Finde("footer", "F9", true), "");
    EXPECT_EQ(Finde("Fehlt", "F1", false), "");
    ASSERT_EQ(u.meldungen.size(), 1u);
    EXPECT_EQ(u.meldungen[0], "Section [footer] or Entry 'F9' in file '" + datei + "' not found");

    CloseIni(u.P());
    EXPECT_FALSE(OpenIni(u.P(), u.C(), "fehlt.ini", true, true));
    ASSERT_EQ(u.meldungen.size(), 2u);
    EXPECT_EQ(u.meldungen[1], "File '" + (u.ordner / "fehlt.ini").string() + "' not found");
    EXPECT_TRUE(u.P().Ini.IniGeladen);
    EXPECT_TRUE(u.berichte.empty());
}

TEST_F(Ini, LoadedStateUntilClose) {
    ASSERT_TRUE(Laden("[S]\r\nF1=a\r\n"));
    // A second open before closing reads nothing and leaves the store empty.
    EXPECT_FALSE(OpenIni(u.P(), u.C(), "x.ini", true, false));
    EXPECT_EQ(u.P().Ini.IniZeilenAnzahl, 0);
    EXPECT_EQ(Finde("S", "F1"), "");
    CloseIni(u.P());
    EXPECT_FALSE(u.P().Ini.IniGeladen);

    // After a failed open the store counts as loaded: the next open does not try the file.
    EXPECT_FALSE(OpenIni(u.P(), u.C(), "fehlt.ini", true, false));
    EXPECT_FALSE(OpenIni(u.P(), u.C(), "x.ini", true, false));
    CloseIni(u.P());
    EXPECT_TRUE(OpenIni(u.P(), u.C(), "x.ini", true, false));
    EXPECT_EQ(Finde("S", "F1"), "a");
}

TEST_F(Ini, AFileOverTheStoreIsNotLoadedAndTheFailureGoesToTheCaller) {
    std::string text;
    for (int i = 0; i < 5000; ++i) text += "z\r\n";
    EXPECT_TRUE(Laden(text));
    EXPECT_EQ(u.P().Ini.IniZeilenAnzahl, 5000);
    CloseIni(u.P());

    text += "[S]\r\n";
    try {
        Laden(text);
        FAIL() << "no failure";
    } catch (const Fehler& f) {
        EXPECT_EQ(f.Nummer(), 9);
        EXPECT_NE(f.Beschreibung().find(datei), std::string::npos);
    }
    EXPECT_EQ(u.P().Ini.IniZeilenAnzahl, 0);
    EXPECT_FALSE(u.P().Ini.IniGeladen);
}

TEST_F(Ini, AFailedResolutionIsReportedAndTheEarlierNameIsUsed) {
    ASSERT_TRUE(Laden("[S]\r\nF1=a\r\n"));
    CloseIni(u.P());
    u.Laufzeit().faults.FailResolve("y.ini");
    EXPECT_TRUE(OpenIni(u.P(), u.C(), "y.ini", true, false));  // still the name of x.ini
    ASSERT_EQ(u.berichte.size(), 1u);
    EXPECT_EQ(u.berichte[0].prozedur, "OpenIni");
    EXPECT_EQ(Finde("S", "F1"), "a");

    // A name that would leave the project folder is refused the same way.
    CloseIni(u.P());
    u.P().Ini.IniDatei.clear();
    EXPECT_FALSE(OpenIni(u.P(), u.C(), "..\\..\\etc\\passwd", true, false));
    ASSERT_EQ(u.berichte.size(), 2u);
    EXPECT_EQ(u.berichte[1].nummer, 75);
    EXPECT_EQ(u.P().Ini.IniZeilenAnzahl, 0);
}

TEST(IniDatei, AReadFailureGoesToTheCallerWhereAFileThatCannotBeOpenedShowsItsMessage) {
    const std::string eigene = "Q42_Tessaro\\Q42_Tessaro.ini";

    // Nothing or a folder under the name: the not-found steps, with their message.
    for (bool ordner : {false, true}) {
        SCOPED_TRACE(ordner ? "folder" : "missing");
        Umgebung u;
        const fs::path datei = u.ordner / "Q42_Tessaro" / "Q42_Tessaro.ini";
        fs::remove(datei);
        if (ordner) fs::create_directory(datei);
        EXPECT_FALSE(OpenIni(u.P(), u.C(), eigene, true, true));
        EXPECT_EQ(u.meldungen, std::vector<std::string>{"File '" + datei.string() + "' not found"});
        EXPECT_TRUE(u.P().Ini.IniGeladen);
        EXPECT_TRUE(u.berichte.empty());
    }

    // Failing after it was opened: no message, nothing loaded, the failure to the caller.
    Umgebung u;
    u.Laufzeit().faults.FailFile(eigene);
    const Fehler f = Versagen([&] { OpenIni(u.P(), u.C(), eigene, true, true); });
    EXPECT_EQ(f.Nummer(), 75);
    EXPECT_EQ(f.Beschreibung(),
              "Path/File access error (injected: reading 'Q42_Tessaro\\Q42_Tessaro.ini')");
    EXPECT_TRUE(u.meldungen.empty());
    EXPECT_FALSE(u.P().Ini.IniGeladen);
    EXPECT_EQ(u.P().Ini.IniZeilenAnzahl, 0);

    // Showing the panel, its handler reports the failure and goes on without the footer keys.
    Tessaro& t = u.ErzeugenUndZeigen();
    ASSERT_EQ(u.Prozeduren(), std::vector<std::string>{"UserControl_Show"});
    EXPECT_EQ(u.berichte[0].nummer, 75);
    EXPECT_EQ(u.berichte[0].beschreibung, f.Beschreibung());
    EXPECT_EQ(u.berichte[0].quelle, "tessaro-sim");
    for (int k = 1; k <= 10; ++k) EXPECT_FALSE(t.TastenKonfig[static_cast<size_t>(k)].Aktiv) << k;
    EXPECT_FALSE(u.P().Ini.IniGeladen);
}
