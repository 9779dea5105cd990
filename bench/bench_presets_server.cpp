// The preset store on a PostgreSQL server the benchmark starts itself: creating and showing the
// panel with K1's 350 rows among 35,000 beside its floor (one prepared select of those rows on
// an open connection), and IniSchreiben of the 350 rows beside its floor (a plain transaction of
// the same 350 updates, pipelined), with the station's change record off. Skips with a line
// when the server's programs are missing.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/EigenerOrdner.h"
#include "../tests/EigenerServer.h"
#include "Presettabelle.h"
#include "Zeiten.h"
#include "panel/Tessaro.h"
#include "paramfiles/Prozess.h"
#include "tessaro/postgres/Postgres.h"
#include "tessaro/wiring/Station.h"

using namespace tessaro;
using tessaro::test::EigenerServer;

namespace {

constexpr int kZeilen = bench::kZeilenJeMaschine;

[[noreturn]] void Abbruch(const std::string& was, PGconn* c) {
    std::fprintf(stderr, "bench: %s: %s\n", was.c_str(), c ? PQerrorMessage(c) : "");
    std::exit(1);
}

PGconn* Verbinden(const std::string& uri) {
    PGconn* c = PQconnectdb(uri.c_str());
    if (PQstatus(c) != CONNECTION_OK) Abbruch("connecting to " + uri, c);
    return c;
}

void Sql(PGconn* c, const std::string& sql) {
    PGresult* r = PQexec(c, sql.c_str());
    const ExecStatusType s = PQresultStatus(r);
    PQclear(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) Abbruch(sql, c);
}

std::string CopyText(const std::string& text) {
    std::string t;
    for (char ch : text) {
        if (ch == '\\' || ch == '\t' || ch == '\n') t += '\\';
        t += ch == '\t' ? 't' : ch == '\n' ? 'n' : ch;
    }
    return t;
}

// A database of the server holding the 350 rows of each of maschinen machines, made as
// 'tessaro-presets init' makes it (so with its machine index) and filled in one copy.
std::string Datenbank(const EigenerServer& server, const std::string& name, int maschinen) {
    PGconn* verwaltung = Verbinden(server.Uri("postgres"));
    Sql(verwaltung, "CREATE DATABASE " + name);
    PQfinish(verwaltung);
    const std::string uri = server.Uri(name);
    postgres::PresetServer::Create(uri);
    PGconn* c = Verbinden(uri);
    PGresult* kopie = PQexec(c,
                             "COPY preset_defs (machine_type, var_name, offset_or_bitno, abs_min, "
                             "abs_max, min, max, pass) FROM STDIN");
    if (PQresultStatus(kopie) != PGRES_COPY_IN) Abbruch("filling " + name, c);
    PQclear(kopie);
    std::string daten;
    for (int m = 0; m < maschinen; ++m) {
        const std::string maschine = bench::MaschineAn(m, maschinen);
        bench::MaschinenZeilen(
            maschine, [&](const std::string& var, int element, double min, double max, int pass) {
                daten += CopyText(maschine) + '\t' + CopyText(var) + '\t' +
                         std::to_string(element) + "\t0\t999\t" + std::to_string(min) + '\t' +
                         std::to_string(max) + '\t' + std::to_string(pass) + '\n';
            });
    }
    if (PQputCopyData(c, daten.data(), static_cast<int>(daten.size())) != 1 ||
        PQputCopyEnd(c, nullptr) != 1)
        Abbruch("filling " + name, c);
    PGresult* r = PQgetResult(c);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) Abbruch("filling " + name, c);
    PQclear(r);
    while ((r = PQgetResult(c))) PQclear(r);
    Sql(c, "ANALYZE preset_defs");
    PQfinish(c);
    return uri;
}

struct Umgebung {
    EigenerServer server;
    std::string gross, klein;
    test::EigenerOrdner projekt{"tessaro-bench-server"};
    Umgebung() {
        if (!server.Vorhanden()) return;
        gross = Datenbank(server, "gross", 100);
        klein = Datenbank(server, "klein", 1);
        projekt.DemoKopieren(projekt.pfad);
        std::filesystem::remove(projekt.pfad / "Q42_Tessaro" / "Q42_Tessaro.mdb");
        // The change record keeps each changed limit in a file of its own, synced to disk: a
        // cost beside the store's, which the floors do not have.
        std::ofstream(projekt.pfad / "station.ini", std::ios::app) << "Aenderungsprotokoll=aus\n";
    }
};

Umgebung* gUmgebung = nullptr;

struct Station {
    explicit Station(const std::string& uri)
        : station(wiring::StationOptions(gUmgebung->projekt.pfad, "Q42_Tessaro", "", uri)) {
        rt.errorsToStderr = false;
    }
    wiring::Station station;
    sim::Runtime& rt = station.Runtime();
    Prozess& p = station.Process();
};

void Zeigen(Station& s) {
    Tessaro t(s.p, s.rt.container);
    t.UserControl_Initialize();
    t.UserControl_Show();
    benchmark::DoNotOptimize(t.Fußzeile.TasteZustand(11).Frei);
}

// Each write below leaves the old versions of its 350 rows behind. Between a station's writes
// the server's autovacuum takes them away; a benchmark writing hundreds of times a second would
// measure a table and indexes growing with every write instead, so after each write the table
// is vacuumed, outside the time measured.
void Aufraeumen(benchmark::State& state, PGconn& c) {
    state.PauseTiming();
    Sql(&c, "VACUUM preset_defs");
    state.ResumeTiming();
}

void BM_ServerErzeugenUndZeigen35000(benchmark::State& state) {
    Station s(gUmgebung->gross);
    Zeigen(s);  // the process's connection is opened by the first show, and kept
    for (auto _ : state) Zeigen(s);
    if (s.p.PresetAnzahl != kZeilen) state.SkipWithError("the rows were not read");
    if (s.p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
}
BENCHMARK(BM_ServerErzeugenUndZeigen35000)->Unit(benchmark::kMicrosecond);

// The floor of showing: one prepared select of the machine's 350 rows on an open connection,
// every value looked at.
void Waehlen350(benchmark::State& state, std::chrono::microseconds arbeit) {
    PGconn* c = Verbinden(gUmgebung->gross);
    PGresult* p = PQprepare(
        c, "waehlen", "SELECT * FROM preset_defs WHERE machine_type = $1 ORDER BY id", 1, nullptr);
    if (PQresultStatus(p) != PGRES_COMMAND_OK) Abbruch("preparing the select", c);
    PQclear(p);
    const char* maschine = "K1";
    int zeilen = 0;
    for (auto _ : state) {
        if (arbeit.count()) {
            state.PauseTiming();
            const auto ende = std::chrono::steady_clock::now() + arbeit;
            while (std::chrono::steady_clock::now() < ende) benchmark::ClobberMemory();
            state.ResumeTiming();
        }
        PGresult* r = PQexecPrepared(c, "waehlen", 1, &maschine, nullptr, nullptr, 0);
        zeilen = PQntuples(r);
        size_t summe = 0;
        for (int i = 0; i < zeilen; ++i)
            for (int f = 0; f < PQnfields(r); ++f)
                summe += static_cast<size_t>(PQgetlength(r, i, f)) +
                         static_cast<unsigned char>(*PQgetvalue(r, i, f));
        benchmark::DoNotOptimize(summe);
        PQclear(r);
    }
    PQfinish(c);
    if (zeilen != kZeilen) state.SkipWithError("the rows were not read");
}

void BM_ServerWaehlen350(benchmark::State& state) {
    Waehlen350(state, {});
}
BENCHMARK(BM_ServerWaehlen350)->Unit(benchmark::kMicrosecond);

// The same select with the client busy for 0.7 ms before each, outside the time measured, as
// the panel is with its own work between its selects: the server process, left waiting that
// long, answers more slowly than one asked again at once. Not a floor; it shows how much of a
// show's time is the server's wake-up, which no client can save.
void BM_ServerWaehlen350NachArbeit(benchmark::State& state) {
    Waehlen350(state, std::chrono::microseconds(700));
}
BENCHMARK(BM_ServerWaehlen350NachArbeit)->Unit(benchmark::kMicrosecond);

// Each write changes Max of every row (up and down in turn), so all 350 are saved each time.
void BM_ServerIniSchreiben(benchmark::State& state) {
    Station s(gUmgebung->klein);
    Tessaro t(s.p, s.rt.container);
    t.UserControl_Initialize();
    t.IniLesen();
    PGconn* sauber = Verbinden(gUmgebung->klein);
    double schritt = 0.5;
    for (auto _ : state) {
        for (PresetDef& d : s.p.PresetTabelle) d.Max += schritt;
        for (PresetDef& d : t.PresetDefs) d.Max += schritt;
        schritt = -schritt;
        t.IniSchreiben();
        Aufraeumen(state, *sauber);
    }
    if (s.p.PresetAnzahl != kZeilen) state.SkipWithError("the table was not read");
    if (s.p.Meldung.FehlerAnzahl) state.SkipWithError("the panel reported failures");
    PQfinish(sauber);
    // The server holds what the last write gave every row.
    PGconn* c = Verbinden(gUmgebung->klein);
    PGresult* r = PQexec(c, "SELECT sum(max) FROM preset_defs");
    double erwartet = 0;
    for (const PresetDef& d : s.p.PresetTabelle) erwartet += d.Max;
    if (std::abs(std::stod(PQgetvalue(r, 0, 0)) - erwartet) > 1e-6)
        state.SkipWithError("the rows were not saved");
    PQclear(r);
    PQfinish(c);
}
BENCHMARK(BM_ServerIniSchreiben)->Unit(benchmark::kMillisecond);

// The floor of the write: on an open connection, BEGIN, 350 prepared updates of the six columns
// by id and COMMIT, sent in one pipeline and their results read back.
void BM_ServerNurUpdates(benchmark::State& state) {
    PGconn* c = Verbinden(gUmgebung->klein);
    const ::Oid typen[] = {701, 701, 20, 701, 701, 20, 20};
    PGresult* p = PQprepare(c, "schreiben",
                            "UPDATE preset_defs SET abs_max = $1, abs_min = $2, offset_or_bitno = "
                            "$3, max = $4, min = $5, pass = $6 WHERE id = $7",
                            7, typen);
    if (PQresultStatus(p) != PGRES_COMMAND_OK) Abbruch("preparing the update", c);
    PQclear(p);
    PGresult* z = PQexec(c, "SELECT id, offset_or_bitno, min, max, pass FROM preset_defs");
    struct Zeile {
        std::string id, element, min, max, pass;
    };
    std::vector<Zeile> zeilen;
    for (int i = 0; i < PQntuples(z); ++i)
        zeilen.push_back({PQgetvalue(z, i, 0), PQgetvalue(z, i, 1), PQgetvalue(z, i, 2),
                          PQgetvalue(z, i, 3), PQgetvalue(z, i, 4)});
    PQclear(z);
    PGconn* sauber = Verbinden(gUmgebung->klein);
    if (PQenterPipelineMode(c) != 1) Abbruch("entering pipeline mode", c);
    bool gut = true;
    int runde = 0;
    for (auto _ : state) {
        const std::string max = std::to_string(500 + runde++ % 2);
        PQsendQueryParams(c, "BEGIN", 0, nullptr, nullptr, nullptr, nullptr, 0);
        for (const Zeile& zeile : zeilen) {
            const char* werte[] = {"999",
                                   "0",
                                   zeile.element.c_str(),
                                   max.c_str(),
                                   zeile.min.c_str(),
                                   zeile.pass.c_str(),
                                   zeile.id.c_str()};
            PQsendQueryPrepared(c, "schreiben", 7, werte, nullptr, nullptr, 0);
        }
        PQsendQueryParams(c, "COMMIT", 0, nullptr, nullptr, nullptr, nullptr, 0);
        PQpipelineSync(c);
        for (size_t k = 0; k < zeilen.size() + 2; ++k) {
            PGresult* r = PQgetResult(c);
            gut = gut && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            PQgetResult(c);  // the end of that statement's results
        }
        PGresult* sync = PQgetResult(c);
        gut = gut && PQresultStatus(sync) == PGRES_PIPELINE_SYNC;
        PQclear(sync);
        Aufraeumen(state, *sauber);
    }
    PQexitPipelineMode(c);
    PQfinish(sauber);
    PQfinish(c);
    if (!gut || zeilen.size() != kZeilen) state.SkipWithError("the updates failed");
}
BENCHMARK(BM_ServerNurUpdates)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Umgebung umgebung;
    if (!umgebung.server.Vorhanden()) {
        std::printf("skipped: no PostgreSQL server: %s\n", umgebung.server.grund.c_str());
        return 0;
    }
    gUmgebung = &umgebung;
    bench::Zeiten zeit;
    benchmark::RunSpecifiedBenchmarks(&zeit);
    const double zeigen = zeit["BM_ServerErzeugenUndZeigen35000"],
                 waehlen = zeit["BM_ServerWaehlen350"];
    if (zeigen > 0 && waehlen > 0)
        std::printf(
            "create + show among 35,000 rows on the server: %.1f us, floor (one prepared select "
            "of the 350 rows): %.1f us, ratio %.2f (target: at most 2)\n",
            zeigen, waehlen, zeigen / waehlen);
    const double nachArbeit = zeit["BM_ServerWaehlen350NachArbeit"];
    if (nachArbeit > 0 && waehlen > 0)
        std::printf(
            "the same select after 0.7 ms of the client's own work: %.1f us, %.2f times the "
            "floor\n",
            nachArbeit, nachArbeit / waehlen);
    const double schreiben = zeit["BM_ServerIniSchreiben"], updates = zeit["BM_ServerNurUpdates"];
    if (schreiben > 0 && updates > 0)
        std::printf(
            "IniSchreiben of 350 rows on the server: %.3f ms, floor (350 updates in one "
            "pipelined transaction): %.3f ms, ratio %.2f (target: at most 1.5)\n",
            schreiben, updates, schreiben / updates);
    benchmark::Shutdown();
    return 0;
}
