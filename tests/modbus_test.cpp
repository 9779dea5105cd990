// Tests of the machine link on Modbus TCP against a PLC on loopback: the mapping file, the
// types and word orders in the registers, request splitting, the failures and the reconnect,
// the choice of link, and the panel's key 10 on a PLC.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ModbusPlc.h"
#include "Versagen.h"
#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
#include "process/Variablen.h"
#include "support/Fehler.h"
#include "tessaro/changes/ChangeLog.h"
#include "tessaro/modbus/Modbus.h"
#include "tessaro/sim/Sim.h"
#include "tessaro/wiring/ChangeRecorder.h"
#include "tessaro/wiring/Station.h"

namespace tessaro {
// Failure output in the value syntax, so a wrong type is as visible as a wrong value.
void PrintTo(const Variant& v, std::ostream* os) {
    *os << v.TypName() << " " << sim::FormatValue(v);
}
}  // namespace tessaro

namespace tessaro::test {
// GoogleTest finds PrintTo by argument-dependent lookup, so it has to stand in the namespace of
// Anfrage; put among the helpers below it would be passed over and a failed comparison would print
// raw bytes. A write of two registers at 200 prints as {unit 1, function 16, 200 x 2}.
void PrintTo(const Anfrage& a, std::ostream* os) {
    *os << "{unit " << a.unit << ", function " << a.funktion << ", " << a.adresse << " x "
        << a.anzahl << "}";
}
}  // namespace tessaro::test

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tessaro;
using namespace tessaro::modbus;
using tessaro::test::Anfrage;
using tessaro::test::ModbusPlc;
using tessaro::test::Stoerung;
using tessaro::wiring::MachineLink;
using tessaro::wiring::OpenMachineLink;
using tessaro::wiring::TracingServer;
using Feld = Variant::Feld;

using test::KonfigFehler;
using test::Versagen;

// An empty part is found in any text, so an expected message has to hold words for the check to
// mean something.
bool Enthaelt(const std::string& text, const std::string& teil) {
    return text.find(teil) != std::string::npos;
}

// A PLC on loopback and a link to it on a mapping text. Generous answer time; no waiting after a
// failure, so a test sees the reconnect at its next call.
struct Strecke {
    // The two times set what a test can see. A test of a missing answer passes a short zeitlimit
    // so that it ends soon, and a test of the wait after a failure passes a long wartezeit so that
    // the second call surely falls into it.
    explicit Strecke(const std::string& zuordnung, std::chrono::milliseconds zeitlimit = 10s,
                     std::chrono::milliseconds wartezeit = 0ms)
        : plc(std::make_unique<ModbusPlc>()),
          link(Mapping::Parse(zuordnung, "test.map"),
               LinkSettings{"127.0.0.1", plc->Port(), zeitlimit, wartezeit}) {}
    // Stands before link because members are built in this order and link's settings ask the PLC
    // for its port. It is a pointer so that a test can switch the PLC off with reset() and put a
    // new one on the same port while the link lives on.
    std::unique_ptr<ModbusPlc> plc;
    ModbusLink link;
};

// The variables of the demo machine as machine.vars holds them.
std::vector<std::pair<std::string, Variant>> DemoVariablen() {
    // A file that does not open gives no lines and so an empty list, without an error here.
    std::ifstream ein(fs::path(TESSARO_DEMO_DIR) / "machine.vars");
    std::vector<std::pair<std::string, Variant>> vars;
    for (std::string z; std::getline(ein, z);) {
        if (z.empty() || z[0] == '#') continue;
        // The last " = " divides the line, so a name may hold one itself: "a = b = 3" gives the
        // name "a = b" and the value 3. Each line that is neither empty nor a comment has to hold
        // the separator.
        size_t t = z.rfind(" = ");
        vars.emplace_back(z.substr(0, t), sim::ParseValue(z.substr(t + 3)));
    }
    return vars;
}

// A copy of the demo project in a folder of its own.
struct Projekt {
    Projekt() {
        // The random number keeps test processes that run side by side out of each other's
        // folders.
        ordner = fs::temp_directory_path() /
                 ("tessaro-modbus-" + std::to_string(std::random_device{}()));
        fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
        // A log left in the demo folder would come along with the copy; removing one that is not
        // there is no error.
        fs::remove(ordner / "errors.log");
    }
    ~Projekt() {
        // The overload with an error code does not throw. A destructor is noexcept, so an
        // exception from clearing up would end the whole test program.
        std::error_code egal;
        fs::remove_all(ordner, egal);
    }
    // Replaces the file if it exists. The stream is a temporary that closes at the end of the
    // statement, so the text is complete on disk when the call returns, and binary mode keeps the
    // line ends as given.
    void Datei(const std::string& name, const std::string& inhalt) {
        std::ofstream(ordner / name, std::ios::binary) << inhalt;
    }
    // Three lines come before the keys passed in, so the first of them is the fourth line of
    // station.ini. The refusals expected as "station.ini:4:" rest on this; a further fixed line
    // here would shift them.
    void Station(const std::string& schluessel) {
        Datei("station.ini", "[Station]\nBedienfreigabe=1\nSprache=de\n" + schluessel);
    }
    fs::path ordner;
};

// ---------------------------------------------------------------------------------------------
// The mapping file

TEST(Zuordnung, LiestOrtTypAnzahlUndWortfolge) {
    // The text mixes what the parser has to put up with: comments, an empty line, a CRLF line end,
    // keywords in either case, blanks before a name and a remark after an entry. The entry for
    // a.b<.c> is the fifth line, counted with the comment and the empty line, which is the number
    // its variable has to carry.
    Mapping m = Mapping::Parse(
        "# comment\n"
        "\n"
        "wordorder low-first\r\n"
        "WORDORDER 3 High-First   # unit 3 is the other way round\n"
        "  a.b<.c> = 1 holding 0 Integer\n"
        "Feld # mit Raute = 3 HOLDING 10 single 50 # nozzles\n"
        "t = 2 holding 200 String(16)\n"
        "b = 1 coil 7 Boolean 12\n"
        "d = 255 holding 65532 Double\n",
        "x.map");
    ASSERT_EQ(m.Variables().size(), 5u);
    const MappedVariable* a = m.Find("a.b<.c>");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->unit, 1);
    EXPECT_EQ(a->kind, Kind::HoldingRegister);
    EXPECT_EQ(a->address, 0);
    EXPECT_EQ(a->type, ValueType::Integer);
    // Without a count the variable has none, which differs from a count of 1: a single value
    // refuses an array, even one of a single element.
    EXPECT_FALSE(a->count);
    EXPECT_EQ(a->wordOrder, WordOrder::LowFirst);
    EXPECT_EQ(a->line, 5);
    // A '#' inside the name belongs to the name, while the one after the count begins a remark.
    const MappedVariable* f = m.Find("Feld # mit Raute");
    ASSERT_TRUE(f);
    EXPECT_EQ(f->type, ValueType::Single);
    EXPECT_EQ(f->count, 50);
    // 50 Single of two registers each make 100, so from address 10 the variable reaches 109.
    EXPECT_EQ(f->Size(), 100);
    EXPECT_EQ(f->wordOrder, WordOrder::HighFirst);
    EXPECT_EQ(f->Where(), "unit 3 holding registers 10..109");
    EXPECT_EQ(f->TypeText(), "array of 50 Single");
    EXPECT_EQ(m.Find("t")->Size(), 16);
    EXPECT_EQ(m.Find("b")->kind, Kind::Coil);
    // For coils the count is the size: 12 from address 7 end at 18.
    EXPECT_EQ(m.Find("b")->Where(), "unit 1 coils 7..18");
    // A Double takes four registers, so 65532 is the highest address at which one fits: 65532 + 4
    // - 1 = 65535.
    EXPECT_EQ(m.Find("d")->Last(), 65535);
    EXPECT_EQ(m.Find("nicht"), nullptr);
    // Without a default the word order is high-first.
    EXPECT_EQ(Mapping::Parse("x = 1 holding 0 Long\n", "y").Find("x")->wordOrder,
              WordOrder::HighFirst);
}

TEST(Zuordnung, FehlerhafteDateiWirdMitZeileUndGrundAbgelehnt) {
    // Most messages are given in part, as far as the case needs. Sizes decide several cases: 20
    // Single from 65500 need 40 registers and would end at 65539. A String(N) stops at 123
    // registers, the most that one Modbus write carries. Where a has ten Double in 0..39, both b
    // at 38 and c at 10..11 run into it, and the refusal expected is that of c, the lower in
    // address, though b comes earlier in the text.
    struct Fall {
        const char* text;
        const char* meldung;
    } faelle[] = {
        {"a = 1 holding 0 Integer\nb=1 holding 1 Integer\n", "x.map:2: write ' = ' with a blank"},
        {"nur text\n", "x.map:1: expected 'NAME = UNIT KIND ADDRESS TYPE [COUNT]'"},
        {"a = 1 holding 0\n",
         "x.map:1: expected 'UNIT KIND ADDRESS TYPE [COUNT]' after ' = ', "
         "found 3 words"},
        {"a = 1 holding 0 Integer 2 3\n", "found 6 words"},
        {" = 1 holding 0 Integer\n", "x.map:1: the variable has no name"},
        {"a = 0 holding 0 Integer\n", "x.map:1: unit 0 is the broadcast address"},
        {"a = 256 holding 0 Integer\n", "the unit is a whole number from 1 to 255, not '256'"},
        {"a = 1 input 0 Integer\n", "the kind is holding or coil, not 'input'"},
        {"a = 1 holding 40001x Integer\n", "not 40001-style numbering), not '40001x'"},
        {"a = 1 holding 65536 Integer\n", "the address is a whole number from 0 to 65535"},
        {"a = 1 holding 0 Float\n",
         "the type is Integer, Long, Single, Double, Boolean or "
         "String(N), not 'Float'"},
        {"a = 1 holding 0 String\n", "not 'String'"},
        {"a = 1 holding 0 String(0)\n", "String(N) takes the number of registers N from 1 to 123"},
        {"a = 1 holding 0 String(124)\n", "not 'String(124)'"},
        {"a = 1 coil 0 Integer\n", "x.map:1: a coil holds a Boolean, not Integer"},
        {"a = 1 holding 0 Integer 0\n", "the element count is a whole number from 1 to 65536"},
        {"a = 1 holding 65535 Long\n",
         "'a' needs 2 registers from address 65535 and so runs "
         "past address 65535"},
        {"a = 1 holding 65500 Single 20\n", "needs 40 registers"},
        {"a = 1 holding 0 Integer\na = 1 holding 5 Integer\n",
         "x.map:2: 'a' is mapped a second time (first in line 1)"},
        {"wordorder middle\n", "x.map:1: the word order is high-first or low-first, not 'middle'"},
        {"wordorder\n", "usage: wordorder [UNIT] high-first|low-first"},
        {"wordorder low-first\nwordorder high-first\n",
         "x.map:2: the default word order is set a second time (first in line 1)"},
        {"wordorder 2 low-first\n\nwordorder 2 low-first\n",
         "x.map:3: the word order of unit 2 is set a second time (first in line 1)"},
        {"# nothing\n\n", "x.map: the Modbus mapping names no variable"},
        // Overlaps: the later line is named, with the variable it runs into.
        {"a = 1 holding 100 Single 50\nb = 1 holding 199 Integer\n",
         "x.map:2: 'b' (unit 1 holding register 199) overlaps 'a' of line 1 (unit 1 holding "
         "registers 100..199)"},
        {"b = 1 holding 150 Integer\na = 1 holding 100 Single 50\n",
         "x.map:2: 'a' (unit 1 holding registers 100..199) overlaps 'b' of line 1"},
        {"a = 1 holding 0 Double 10\nb = 1 holding 38 Integer\nc = 1 holding 10 Long\n",
         "x.map:3: 'c' (unit 1 holding registers 10..11) overlaps 'a' of line 1"},
        {"a = 4 coil 0 Boolean 8\nb = 4 coil 7 Boolean\n", "x.map:2: 'b' (unit 4 coil 7) overlaps"},
        {"a = 1 holding 0 String(4)\nb = 1 holding 3 String(4)\n", "overlaps 'a' of line 1"},
    };
    for (const Fall& f : faelle) {
        // The text is parsed again for the output only if the check fails, since GoogleTest
        // evaluates what is streamed after an assertion just in that case.
        EXPECT_TRUE(Enthaelt(
            KonfigFehler<modbus::ConfigError>([&] { Mapping::Parse(f.text, "x.map"); }), f.meldung))
            << f.text << "\n→ "
            << KonfigFehler<modbus::ConfigError>([&] { Mapping::Parse(f.text, "x.map"); });
    }
    // The same register in another unit, or a coil beside a register, is no overlap.
    EXPECT_EQ(Mapping::Parse("a = 1 holding 0 Integer\nb = 2 holding 0 Integer\nc = 1 coil 0 "
                             "Boolean\nd = 1 holding 1 Integer\n",
                             "x.map")
                  .Variables()
                  .size(),
              4u);
}

TEST(Zuordnung, DieDemoZuordnungNenntDieVariablenDerMaschinenUndKeineDerStation) {
    const fs::path datei = fs::path(TESSARO_DEMO_DIR) / "modbus.map";
    Mapping m = Mapping::Parse(sim::ReadWholeFile(datei, 1 << 20), datei.string());
    // Counts the machines' variables found in the mapping. Together with the size compared after
    // the loop it proves both directions: each of them is mapped, and the mapping names nothing
    // besides.
    size_t maschinen = 0;
    for (const auto& [name, wert] : DemoVariablen()) {
        const MappedVariable* v = m.Find(name);
        // Ch1.… are the machines'; Ch-1.…, parameter<…> are the station's own state.
        if (name.rfind("Ch1.", 0) != 0) {
            // rfind with position 0 can match at the start only, so this asks whether the name
            // begins with "Ch1.". "Ch-1." does not match and has to be absent from the mapping.
            EXPECT_FALSE(v) << name;
            continue;
        }
        ++maschinen;
        ASSERT_TRUE(v) << name;
        // The element count of the mapping has to agree with the value in machine.vars, where a
        // value that is no array counts as one element. A mapped array of another length would be
        // refused with error 9 when it is written.
        EXPECT_EQ(v->Elements(), wert.IstFeld() ? static_cast<int>(wert.feld().size()) : 1) << name;
    }
    EXPECT_EQ(m.Variables().size(), maschinen);
    // The nozzle array travels in one request each way.
    EXPECT_LE(m.Find("Ch1.K1_T_duese<.mK1_duese>")->Size(), MODBUS_MAX_WRITE_REGISTERS);
    // One machine with the other word order keeps the demo from working by chance with the default
    // alone.
    EXPECT_EQ(m.Find("Ch1.K2_T_duese<.mK2_duese>")->wordOrder, WordOrder::LowFirst);
}

// ---------------------------------------------------------------------------------------------
// Values in the registers

TEST(Register, WerteUndWortfolgenLiegenSoInDerSps) {
    // Each case writes a value, looks at the raw registers and reads the value back. 70000 is
    // 0x00011170, so high-first puts 0x0001 before 0x1170 and low-first the reverse. A text puts
    // two bytes in a register, the first in the high half, and fills up with zeros: "Düse" has
    // five bytes in UTF-8 and lies as 44C3, BC73, 6500 in either word order's absence of effect on
    // single bytes.
    struct Fall {
        const char* ort;  // unit 1 keeps high-first, unit 2 low-first
        Variant geschrieben;
        // What the PLC holds from address 10 on. For coils each entry stands for one coil, 1 for
        // on and 0 for off.
        std::vector<uint16_t> register_;
        // Comes back in the type of the mapping and not in the one written: the Double 0.1 returns
        // as the Single 0.1f, and True written to an Integer returns as -1.
        Variant gelesen;
        // The function code of the write. Registers go with 16 even when there is just one; a
        // single coil goes with 5 and several with 15.
        int funktion;
    } faelle[] = {
        {"1 holding 10 Integer", int16_t{-2}, {0xFFFE}, int16_t{-2}, 16},
        {"1 holding 10 Integer", 2.5, {2}, int16_t{2}, 16},  // half to even
        {"1 holding 10 Integer", true, {0xFFFF}, int16_t{-1}, 16},
        {"1 holding 10 Long", int32_t{70000}, {0x0001, 0x1170}, int32_t{70000}, 16},
        {"2 holding 10 Long", int32_t{70000}, {0x1170, 0x0001}, int32_t{70000}, 16},
        {"1 holding 10 Long", int16_t{-2}, {0xFFFF, 0xFFFE}, int32_t{-2}, 16},
        {"1 holding 10 Single", 12.5f, {0x4148, 0x0000}, 12.5f, 16},
        {"2 holding 10 Single", -12.5f, {0x0000, 0xC148}, -12.5f, 16},
        {"1 holding 10 Single", 0.1, {0x3DCC, 0xCCCD}, 0.1f, 16},
        {"1 holding 10 Double", 1.5, {0x3FF8, 0, 0, 0}, 1.5, 16},
        {"2 holding 10 Double", 1.0 / 3, {0x5555, 0x5555, 0x5555, 0x3FD5}, 1.0 / 3, 16},
        {"1 holding 10 Boolean", true, {1}, true, 16},
        {"1 holding 10 Boolean", int16_t{0}, {0}, false, 16},
        {"1 holding 10 String(3)", "K1", {0x4B31, 0, 0}, "K1", 16},
        {"1 holding 10 String(3)", "Düse", {0x44C3, 0xBC73, 0x6500}, "Düse", 16},
        {"1 holding 10 String(2)", "ABCD", {0x4142, 0x4344}, "ABCD", 16},
        {"2 holding 10 Single 3",
         Feld{int16_t{1}, 2.5, 0.0f},
         {0x0000, 0x3F80, 0x0000, 0x4020, 0, 0},
         Feld{1.0f, 2.5f, 0.0f},
         16},
        {"1 holding 10 Integer 2",
         Feld{int16_t{7}, int32_t{8}},
         {7, 8},
         Feld{int16_t{7}, int16_t{8}},
         16},
        {"1 coil 10 Boolean", true, {1}, true, 5},
        {"1 coil 10 Boolean 3", Feld{true, false, 2.0}, {1, 0, 1}, Feld{true, false, true}, 15},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.ort) + " ← " + sim::FormatValue(f.geschrieben));
        // A new PLC and a new link for each case, so memory and request list start fresh. The word
        // order is set for unit 2 alone, which leaves unit 1 on the default.
        Strecke s(std::string("wordorder 2 low-first\nv = ") + f.ort + "\n");
        const MappedVariable& v = *s.link.UsedMapping().Find("v");
        const bool spule = v.kind == Kind::Coil;
        // The registers or coils the variable takes, not its elements: three Single give 6.
        const int n = static_cast<int>(f.register_.size());
        // The neighbours are set, so that a write beyond the variable shows.
        if (spule)
            s.plc->SpulenSetzen(v.unit, 9, std::vector<bool>(static_cast<size_t>(n + 2), true));
        else
            s.plc->RegisterSetzen(v.unit, 9,
                                  std::vector<uint16_t>(static_cast<size_t>(n + 2), 0xAAAA));

        EXPECT_EQ(s.link.Schreiben("v", f.geschrieben), 0);
        if (spule) {
            // Expects the set neighbour at 9, the variable from 10 on and the set neighbour behind
            // it. With three coils the stretch is 9..13 and the variable 10..12.
            std::vector<bool> erwartet{true};
            for (uint16_t r : f.register_) erwartet.push_back(r != 0);
            erwartet.push_back(true);
            EXPECT_EQ(s.plc->Spulen(v.unit, 9, n + 2), erwartet);
        } else {
            // The same frame for registers: 0xAAAA on both sides has to outlive the write.
            std::vector<uint16_t> erwartet{0xAAAA};
            erwartet.insert(erwartet.end(), f.register_.begin(), f.register_.end());
            erwartet.push_back(0xAAAA);
            EXPECT_EQ(s.plc->Register(v.unit, 9, n + 2), erwartet);
        }
        EXPECT_EQ(s.link.Lesen("v"), f.gelesen);
        auto anfragen = s.plc->Anfragen();
        // One request for the write and one for the read. More would mean a value split without
        // need or a call sent twice.
        ASSERT_EQ(anfragen.size(), 2u);
        EXPECT_EQ(anfragen[0], (Anfrage{v.unit, f.funktion, 10, n}));
        // Reading uses function 1 for coils and 3 for holding registers, over the same stretch as
        // the write.
        EXPECT_EQ(anfragen[1], (Anfrage{v.unit, spule ? 1 : 3, 10, n}));
    }
}

TEST(Register, TexteUndBesondereZahlenAusDerSps) {
    Strecke s("t = 1 holding 0 String(2)\nf = 1 holding 10 Single\nd = 1 holding 20 Double\n");
    // The bytes are K, NUL, K, K. What stands behind the NUL is left over in the register and must
    // not become part of the text.
    s.plc->RegisterSetzen(1, 0, {0x4B00, 0x4B4B});  // ends at the first NUL
    EXPECT_EQ(s.link.Lesen("t"), Variant("K"));
    // The byte 0xFF occurs nowhere in UTF-8, so this text cannot be decoded.
    s.plc->RegisterSetzen(1, 0, {0xFF41, 0});  // no UTF-8: refused, never handed on
    Fehler f = Versagen([&] { s.link.Lesen("t"); });
    EXPECT_EQ(f.Nummer(), FehlerNr::Typenkonflikt);
    EXPECT_TRUE(Enthaelt(f.Beschreibung(), "no UTF-8 in 't'")) << f.Beschreibung();
    // Not-a-number stays what the PLC holds; it is the panel's to judge.
    s.plc->RegisterSetzen(1, 10, {0x7FC0, 0});
    // A NaN is unequal even to itself, so type and value are checked apart instead of with
    // EXPECT_EQ on the Variant.
    Variant nan = s.link.Lesen("f");
    ASSERT_EQ(nan.typ(), Variant::Typ::Single);
    EXPECT_TRUE(std::isnan(nan.als<float>()));
    // Minus zero equals plus zero in a comparison, so only the registers show whether the sign
    // survived: it is the top bit of the first word, 0x8000.
    EXPECT_EQ(s.link.Schreiben("d", -0.0), 0);
    EXPECT_EQ(s.plc->Register(1, 20, 4), (std::vector<uint16_t>{0x8000, 0, 0, 0}));
}

TEST(Register, LangeFelderGehenInWenigenAnfragenAusGanzenElementen) {
    // A request carries at most 125 registers when reading and 123 when writing, or 2000 and 1968
    // coils, and is cut down to whole elements. 61 Double are 244 registers: a read takes 31
    // elements or 124 registers and then 120, a write takes 30 elements or 120 registers twice and
    // then 4. An element split over two requests could be read half old and half new.
    struct Fall {
        const char* typ;
        int anzahl;
        std::vector<int> lesen, schreiben;  // registers (coils) per request
    } faelle[] = {
        {"holding 1000 Integer", 125, {125}, {123, 2}},
        {"holding 1000 Integer", 246, {125, 121}, {123, 123}},
        {"holding 1000 Single", 50, {100}, {100}},
        {"holding 1000 Single", 62, {124}, {122, 2}},
        {"holding 1000 Double", 61, {124, 120}, {120, 120, 4}},
        {"holding 1000 String(4)", 40, {124, 36}, {120, 40}},
        {"coil 1000 Boolean", 2001, {2000, 1}, {1968, 33}},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(std::string(f.typ) + " x " + std::to_string(f.anzahl));
        // Low-first makes the order of words differ from the default, so a mistake where two parts
        // meet would change the value of an element.
        Strecke s(std::string("wordorder low-first\nv = 1 ") + f.typ + " " +
                  std::to_string(f.anzahl) + "\n");
        const MappedVariable& v = *s.link.UsedMapping().Find("v");
        Feld werte;
        // The values are built in the mapped type, so what is read back compares equal without a
        // conversion. They change along the array, so that a part that landed at a wrong address
        // would show.
        for (int i = 0; i < f.anzahl; ++i) {
            switch (v.type) {
                case ValueType::Integer:
                    werte.emplace_back(static_cast<int16_t>(i - 100));
                    break;
                case ValueType::Single:
                    werte.emplace_back(static_cast<float>(i) / 4);
                    break;
                case ValueType::Double:
                    werte.emplace_back(i / 3.0);
                    break;
                case ValueType::String:
                    werte.emplace_back("T" + std::to_string(i));
                    break;
                default:
                    werte.emplace_back(i % 3 == 0);
            }
        }
        s.link.Schreiben("v", werte);
        // Comparing the whole array proves that the parts are joined again in the right order.
        EXPECT_EQ(s.link.Lesen("v"), Variant(werte));

        const bool spule = v.kind == Kind::Coil;
        std::vector<Anfrage> erwartet;
        // Each request starts where the one before it ended. For 61 Double the writes start at
        // 1000, 1120 and 1240.
        int adresse = 1000;
        for (int n : f.schreiben) {
            erwartet.push_back({1, spule ? 15 : 16, adresse, n});
            adresse += n;
        }
        // The reads follow the writes in the list, since the PLC notes requests as they come, and
        // start again at the first address.
        adresse = 1000;
        for (int n : f.lesen) {
            erwartet.push_back({1, spule ? 1 : 3, adresse, n});
            adresse += n;
        }
        EXPECT_EQ(s.plc->Anfragen(), erwartet);
    }
}

// ---------------------------------------------------------------------------------------------
// Failures

TEST(Fehlerfall, UnpassendeWerteUndNamenWerdenVorDemSendenAbgelehnt) {
    // The numbers are those of Visual Basic: 13 type mismatch, 6 overflow, 9 subscript out of
    // range, 94 invalid use of Null. Elements are counted from 0, so in {1.0, "x", 2.0} it is
    // element 1 that is refused. A String(2) has two registers and so four bytes, one too few for
    // "12345". The text with the NUL is given with its length, since a plain literal would end at
    // the NUL and be accepted as "a".
    struct Fall {
        const char* ort;
        Variant wert;
        int32_t nummer;
        const char* text;
    } faelle[] = {
        {"holding 0 Integer", "12", 13,
         "Type mismatch: 'v' (Integer in unit 1 holding register 0) takes a number; the String "
         "\"12\" cannot be written to it"},
        {"holding 0 Integer", int32_t{70000}, 6,
         "Overflow: the value 70000 does not fit 'v' (Integer in unit 1 holding register 0)"},
        {"holding 0 Integer", Variant(), 13, "the Empty cannot be written"},
        {"holding 0 Double", Variant::Null(), 94, "Invalid use of Null: Null cannot be written"},
        {"holding 0 Single", 1e39, 6, "does not fit 'v' (Single"},
        {"holding 0 Long", 3e9, 6, "does not fit 'v' (Long"},
        {"holding 0 Boolean", "True", 13, "takes a number"},
        {"holding 0 Integer 3", Feld{int16_t{1}, int16_t{2}}, 9,
         "Subscript out of range: 'v' (array of 3 Integer in unit 1 holding registers 0..2) has 3 "
         "elements; the array written has 2"},
        {"holding 0 Integer 3", int16_t{1}, 13, "takes an array; the Integer cannot"},
        {"holding 0 Integer", Feld{int16_t{1}}, 13, "is a single value; an array cannot"},
        {"holding 0 Single 3", Feld{1.0, "x", 2.0}, 13, "element 1 of 'v' (array of 3 Single"},
        {"holding 0 Single 2", Feld{1.0, Feld{}}, 13, "element 1 of 'v'"},
        {"holding 0 String(2)", "12345", 6,
         "the text \"12345\" has 5 bytes; 'v' (String(2) in unit 1 holding registers 0..1) holds "
         "at most 4"},
        {"holding 0 String(2)", int16_t{5}, 13, "takes a text"},
        {"holding 0 String(2)", std::string("a\0b", 3), 13, "NUL"},
        {"coil 0 Boolean", "ja", 13, "takes a number"},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.ort);
        Strecke s(std::string("v = 1 ") + f.ort + "\n");
        // For an array, one bad element refuses the whole write: no part of it reaches the PLC.
        Fehler e = Versagen([&] { s.link.Schreiben("v", f.wert); });
        EXPECT_EQ(e.Nummer(), f.nummer);
        EXPECT_TRUE(Enthaelt(e.Beschreibung(), f.text)) << e.Beschreibung();
        EXPECT_EQ(e.Quelle(), kSource);
        // Refused before the link even connects.
        EXPECT_EQ(s.plc->Verbindungen(), 0);
    }
    Strecke s("v = 1 holding 0 Integer\n");
    // Reading and writing an unmapped name have to fail alike, with the name and the mapping's
    // file name in the message.
    for (bool schreiben : {false, true}) {
        Fehler e = Versagen([&] {
            if (schreiben)
                s.link.Schreiben("Ch-1.intern<.nicht>", int16_t{1});
            else
                s.link.Lesen("Ch-1.intern<.nicht>");
        });
        EXPECT_EQ(e.Nummer(), FehlerNr::UngueltigerAufruf);
        EXPECT_EQ(e.Beschreibung(),
                  "Invalid procedure call or argument: process variable 'Ch-1.intern<.nicht>' is "
                  "not in the Modbus mapping test.map");
    }
    EXPECT_EQ(s.plc->Verbindungen(), 0);
}

TEST(Fehlerfall, AusnahmeantwortenDerSpsLassenDieVerbindungStehen) {
    // The exception code is added to a base, so that the caller can tell the codes apart by
    // number: code 4 arrives as error 1004.
    struct Fall {
        int code;
        const char* text;
    } faelle[] = {
        {1, "illegal function"},
        {2, "illegal data address"},
        {3, "illegal data value"},
        {4, "server device failure"},
        {6, "server device busy"},
        {10, "gateway path unavailable"},
        {11, "gateway target device failed to respond"},
    };
    Strecke s("v = 7 holding 5 Integer\n");
    for (const Fall& f : faelle) {
        // A fault put in with Stoeren applies to one request; the next one is answered as usual
        // again.
        s.plc->Stoeren({Stoerung::Ausnahme, f.code, {}});
        Fehler e = Versagen([&] { s.link.Lesen("v"); });
        EXPECT_EQ(e.Nummer(), errors::kException + f.code);
        EXPECT_TRUE(
            Enthaelt(e.Beschreibung(),
                     "Modbus exception " + std::to_string(f.code) +
                         " from the PLC at 127.0.0.1:" + std::to_string(s.plc->Port()) +
                         " reading 'v' (unit 7 holding register 5) (mapping line 1): " + f.text))
            << e.Beschreibung();
        // An exception is a proper answer, so the link has no reason to drop the connection. The
        // next call goes through on it at once.
        EXPECT_EQ(s.link.Lesen("v"), Variant(int16_t{0}));
    }
    // Seven exceptions and seven good reads, all on the first connection.
    EXPECT_EQ(s.plc->Verbindungen(), 1);
}

TEST(Fehlerfall, EinAbgelehnterTeilEinesFeldesNenntDasSchonGeschriebene) {
    // 60 Double are 240 registers and go out as two writes of 120 each: 100..219 and 220..339.
    Strecke s("v = 1 holding 100 Double 60\nw = 1 holding 20000 Integer\n");
    // Faults queue up in the order they are put in. The first entry lets the first part be
    // answered as usual, so that the exception meets the second.
    s.plc->Stoeren({Stoerung::Antworten, 0, {}});
    s.plc->Stoeren({Stoerung::Ausnahme, 4, {}});
    // The elements of the confirmed part are said, for the change record.
    int32_t genommen = -1;
    Fehler e = Versagen([&] {
        // The exception that carries the number of elements is caught inside, its number noted,
        // and then thrown on unchanged with a bare throw, so that Versagen sees the same error as
        // any other caller.
        try {
            s.link.Schreiben("v", Feld(60, Variant(1.0)));
        } catch (const TeilweiseGeschrieben& t) {
            genommen = t.Elemente;
            throw;
        }
    });
    // 120 confirmed registers at four to a Double are 30 elements. The starting value of -1 would
    // stay if the link threw another type of exception.
    EXPECT_EQ(genommen, 30);
    EXPECT_EQ(e.Nummer(), 1004);
    EXPECT_TRUE(Enthaelt(e.Beschreibung(),
                         "writing 'v' (unit 1 holding registers 100..339, the part 220..339)"))
        << e.Beschreibung();
    EXPECT_TRUE(Enthaelt(e.Beschreibung(), "the PLC had confirmed the first 120 of 240 registers"));
    // A register the PLC does not have gives its own exception.
    EXPECT_EQ(Versagen([&] { s.link.Lesen("w"); }).Nummer(), 1002);
}

TEST(Fehlerfall, OhneAntwortWirdNichtWiederholtUndDerNaechsteAufrufVerbindetNeu) {
    // The time limit is short because the test waits it out in full, and the wait after a failure
    // stays at zero so that the read further down may connect at once.
    Strecke s("v = 1 holding 5 Integer\n", 200ms);
    s.plc->Stoeren({Stoerung::Schweigen, 0, {}});
    Fehler e = Versagen([&] { s.link.Schreiben("v", int16_t{5}); });
    EXPECT_EQ(e.Nummer(), errors::kDeviceIo);
    EXPECT_TRUE(Enthaelt(e.Beschreibung(),
                         "Device I/O error: the PLC at 127.0.0.1:" + std::to_string(s.plc->Port()) +
                             " did not answer within 200 ms writing 'v' (unit "
                             "1 holding register 5); whether the PLC took the "
                             "write is unknown"))
        << e.Beschreibung();
    // The silent PLC noted the write but did not carry it out, so the register still holds 0. The
    // link cannot know this, which is why its message leaves the outcome open.
    EXPECT_EQ(s.link.Lesen("v"), Variant(int16_t{0}));
    // The write stands in the list once. A repeat by the link could carry out an order twice if
    // the PLC had taken the first one.
    EXPECT_EQ(s.plc->Anfragen(), (std::vector<Anfrage>{{1, 16, 5, 1}, {1, 3, 5, 1}}));
    EXPECT_EQ(s.plc->Verbindungen(), 2);
}

TEST(Fehlerfall, NachEinemAusfallWartetDieVerbindungOhneZuSenden) {
    // With a wait of one hour the second call surely falls into it, however slow the test machine
    // is.
    Strecke s("v = 1 holding 5 Integer\n", 200ms, 1h);
    s.plc->Stoeren({Stoerung::Schweigen, 0, {}});
    EXPECT_EQ(Versagen([&] { s.link.Lesen("v"); }).Nummer(), errors::kDeviceIo);
    Fehler e = Versagen([&] { s.link.Schreiben("v", int16_t{1}); });
    // The number differs from that of the first failure: error kDeviceIo says that an exchange
    // broke off, kDeviceUnavailable that none was begun. The text still gives the first failure's
    // reason.
    EXPECT_EQ(e.Nummer(), errors::kDeviceUnavailable);
    EXPECT_TRUE(Enthaelt(e.Beschreibung(),
                         "Device unavailable: no connection to the PLC at "
                         "127.0.0.1:" +
                             std::to_string(s.plc->Port()) +
                             " for writing 'v' (unit 1 holding register 5) (no "
                             "answer within 200 ms); the link tries again in"))
        << e.Beschreibung();
    // Only the first read reached the PLC. The refused write neither sent anything nor opened a
    // connection.
    EXPECT_EQ(s.plc->Anfragen().size(), 1u);
    EXPECT_EQ(s.plc->Verbindungen(), 1);
}

TEST(Fehlerfall, AbbruchMittenInDerAnfrageWirdGemeldetUndNichtWiederholt) {
    Strecke s("v = 1 holding 5 Integer\n");
    s.plc->Stoeren({Stoerung::Schliessen, 0, {}});
    Fehler e = Versagen([&] { s.link.Schreiben("v", int16_t{5}); });
    EXPECT_EQ(e.Nummer(), errors::kDeviceIo);
    EXPECT_TRUE(Enthaelt(e.Beschreibung(), "was lost writing 'v'")) << e.Beschreibung();
    EXPECT_TRUE(Enthaelt(e.Beschreibung(), "whether the PLC took the write is unknown"));
    // The next call connects anew and goes through, as no wait is set.
    EXPECT_EQ(s.link.Schreiben("v", int16_t{6}), 0);
    EXPECT_EQ(s.plc->Register(1, 5, 1), std::vector<uint16_t>{6});
    // The two writes look the same in the list because it keeps no values; the 6 in the register
    // shows that the second one arrived. A third entry would mean that the lost write had been
    // sent again.
    EXPECT_EQ(s.plc->Anfragen(), (std::vector<Anfrage>{{1, 16, 5, 1}, {1, 16, 5, 1}}));
}

TEST(Fehlerfall, UnsinnigeAntwortenWerdenGemeldetUndDieVerbindungErholtSich) {
    // An answer to reading two registers, built from the request: transaction id, protocol id,
    // length, unit, function, byte count, data.
    auto antwort = [](std::function<void(std::string&)> verderben) {
        // The returned function keeps verderben by value, since it is called later, when the
        // request arrives and the parameter is long gone.
        return [verderben](const std::vector<uint8_t>& q) {
            // The brace list takes all 13 bytes, zeros included. Transaction id, unit and function
            // are copied from the request so that the answer fits it, and the length of 7 counts
            // unit, function, byte count and four data bytes. What verderben then changes is the
            // only thing wrong.
            std::string a{static_cast<char>(q[0]),
                          static_cast<char>(q[1]),
                          0,
                          0,
                          0,
                          7,
                          static_cast<char>(q[6]),
                          static_cast<char>(q[7]),
                          4,
                          0,
                          1,
                          0,
                          2};
            verderben(a);
            return a;
        };
    };
    struct Fall {
        const char* was;
        std::function<std::string(const std::vector<uint8_t>&)> roh;
    } faelle[] = {
        {"fremde Transaktion", antwort([](std::string& a) { a[1] = static_cast<char>(a[1] + 1); })},
        {"falsche Funktion", antwort([](std::string& a) { a[7] = 4; })},
        {"zu wenige Register", antwort([](std::string& a) {
             // The byte count now stands for one register where two were asked for, and the
             // message ends after that one.
             a[8] = 2;
             a.resize(11);
         })},
        {"abgeschnitten", antwort([](std::string& a) { a.resize(9); })},
        {"unbekannte Ausnahme", antwort([](std::string& a) {
             // A function code with its top bit set marks an exception: 0x83 answers function 3.
             // The code that follows is none that Modbus defines.
             a[7] = static_cast<char>(0x83);
             a[8] = 0x55;
             a.resize(9);
         })},
        {"Rauschen", [](const std::vector<uint8_t>&) { return std::string(260, '\xFF'); }},
        {"nichts", [](const std::vector<uint8_t>&) { return std::string(); }},
    };
    Strecke s("v = 1 holding 5 Integer 2\n");
    s.plc->RegisterSetzen(1, 5, {3, 4});
    // All cases run on the same link, one after the other. Each good read at the end proves that
    // nothing of the bad answer was left over to be taken for the next one.
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.was);
        s.plc->Stoeren({Stoerung::Roh, 0, f.roh});
        Fehler e = Versagen([&] { s.link.Lesen("v"); });
        EXPECT_EQ(e.Nummer(), errors::kDeviceIo) << e.Beschreibung();
        EXPECT_TRUE(Enthaelt(e.Beschreibung(), "reading 'v' (unit 1 holding registers 5..6)"))
            << e.Beschreibung();
        // The values put in before the loop come back, so the bad answer was neither taken nor
        // kept.
        EXPECT_EQ(s.link.Lesen("v"), Variant(Feld{int16_t{3}, int16_t{4}}));
    }
}

// The PLC's usual answer bent by verbiegen before it goes out.
Stoerung Verbogen(std::function<void(std::string&)> verbiegen) {
    // Keeps verbiegen by value, as it runs only when the PLC answers, after this function has
    // returned. The PLC has carried out the request by then; only its answer is changed.
    return {Stoerung::Verfaelscht, 0, [verbiegen](const std::vector<uint8_t>& ueblich) {
                std::string a(ueblich.begin(), ueblich.end());
                verbiegen(a);
                return a;
            }};
}

TEST(Fehlerfall, EineAntwortDieNichtZurAnfragePasstWirdNichtGenommen) {
    // Bytes of an answer: 0-1 transaction, 2-3 protocol id, 4-5 length, 6 unit, 7 function;
    // a write's echo of its address in 8-9 and its count (or a coil's state) in 10-11.
    struct Fall {
        // Each case changes the answer in one point that the message must name. Raising byte 5
        // turns the true length of 7, for unit, function, byte count and two registers, into 8.
        // Adding 2 to byte 9 moves the confirmed start from 100 to 102. Clearing byte 10 turns the
        // confirmed state of a coil from on to off.
        const char* name;
        Variant wert;  // Empty: a read
        std::function<void(std::string&)> verbiegen;
        const char* grund;
    } faelle[] = {
        {"r", {}, [](std::string& a) { a[6] = 1; }, "the answer came from unit 1, not unit 2"},
        {"r", {}, [](std::string& a) { a[3] = 1; }, "the answer's protocol id is 1, not 0"},
        {"r",
         {},
         [](std::string& a) { ++a[5]; },
         "the answer's header gives its length as 8 bytes, not the 7 that came"},
        {"r",
         {},
         [](std::string& a) {
             // An exception answer has nine bytes, and its length field says 3 for unit, function
             // and code. Both are made to fit, so that the link gets past the header and refuses
             // the code itself.
             a = a.substr(0, 9);
             a[5] = 3;
             a[7] = static_cast<char>(0x83);
             a[8] = 0;
         },
         "exception code 0, which Modbus does not define"},
        {"r",
         {},
         [](std::string& a) {
             // Built as above, with a code from a gap in the list: Modbus defines 8 and 10 but not
             // 9.
             a = a.substr(0, 9);
             a[5] = 3;
             a[7] = static_cast<char>(0x83);
             a[8] = 9;
         },
         "exception code 9, which Modbus does not define"},
        {"c", {}, [](std::string& a) { a[6] = 3; }, "the answer came from unit 3, not unit 2"},
        {"r", Feld{int16_t{5}, int16_t{6}}, [](std::string& a) { a[9] += 2; },
         "the answer confirms registers 102..103, not 100..101"},
        {"r", Feld{int16_t{5}, int16_t{6}}, [](std::string& a) { a[11] = 1; },
         "the answer confirms register 100, not 100..101"},
        {"r", Feld{int16_t{5}, int16_t{6}}, [](std::string& a) { a[6] = 1; },
         "the answer came from unit 1, not unit 2"},
        {"s", true, [](std::string& a) { a[9] = 8; }, "the answer confirms coil 8, not 7"},
        {"s", true, [](std::string& a) { a[10] = 0; }, "the answer confirms coil 7 as off, not on"},
        {"c", Feld(10, Variant(true)), [](std::string& a) { a[9] = 21; },
         "the answer confirms coils 21..30, not 20..29"},
    };
    Strecke s("r = 2 holding 100 Integer 2\ns = 2 coil 7 Boolean\nc = 2 coil 20 Boolean 10\n");
    // Around the variables, and the same registers of the other units: none may change.
    const std::vector<uint16_t> register_{0xAAAA, 3, 4, 0xAAAA};
    // Register 99 and register 102 frame the variable r at 100..101. The same stretch in units 1
    // and 3 would show a write that went to a wrong unit.
    for (int unit : {1, 2, 3}) s.plc->RegisterSetzen(unit, 99, register_);
    for (const Fall& f : faelle) {
        // An Empty cannot be written, so it is free to mark the cases that read.
        const bool schreiben = !f.wert.IstLeer();
        SCOPED_TRACE(std::string(f.name) + (schreiben ? " ← " : " → ") + f.grund);
        // Forgetting the earlier requests lets the count below stand for this case alone.
        s.plc->AnfragenVergessen();
        s.plc->Stoeren(Verbogen(f.verbiegen));
        Fehler e = Versagen([&] {
            if (schreiben)
                s.link.Schreiben(f.name, f.wert);
            else
                s.link.Lesen(f.name);
        });
        EXPECT_EQ(e.Nummer(), errors::kDeviceIo) << e.Beschreibung();
        EXPECT_TRUE(
            Enthaelt(e.Beschreibung(), "answered with a malformed message " +
                                           std::string(schreiben ? "writing '" : "reading '") +
                                           f.name + "' (unit 2 "))
            << e.Beschreibung();
        EXPECT_TRUE(Enthaelt(e.Beschreibung(), std::string("(") + f.grund + ")"))
            << e.Beschreibung();
        // The doubt about the outcome belongs to writes only; after a failed read nothing in the
        // PLC can have changed, and the message must not suggest it.
        EXPECT_EQ(Enthaelt(e.Beschreibung(), "whether the PLC took the write is unknown"),
                  schreiben);
        // One request, never repeated; nothing but the variable written.
        EXPECT_EQ(s.plc->Anfragen().size(), 1u);
        for (int unit : {1, 3}) EXPECT_EQ(s.plc->Register(unit, 99, 4), register_);
        // Index 3 is register 102, the one right behind r.
        EXPECT_EQ(s.plc->Register(2, 99, 4)[3], 0xAAAA);
    }
    // The connection recovers.
    EXPECT_EQ(s.link.Lesen("r"), Variant(Feld{int16_t{5}, int16_t{6}}));
}

TEST(Fehlerfall, EineTroepfelndeAntwortEndetMitDemZeitlimit) {
    const auto zeitlimit = 250ms;
    // 40 registers make 80 data bytes, and with the nine bytes before them the answer has 89. At
    // one every 50 ms it would take more than four seconds, far beyond the limit of 250 ms for the
    // whole answer.
    Strecke s("v = 1 holding 0 Integer 40\n", zeitlimit);
    // 89 bytes at one every 50 ms: a limit that started anew at each byte would never run out,
    // and the read would at last succeed.
    s.plc->Stoeren({Stoerung::Troepfeln, 0, {}});
    Fehler e = Versagen([&] { s.link.Lesen("v"); });
    EXPECT_EQ(e.Nummer(), errors::kDeviceIo);
    EXPECT_TRUE(Enthaelt(e.Beschreibung(), "did not answer within 250 ms reading 'v'"))
        << e.Beschreibung();
}

TEST(Fehlerfall, EineVonDerSpsGeschlosseneVerbindungWirdVorDemSendenErneuert) {
    Strecke s("v = 1 holding 5 Integer\n");
    s.plc->Stoeren({Stoerung::AntwortenUndSchliessen, 0, {}});
    EXPECT_EQ(s.link.Lesen("v"), Variant(int16_t{0}));
    // Waits until the PLC has really closed. Without this the write could go out before the
    // closing and the test would depend on chance.
    s.plc->WartenAufTrennungen(1);
    // The PLC closed the idle connection; the write goes out once, on a new one, and succeeds.
    EXPECT_EQ(s.link.Schreiben("v", int16_t{9}), 0);
    EXPECT_EQ(s.plc->Register(1, 5, 1), std::vector<uint16_t>{9});
    // The read took the first connection and the write the second, with one request each: the link
    // noticed the closed connection before it sent.
    EXPECT_EQ(s.plc->Verbindungen(), 2);
    EXPECT_EQ(s.plc->Anfragen().size(), 2u);
}

TEST(Fehlerfall, DieAusgeschalteteSpsWirdGemeldetUndNachDemEinschaltenWiederErreicht) {
    Strecke s("v = 1 holding 5 Integer\n");
    s.plc->RegisterSetzen(1, 5, {1});
    EXPECT_EQ(s.link.Lesen("v"), Variant(int16_t{1}));
    // Kept because the PLC is about to be destroyed, while the message and the new PLC still need
    // the port.
    const int port = s.plc->Port();
    s.plc.reset();
    // No wait is set, so the second call tries to connect again and also gets the refusal itself,
    // not the message of a link that is waiting.
    for (bool schreiben : {false, true}) {
        Fehler e = Versagen([&] {
            if (schreiben)
                s.link.Schreiben("v", int16_t{2});
            else
                s.link.Lesen("v");
        });
        EXPECT_EQ(e.Nummer(), errors::kDeviceUnavailable);
        EXPECT_TRUE(Enthaelt(
            e.Beschreibung(),
            "Device unavailable: cannot connect to the PLC at 127.0.0.1:" + std::to_string(port) +
                " for " + (schreiben ? "writing" : "reading") +
                " 'v' (unit 1 holding register 5): Connection refused"))
            << e.Beschreibung();
    }
    // The same port, since the link keeps the address it was given. The new PLC starts with
    // registers of its own, and the 3 shows that the value comes from it.
    s.plc = std::make_unique<ModbusPlc>(port);
    s.plc->RegisterSetzen(1, 5, {3});
    EXPECT_EQ(s.link.Lesen("v"), Variant(int16_t{3}));
}

// A listener on loopback that never accepts and whose queue is full: the kernel drops every
// further connection attempt without a word, as a PLC behind a dead route does.
struct StummerHoerer {
    StummerHoerer() {
        // The port stays 0, which lets the kernel choose a free one.
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t laenge = sizeof a;
        // The order matters, and the first step that fails ends the chain with its errno intact.
        // bind takes a port, listen opens a queue of the smallest length, getsockname puts the
        // chosen port into a, and connect then uses it to fill the queue. A socket that could not
        // be opened is -1 and makes the chain fail too.
        if (::bind(hoerer, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(hoerer, 0) != 0 ||
            ::getsockname(hoerer, reinterpret_cast<sockaddr*>(&a), &laenge) != 0 ||
            ::connect(fueller, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            throw std::runtime_error(std::string("no silent listener: ") + std::strerror(errno));
        // getsockname gives the port in network byte order.
        port = ntohs(a.sin_port);
    }
    ~StummerHoerer() {
        ::close(fueller);
        ::close(hoerer);
    }
    int hoerer = ::socket(AF_INET, SOCK_STREAM, 0);
    // Its connection takes the place in the queue and stays open until the end of the test, since
    // no one accepts it.
    int fueller = ::socket(AF_INET, SOCK_STREAM, 0);
    int port = 0;
};

TEST(Fehlerfall, EinVerbindungsaufbauOhneAntwortNenntDasZeitlimit) {
    StummerHoerer still;
    // The short limit ends the first attempt soon; the wait of one hour keeps the second call from
    // making another.
    ModbusLink link(Mapping::Parse("v = 1 holding 5 Integer\n", "test.map"),
                    LinkSettings{"127.0.0.1", still.port, 200ms, 1h});
    // Both messages name the PLC and the purpose in the same words, and differ in what stands
    // around them.
    const std::string ort = "the PLC at 127.0.0.1:" + std::to_string(still.port) +
                            " for reading 'v' (unit 1 holding register 5)";
    Fehler e = Versagen([&] { link.Lesen("v"); });
    EXPECT_EQ(e.Nummer(), errors::kDeviceUnavailable);
    EXPECT_TRUE(Enthaelt(e.Beschreibung(), "Device unavailable: cannot connect to " + ort +
                                               ": no answer within 200 ms (ModbusZeitlimitMs); "
                                               "check the PLC's address"))
        << e.Beschreibung();
    // The wait after the failure gives the same reason.
    e = Versagen([&] { link.Lesen("v"); });
    EXPECT_TRUE(Enthaelt(e.Beschreibung(),
                         "no connection to " + ort +
                             " (connecting failed: no answer within 200 ms); the link tries again"))
        << e.Beschreibung();
}

// ---------------------------------------------------------------------------------------------
// The choice of link, the trace and the injected faults

TEST(Anbindung, StationIniUndBefehlszeileWaehlenDieMaschinensteuerung) {
    ModbusPlc plc;
    const std::string port = std::to_string(plc.Port());
    // An empty wahl leaves the choice to station.ini, and without an entry there the link is the
    // embedded one. A wahl goes before station.ini: "embedded" wins over
    // Maschinenanbindung=modbus. "modbus" alone takes the host from station.ini and the port 502
    // if none is set. IPv6 addresses need brackets because a colon also divides host and port.
    struct Fall {
        std::string station, wahl, erwartet;  // a description part, or the refusal's
        bool abgelehnt;
    } faelle[] = {
        {"", "", "embedded machine control on ", false},
        {"Maschinenanbindung=eingebettet\n", "", "embedded machine control on ", false},
        {"Maschinenanbindung=modbus\nModbusHost=127.0.0.1\nModbusPort=" + port + "\n", "",
         "Modbus TCP to 127.0.0.1:" + port + ", mapping ", false},
        {"Maschinenanbindung=modbus\nModbusHost=10.0.0.9\n", "embedded",
         "embedded machine control on ", false},
        {"", "modbus:127.0.0.1:" + port, "Modbus TCP to 127.0.0.1:" + port, false},
        {"ModbusHost=plc.local\nModbusZuordnung=Anlage\\eigene.map\n", "modbus",
         "Modbus TCP to plc.local:502, mapping ", false},
        {"", "modbus:[::1]:1502", "Modbus TCP to [::1]:1502", false},
        {"Maschinenanbindung=seriell\n", "",
         "station.ini:4: [Station] Maschinenanbindung must be eingebettet or modbus, not 'seriell'",
         true},
        {"Maschinenanbindung=modbus\n", "",
         "station.ini: [Station] the Modbus link needs the PLC's address", true},
        {"", "modbus:h:0", "machine link 'modbus:h:0': the port is a whole number", true},
        {"", "modbus:h:", "the port after ':' is missing", true},
        {"", "modbus:fe80::1", "write an IPv6 address in brackets", true},
        {"", "tcp", "machine link 'tcp': expected embedded, modbus, modbus:HOST", true},
        {"", "modbusx", "expected embedded", true},
        {"ModbusPort=x\n", "modbus:h",
         "station.ini:4: [Station] ModbusPort must be a whole number from 1 to 65535, not 'x'",
         true},
        {"ModbusWartezeitMs=-1\n", "modbus:h", "ModbusWartezeitMs must be a whole number", true},
        {"ModbusZuordnung=../aussen.map\n", "modbus:h", "ModbusZuordnung '../aussen.map': ", true},
        {"ModbusZuordnung=fehlt.map\n", "modbus:h", "fehlt.map: the Modbus mapping cannot be read",
         true},
    };
    for (const Fall& f : faelle) {
        SCOPED_TRACE(f.station + " / " + f.wahl);
        Projekt p;
        p.Station(f.station);
        // The case with a mapping of its own names a file in this folder. It is laid down for all
        // cases, as the others take no notice of it.
        fs::create_directories(p.ordner / "Anlage");
        fs::copy(p.ordner / "modbus.map", p.ordner / "Anlage" / "eigene.map");
        sim::Runtime rt(p.ordner);
        if (f.abgelehnt) {
            EXPECT_TRUE(
                Enthaelt(KonfigFehler<wiring::ConfigError>([&] { OpenMachineLink(rt, f.wahl); }),
                         f.erwartet))
                << KonfigFehler<wiring::ConfigError>([&] { OpenMachineLink(rt, f.wahl); });
            continue;
        }
        auto link = OpenMachineLink(rt, f.wahl);
        EXPECT_TRUE(Enthaelt(link->Description(), f.erwartet)) << link->Description();
        if (Enthaelt(f.station, "eigene")) {
            // station.ini gives the path with a backslash, and it has to be found and shown as a
            // path of this system.
            EXPECT_TRUE(Enthaelt(link->Description(), "Anlage/eigene.map"));
        }
    }
    EXPECT_EQ(plc.Verbindungen(), 0);  // opening a link sends nothing
}

TEST(Anbindung, EineFehlerhafteZuordnungHaeltDieStationVorDemErstenSendenAn) {
    ModbusPlc plc;
    Projekt p;
    // A String(16) takes registers 0..15, so the second variable at 15 runs into its last one.
    p.Datei("modbus.map",
            "Ch-1.intern<.ocxname> = 1 holding 0 String(16)\n"
            "Ch-1.intern<.passwort> = 1 holding 15 Integer\n");
    sim::Runtime rt(p.ordner);
    // The mapping is checked while the link is opened, so the message with path and line comes
    // before a connection is made.
    EXPECT_TRUE(Enthaelt(KonfigFehler<wiring::ConfigError>([&] {
                             OpenMachineLink(rt, "modbus:127.0.0.1:" + std::to_string(plc.Port()));
                         }),
                         (p.ordner / "modbus.map").string() + ":2: 'Ch-1.intern<.passwort>'"));
    EXPECT_EQ(plc.Verbindungen(), 0);
}

TEST(Anbindung, EineZuordnungDieNichtZuLesenIstHaeltDieStationAn) {
    Projekt p;
    // Replaces the whole file, so only these two lines remain. The choice of Modbus comes from the
    // command line text instead.
    p.Datei("station.ini", "[Station]\nModbusZuordnung=fehlt.map\n");
    sim::Runtime rt(p.ordner);
    const std::string fehler =
        KonfigFehler<wiring::ConfigError>([&] { OpenMachineLink(rt, "modbus:127.0.0.1"); });
    EXPECT_TRUE(Enthaelt(fehler, (p.ordner / "fehlt.map").string() +
                                     ": the Modbus mapping cannot be read: File not found"))
        << fehler;
}

TEST(Anbindung, EingespeisteFehlerGeltenAuchAufDerSps) {
    ModbusPlc plc;
    Projekt p;
    sim::Runtime rt(p.ordner);
    auto link = OpenMachineLink(rt, "modbus:127.0.0.1:" + std::to_string(plc.Port()));
    // One variable of the PLC, one of the station's own image: rehearsed faults reach both.
    const std::string sps = "Ch1.K1_T_duese<.mK1_dueseaender>", eigen = "Ch-1.intern<.passwort>";
    // Goes past the rehearsed faults straight to the PLC, and is the first of the three requests
    // counted at the end.
    link->Set(sps, int16_t{4});
    for (const std::string& name : {sps, eigen}) {
        SCOPED_TRACE(name);
        // Faults are held by name and stay until Clear, and reading and writing each have their
        // own. The two numbers differ so that a mix-up of the two would show.
        rt.faults.FailRead(name, 13);
        rt.faults.FailWrite(name, 70);
        EXPECT_EQ(Versagen([&] { link->Server().Lesen(name); }).Nummer(), 13);
        EXPECT_EQ(Versagen([&] { link->Server().Schreiben(name, int16_t{5}); }).Nummer(), 70);
    }
    // The machine's own side knows nothing of rehearsed faults.
    EXPECT_EQ(link->Get(sps), Variant(int16_t{4}));
    EXPECT_EQ(link->Get(eigen), Variant(int16_t{4}));
    // A name that neither the PLC nor the station's image knows gives an empty result here, not an
    // error.
    EXPECT_EQ(link->Get("nicht.zugeordnet"), std::nullopt);
    rt.faults.Clear();
    // After Clear the same name reads again. With the Set and the Get before it this is the third
    // request to the PLC.
    EXPECT_EQ(link->Server().Lesen(sps), Variant(int16_t{4}));
    EXPECT_EQ(plc.Anfragen().size(), 3u);  // the refused calls never reached the PLC
}

TEST(Anbindung, DieSpurZeigtJedenLeseversuchUndJedesGelungeneSchreiben) {
    Projekt p;
    sim::Runtime rt(p.ordner);
    auto link = OpenMachineLink(rt);
    TracingServer spur(link->Server());
    std::vector<std::string> gesehen;
    spur.onRead = [&](const std::string& n) { gesehen.push_back("Read " + n); };
    spur.onWrite = [&](const std::string& n, const Variant& v) {
        gesehen.push_back("Write " + n + " " + sim::FormatValue(v));
    };
    // Only b fails; a shows the order of entries when all goes well.
    rt.faults.FailRead("b", 5);
    rt.faults.FailWrite("b", 5);
    spur.Schreiben("a", int16_t{1});
    EXPECT_EQ(spur.Lesen("a"), Variant(int16_t{1}));
    EXPECT_THROW(spur.Lesen("b"), Fehler);
    EXPECT_THROW(spur.Schreiben("b", int16_t{2}), Fehler);
    // The failed read of b is in the trace because reads are noted when tried. The failed write of
    // b is missing, since writes are noted only once they have succeeded.
    EXPECT_EQ(gesehen, (std::vector<std::string>{"Write a 1", "Read a", "Read b"}));
}

TEST(Anbindung, DerZustandDerVerbindungFolgtDerSpsUndIhrerPruefung) {
    Projekt p;
    auto plc = std::make_unique<ModbusPlc>();
    const int port = plc->Port();
    // Without a wait after a failure, a probe may connect at once. The interval of 7 differs
    // enough from a chance value to show that the setting is read.
    p.Station("ModbusWartezeitMs=0\nVerbindungspruefung=7\n");
    sim::Runtime rt(p.ordner);
    auto link = OpenMachineLink(rt, "modbus:127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(link->probeInterval, 7s);
    wiring::LinkWatch& watch = link->Link();
    std::vector<wiring::LinkState> gemeldet;
    // The observer is told of changes only, so the length of this list counts how often the link
    // was lost or came back.
    watch.Observe([&](const wiring::LinkState& z) { gemeldet.push_back(z); });
    VariablenServer& server = link->Server();
    const std::string feld = DuesenFeld("K1"), flag = DuesenAender("K1");
    const auto t0 = std::chrono::local_days{std::chrono::year{2024} / 5 / 17} + 9h + 30min + 55s;
    // A set clock lets the time of the loss be compared exactly.
    rt.clock.Set(t0);

    EXPECT_TRUE(watch.Probe());  // connected: nothing is sent
    EXPECT_EQ(plc->Verbindungen(), 0);
    // Reads the flag while the link is good, so that later only the nozzle array counts as
    // unknown.
    server.Lesen(flag);
    plc->Stoeren({Stoerung::Schliessen, 0, {}});  // a broken answer: 57
    EXPECT_EQ(Versagen([&] { server.Lesen(feld); }).Nummer(), errors::kDeviceIo);
    ASSERT_EQ(gemeldet.size(), 1u);
    EXPECT_FALSE(gemeldet[0].connected);
    EXPECT_EQ(gemeldet[0].since, t0);
    EXPECT_EQ(gemeldet[0].number, errors::kDeviceIo);
    // The array's read is the one that broke off, so the panel no longer knows its value, while
    // the flag read just before is still good.
    EXPECT_TRUE(watch.ValueUnknown(feld));
    EXPECT_FALSE(watch.ValueUnknown(flag));
    // The station's own variables are in its image and never lose the link.
    EXPECT_EQ(server.Lesen(VarPasswort), Variant(int16_t{4}));
    EXPECT_FALSE(watch.State().connected);

    // The PLC is switched off: every call fails, the link stays lost since its first failure.
    plc.reset();
    // Five seconds later, so that a time of loss set anew by the second failure would show.
    rt.clock.Set(t0 + 5s);
    EXPECT_EQ(Versagen([&] { server.Schreiben(flag, int16_t{1}); }).Nummer(),
              errors::kDeviceUnavailable);
    EXPECT_FALSE(watch.Probe());
    // Time and number stay those of the first failure, although the later calls fail with
    // kDeviceUnavailable, and the observer hears nothing new.
    EXPECT_EQ(watch.State().since, t0);
    EXPECT_EQ(watch.State().number, errors::kDeviceIo);
    EXPECT_EQ(gemeldet.size(), 1u);

    // Switched on again: the probe reads the variable that was lost last, once, and the link
    // is back; the values stay unknown until they are read.
    plc = std::make_unique<ModbusPlc>(port);
    EXPECT_TRUE(watch.Probe());
    // The request is for the flag at 208, whose write failed last, and not for the array at 100.
    // One small read is enough to know that the PLC answers.
    EXPECT_EQ(plc->Anfragen(), (std::vector<Anfrage>{{1, 3, 208, 1}}));
    ASSERT_EQ(gemeldet.size(), 2u);
    EXPECT_TRUE(gemeldet[1].connected);
    EXPECT_TRUE(watch.ValueUnknown(feld));
    // Only a good read of the array itself makes its value known again; the probe read another
    // variable.
    server.Lesen(feld);
    EXPECT_FALSE(watch.ValueUnknown(feld));

    // A PLC that answers with an exception is there; a rehearsed 68 loses the link as a real one.
    plc->Stoeren({Stoerung::Ausnahme, 2, {}});
    // An exception proves that the PLC is there and answering, so the call fails and the link
    // still counts as connected.
    EXPECT_EQ(Versagen([&] { server.Lesen(flag); }).Nummer(), errors::kException + 2);
    EXPECT_TRUE(watch.State().connected);
    rt.faults.FailRead(flag, errors::kDeviceUnavailable);
    EXPECT_THROW(server.Lesen(flag), Fehler);
    EXPECT_FALSE(watch.State().connected);
    // The probe reads through the same faults as the panel, so it fails for as long as the
    // rehearsed one is in place.
    EXPECT_FALSE(watch.Probe());
    rt.faults.Clear();
    EXPECT_TRUE(watch.Probe());
    // Lost, back, lost again by the rehearsed fault and back after Clear: four reports.
    EXPECT_EQ(gemeldet.size(), 4u);
}

TEST(Anbindung, EinFalscherWertDerVerbindungspruefungHaeltDieStationAn) {
    // The values are one below the range, no number, and one above the range. No link is chosen
    // here, so the setting is checked for the embedded one as well.
    for (const char* wert : {"0", "x", "3601"}) {
        Projekt p;
        p.Station(std::string("Verbindungspruefung=") + wert + "\n");
        sim::Runtime rt(p.ordner);
        EXPECT_TRUE(Enthaelt(KonfigFehler<wiring::ConfigError>([&] { OpenMachineLink(rt); }),
                             "Verbindungspruefung must be a whole number from 1 to 3600"))
            << wert;
    }
}

// ---------------------------------------------------------------------------------------------
// The panel on a PLC

// A panel on a copy of the demo project, linked to a loopback PLC that holds the demo machine.
struct PanelAnDerSps {
    // The order is fixed by what each step needs: the PLC gives the port, station.ini has to hold
    // it before the Station is built, and the PLC has to be filled before a panel can read from
    // it.
    PanelAnDerSps() : plc(std::make_unique<ModbusPlc>()) {
        p.Station("Maschinenanbindung=modbus\nModbusHost=127.0.0.1\nModbusPort=" +
                  std::to_string(plc->Port()) + "\nModbusWartezeitMs=0\n");
        station = std::make_unique<wiring::Station>(wiring::StationOptions{p.ordner});
        rt = &station->Runtime();
        rt->errorsToStderr = false;
        // Collects the reports, so that a test can demand that there are none or look for a
        // certain one.
        rt->onReport = [this](double n, const std::string& b, const std::string&,
                              const std::string& proz, bool) {
            berichte.push_back({n, b, proz});
        };
        link = &station->Machine();
        Einspeisen();
        panel = std::make_unique<Tessaro>(station->Process(), rt->container);
    }
    // The PLC comes up holding what machine.vars holds.
    void Einspeisen() {
        // Set sends a mapped variable to the PLC and puts any other into the station's own image,
        // so one loop fills both.
        for (const auto& [name, wert] : DemoVariablen()) link->Set(name, wert);
    }
    // element counts from 0 and takes two registers, the high word first: element 3 lies in 106
    // and 107, where 0x4148 and 0 make 12.5. The words are joined as bits and not converted, so a
    // NaN keeps its pattern.
    float Duese(int unit, int element) {
        auto r = plc->Register(unit, 100 + 2 * element, 2);
        return std::bit_cast<float>(static_cast<uint32_t>(r[0]) << 16 | r[1]);
    }

    struct Bericht {
        double nummer;
        std::string beschreibung, prozedur;
    };
    // Members are destroyed in reverse order: the panel goes before the station it works on, the
    // station before its folder, and the PLC last. rt and link point into the station and own
    // nothing.
    std::unique_ptr<ModbusPlc> plc;
    Projekt p;
    std::unique_ptr<wiring::Station> station;
    sim::Runtime* rt = nullptr;
    MachineLink* link = nullptr;
    std::unique_ptr<Tessaro> panel;
    std::vector<Bericht> berichte;
};

TEST(PanelAnDerSpsTest, TasteZehnSchreibtDieAchtWerteInNeunAnfragenAnDieSps) {
    PanelAnDerSps s;
    Tessaro& t = *s.panel;
    t.UserControl_Initialize();
    t.UserControl_Show();
    // Field 63 shows element 3 of the array, as the fields of this track start at 60. The 31 comes
    // from the demo values and shows that the panel did read the PLC.
    EXPECT_EQ(t.SollwertBahn1(63).Zustand().Value, Variant(31.0f));
    t.SollwertBahn1(63).Klicken(1);
    t.Eingabemaske.Tippen("12.5");
    t.Eingabemaske.Eingeben();
    // Drops the requests of filling and of showing the panel, so that the list holds only what key
    // 10 causes.
    s.plc->AnfragenVergessen();
    t.Fußzeile.Druecken(10);

    // The nozzle array read once, the eight writes in their fixed order, each one request; the
    // footer's release reads the machine count from the station's own image.
    EXPECT_EQ(s.plc->Anfragen(), (std::vector<Anfrage>{{1, 3, 100, 100},
                                                       {1, 16, 200, 2},
                                                       {1, 16, 202, 2},
                                                       {1, 16, 100, 100},
                                                       {1, 16, 204, 1},
                                                       {1, 16, 205, 1},
                                                       {1, 16, 206, 1},
                                                       {1, 16, 207, 1},
                                                       {1, 16, 208, 1}}));
    EXPECT_EQ(s.Duese(1, 3), 12.5f);
    EXPECT_EQ(s.Duese(1, 14), 0.0f);
    EXPECT_EQ(s.Duese(1, 30), 900.0f);  // not the panel's: written back as read
    EXPECT_EQ(s.Duese(1, 49), 777.0f);
    // The five Integer at 204..208 in one look; the 1 at the end is the flag.
    EXPECT_EQ(s.plc->Register(1, 204, 5), (std::vector<uint16_t>{60, 30, 100, 9, 1}));
    EXPECT_EQ(s.link->Get("Ch-1.intern<.ocxname>"), Variant("Q42_Tessaro"));
    // Any report fails the test, and its procedure and text say where it came from.
    for (const auto& b : s.berichte) ADD_FAILURE() << b.prozedur << ": " << b.beschreibung;
}

TEST(PanelAnDerSpsTest, TasteZehnSchreibtKeineWerteEinerFremdenEinheitZurueck) {
    PanelAnDerSps s;
    Tessaro& t = *s.panel;
    t.UserControl_Initialize();
    t.UserControl_Show();
    t.SollwertBahn1(63).Klicken(1);
    t.Eingabemaske.Tippen("12.5");
    t.Eingabemaske.Eingeben();
    s.plc->AnfragenVergessen();
    // A gateway mixes up its units: the nozzle array's read comes back as unit 2's.
    s.plc->Stoeren(Verbogen([](std::string& a) { a[6] = 2; }));
    t.Fußzeile.Druecken(10);

    // The array is not written back; the other writes go as ever.
    EXPECT_EQ(s.plc->Anfragen(), (std::vector<Anfrage>{{1, 3, 100, 100},
                                                       {1, 16, 200, 2},
                                                       {1, 16, 202, 2},
                                                       {1, 16, 204, 1},
                                                       {1, 16, 205, 1},
                                                       {1, 16, 206, 1},
                                                       {1, 16, 207, 1},
                                                       {1, 16, 208, 1}}));
    // The edit did not reach the PLC either, because it travels only with the whole array.
    EXPECT_EQ(s.Duese(1, 3), 31.0f);
    ASSERT_FALSE(s.berichte.empty());
    EXPECT_EQ(s.berichte[0].nummer, errors::kDeviceIo);
    EXPECT_TRUE(Enthaelt(s.berichte[0].beschreibung, "(the answer came from unit 2, not unit 1)"))
        << s.berichte[0].beschreibung;
}

// A PLC's registers may hold any bit pattern: a not-a-number and an infinity in two nozzles.
// The panel shows them, and key 10 after an edit of another nozzle writes them back as read;
// the change record takes them as values like any other and records only the edit.
TEST(PanelAnDerSpsTest, NichtEndlicheWerteDerSpsGehenUnveraendertZurueckUndInsProtokoll) {
    PanelAnDerSps s;
    // The registers are set past the link, as raw words. Nozzles are numbered from 1 and elements
    // from 0, so nozzle 15 is element 14.
    s.plc->RegisterSetzen(1, 100 + 2 * 14, {0x7FC0, 0});  // nozzle 15: NaN
    s.plc->RegisterSetzen(1, 100 + 2 * 20, {0x7F80, 0});  // nozzle 21: +Inf
    // Element 49, not the panel's: raw words that read as a signalling NaN, kept bit for bit.
    s.plc->RegisterSetzen(1, 100 + 2 * 49, {0x7F80, 0x0001});
    Tessaro& t = *s.panel;
    t.UserControl_Initialize();
    t.UserControl_Show();
    // Field 74 is element 14 and field 80 element 20, by the same offset of 60.
    EXPECT_TRUE(std::isnan(CDbl(t.SollwertBahn1(74).Zustand().Value)));
    EXPECT_EQ(CDbl(t.SollwertBahn1(80).Zustand().Value), HUGE_VAL);
    t.SollwertBahn1(63).Klicken(1);
    t.Eingabemaske.Tippen("12.5");
    ASSERT_TRUE(t.Eingabemaske.Eingeben());
    ASSERT_TRUE(t.Fußzeile.Druecken(10));
    EXPECT_EQ(s.Duese(1, 3), 12.5f);
    // Compared as words, since any two NaN look alike as numbers. Handling the value as a number
    // could set its quiet bit and turn 0x7F80 into 0x7FC0.
    EXPECT_EQ(s.plc->Register(1, 100 + 2 * 49, 2), (std::vector<uint16_t>{0x7F80, 0x0001}));
    EXPECT_TRUE(std::isnan(s.Duese(1, 14)));
    EXPECT_EQ(s.Duese(1, 20), HUGE_VALF);
    for (const auto& b : s.berichte) ADD_FAILURE() << b.prozedur << ": " << b.beschreibung;

    std::vector<std::string> eintraege;
    for (const changes::Change& c : wiring::ReadRecord(wiring::ChangeRecordOf(*s.rt), {}))
        eintraege.push_back(c.kind + " " + c.element + " " + c.before + " -> " + c.after + " " +
                            c.outcome);
    // Only the edit and the key's action are recorded. A plain comparison would find a NaN
    // different from itself and record a change of nozzle 15 as well.
    EXPECT_EQ(eintraege, (std::vector<std::string>{"value track 1 nozzle 4 31! -> 12.5 written",
                                                   "action   -> 1 written"}));

    // An edit of the nozzle that held no number is recorded from what it held.
    t.SollwertBahn1(74).Klicken(1);
    t.Eingabemaske.Tippen("7");
    ASSERT_TRUE(t.Eingabemaske.Eingeben());
    ASSERT_TRUE(t.Fußzeile.Druecken(10));
    EXPECT_EQ(s.Duese(1, 14), 7.0f);
    const std::vector<changes::Change> danach =
        wiring::ReadRecord(wiring::ChangeRecordOf(*s.rt), {});
    // Each press of key 10 left a value and an action, so the second edit is at index 2.
    ASSERT_EQ(danach.size(), 4u);
    EXPECT_EQ(danach[2].element, "track 1 nozzle 15");
    EXPECT_EQ(danach[2].before, "NaN!");
    EXPECT_EQ(danach[2].after, "7");
}

TEST(PanelAnDerSpsTest, OhneSpsMeldetJederSchrittUndDieVerbindungKommtVonSelbstZurueck) {
    PanelAnDerSps s;
    Tessaro& t = *s.panel;
    t.UserControl_Initialize();
    t.UserControl_Show();
    ASSERT_TRUE(s.berichte.empty());
    const int port = s.plc->Port();
    // The PLC goes after the panel has read its values, so the panel has something to write.
    s.plc.reset();

    t.WerteSchreiben();
    // Every write was tried and reported with what to check; the panel went on to the end.
    std::string ohneVerbindung;
    for (const auto& b : s.berichte)
        if (b.nummer == errors::kDeviceUnavailable) ohneVerbindung += b.beschreibung + "\n";
    for (const char* name : {"dueseabst_10>", "dueseabst_11>", "dueseoffset_20>", "dueseanzahl_30>",
                             "dueseoffset_21>", "dueseanzahl_31>"})
        EXPECT_TRUE(Enthaelt(ohneVerbindung, std::string("writing 'Ch1.K1_T_duese<.mK1_") + name))
            << name << "\n"
            << ohneVerbindung;
    EXPECT_TRUE(
        Enthaelt(ohneVerbindung, "cannot connect to the PLC at 127.0.0.1:" + std::to_string(port)));

    s.plc = std::make_unique<ModbusPlc>(port);
    // The new PLC knows nothing of the old one's registers and has to be filled again before it is
    // read.
    s.Einspeisen();
    s.berichte.clear();
    t.WerteLesen();
    // The first report is looked at only if the check fails, and then there is one.
    EXPECT_TRUE(s.berichte.empty()) << s.berichte.front().beschreibung;
    EXPECT_EQ(t.SollwertBahn2(100).Zustand().Value, Variant(14.0f));
}

TEST(PanelAnDerSpsTest, OhneSpsBleibtDieStationAufIhremBildschirmUndNurDieWerteSindUnbekannt) {
    PanelAnDerSps s;
    // Set before the panel starts, because the panel takes its layout from this variable while it
    // is set up.
    s.link->Set(VarAufloesung, int16_t{800});  // the station's own: into machine.vars
    const int port = s.plc->Port();
    // Unlike the test before, the PLC is gone before the panel's first step, so not one machine
    // value was ever read by it.
    s.plc.reset();
    Tessaro& t = *s.panel;
    t.UserControl_Initialize();
    t.UserControl_Show();

    // Laid out for its screen, with its designation and access level.
    EXPECT_EQ(s.station->Process().Aufloesung, 800);
    EXPECT_EQ(t.MaschinenBez, "K1");
    EXPECT_EQ(t.PasswortStufe, 4);
    wiring::LinkWatch& watch = s.link->Link();
    EXPECT_FALSE(watch.State().connected);
    EXPECT_TRUE(watch.ValueUnknown(DuesenFeld("K1")));
    EXPECT_TRUE(watch.ValueUnknown(Abstand("K1", 10)));
    EXPECT_FALSE(watch.ValueUnknown(VarAufloesung));
    // What failed was the machine's values only (and the elements of the array not read).
    ASSERT_FALSE(s.berichte.empty());
    for (const auto& b : s.berichte) {
        // With the array unread there are no elements to take, which gives type mismatches. They
        // are accepted from WerteLesen only; from elsewhere they would be an error of another
        // kind.
        if (b.nummer == FehlerNr::Typenkonflikt) {
            EXPECT_EQ(b.prozedur, "WerteLesen");
            continue;
        }
        EXPECT_EQ(b.nummer, errors::kDeviceUnavailable) << b.beschreibung;
        EXPECT_TRUE(Enthaelt(b.beschreibung, "'Ch1.K1_T_duese<")) << b.beschreibung;
    }

    s.plc = std::make_unique<ModbusPlc>(port);
    s.Einspeisen();
    // The probe brings the link back, but the panel still has to read its values again.
    EXPECT_TRUE(watch.Probe());
    t.WerteLesen();
    EXPECT_FALSE(watch.ValueUnknown(DuesenFeld("K1")));
    EXPECT_EQ(t.SollwertBahn1(63).Zustand().Value, Variant(31.0f));
}

}  // namespace
