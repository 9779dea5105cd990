// Many stations on one preset server: 50 consoles, each a station of its own, make 20 limits
// edits each on rows that overlap between stations. Every edit must be stored or refused with
// the other-station report, never lost and never half-applied, and at the end each row holds
// the last edit reported stored. Prints the p50 and p99 of a write and the refusals; exits 1
// when an edit was lost, half-applied or failed otherwise.
//   bench_stations [STATIONS [EDITS]]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "../tests/EigenerOrdner.h"
#include "../tests/EigenerServer.h"
#include "../tests/LaufendeKonsole.h"
#include "tessaro/postgres/Postgres.h"
#include "tessaro/sqlite/Sqlite.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tessaro::test::EigenerServer;

namespace {

constexpr int kRows = 6;  // inputs 60 to 65, shared by every station
constexpr const char* kDuese = "Ch1.K1_T_duese<.mK1_duese>";

// The limits of edit u: Max tells u, Min and the level follow from it, so a row that holds a
// Min or a level of another edit than its Max was half-applied.
double MaxOf(int u) {
    return 100 + u * 0.5;
}
int MinOf(int u) {
    return u % 90;
}
int LevelOf(int u) {
    return 1 + u % 5;
}

struct Edit {
    int station, row, u;
    bool stored = false;
    Clock::time_point done;
};

tessaro::postgres::Value Converted(const tessaro::sqlite::Value& v) {
    return std::visit([](const auto& x) -> tessaro::postgres::Value { return x; }, v);
}

}  // namespace

int main(int argc, char** argv) {
    const int stations = argc > 1 ? std::stoi(argv[1]) : 50;
    const int edits = argc > 2 ? std::stoi(argv[2]) : 20;
    EigenerServer server;
    if (!server.Vorhanden()) {
        std::printf("skipped: no PostgreSQL server: %s\n", server.grund.c_str());
        return 0;
    }
    const std::string uri = server.Uri();
    {
        tessaro::postgres::PresetServer::Create(uri);
        tessaro::sqlite::PresetFile demo(std::string(TESSARO_DEMO_DIR) +
                                         "/Q42_Tessaro/Q42_Tessaro.mdb");
        std::vector<std::string> columns;
        for (const auto& c : demo.Columns())
            if (c.name != "id") columns.push_back(c.name);
        std::vector<std::vector<tessaro::postgres::Value>> rows;
        for (const auto& r : demo.Rows()) {
            std::vector<tessaro::postgres::Value> values;
            for (size_t i = 0; i < demo.Columns().size(); ++i)
                if (demo.Columns()[i].name != "id") values.push_back(Converted(r.values[i]));
            rows.push_back(std::move(values));
        }
        tessaro::postgres::PresetServer(uri).Insert(columns, rows);
    }

    // The stations keep their change record on the server too, each its own chain (its own
    // Titel), all with the plant's one key, as a plant sets them up.
    std::string plantKey;
    std::random_device random;
    for (int i = 0; i < 32; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(random() & 0xff));
        plantKey += hex;
    }
    tessaro::test::EigenerOrdner folder{"tessaro-stations"};
    std::vector<std::unique_ptr<tessaro::test::LaufendeKonsole>> consoles;
    for (int s = 0; s < stations; ++s) {
        const fs::path p = folder.pfad / ("s" + std::to_string(s));
        folder.DemoKopieren(p);
        fs::remove(p / "Q42_Tessaro" / "Q42_Tessaro.mdb");
        std::ofstream(p / "station.ini") << "[Station]\nVorgabedatenbank=" << uri
                                         << "\nTitel=Station " << s << "\n";
        std::ofstream(p / "changes.key") << plantKey << "\n";
        fs::permissions(p / "changes.key", fs::perms::owner_read | fs::perms::owner_write);
        consoles.push_back(std::make_unique<tessaro::test::LaufendeKonsole>(
            TESSARO_CONSOLE, p, folder.pfad / ("s" + std::to_string(s) + ".out")));
    }

    std::mutex lock;
    std::vector<Edit> all;
    std::vector<double> writeMs;
    int otherFailures = 0;
    std::vector<std::thread> threads;
    for (int s = 0; s < stations; ++s)
        threads.emplace_back([&, s] {
            auto& console = *consoles[s];
            console.Befehle("var set Ch-1.intern<.passwort> 5\ncreate\nshow\nkey 4\n");
            for (int e = 0; e < edits; ++e) {
                Edit edit{s, (s + e) % kRows, s * edits + e, false, {}};
                // Each edit starts from a fresh read, as an operator who shows the panel again.
                char limits[96];
                std::snprintf(limits, sizeof limits, "limits set %d %.1f %d\n", MinOf(edit.u),
                              MaxOf(edit.u), LevelOf(edit.u));
                console.Befehle("show\nclick SollwertBahn1 " + std::to_string(60 + edit.row) +
                                "\n" + limits);
                const auto start = Clock::now();
                const auto lines = console.Befehle("limits enter\n");
                edit.done = Clock::now();
                const auto reports = tessaro::test::Berichte(lines);
                bool refused = false, failed = false;
                for (const auto& r : reports) {
                    if (r["number"] == tessaro::postgres::Failure::ChangedElsewhere &&
                        r["description"].get<std::string>().find(
                            "changed at another station; show the panel again to read it") !=
                            std::string::npos)
                        refused = true;
                    else
                        failed = true;
                }
                for (const auto& l : lines)
                    if (l.contains("Refused")) failed = true;  // the dialog took no edit
                edit.stored = !refused && !failed;
                std::lock_guard<std::mutex> g(lock);
                if (failed) {
                    ++otherFailures;
                    std::printf(
                        "station %d edit %d: %s\n", s, e,
                        (reports.empty() ? nlohmann::json(lines) : reports.front()).dump().c_str());
                }
                writeMs.push_back(
                    std::chrono::duration<double, std::milli>(edit.done - start).count());
                all.push_back(edit);
            }
            console.Ende();
        });
    for (auto& t : threads) t.join();

    // Each row against the edits reported stored on it.
    int wrong = 0;
    tessaro::postgres::PresetServer check(uri);
    const auto& columns = check.Columns();
    auto column = [&](const char* name) {
        for (size_t i = 0; i < columns.size(); ++i)
            if (columns[i].name == name) return i;
        return columns.size();
    };
    const size_t varName = column("var_name"), element = column("offset_or_bitno"),
                 min = column("min"), max = column("max"), pass = column("pass");
    for (const auto& row : check.Rows(std::string("K1"))) {
        if (std::get<std::string>(row.values[varName]) != kDuese) continue;
        const int r = static_cast<int>(std::get<int64_t>(row.values[element]));
        if (r >= kRows) continue;
        const Edit* last = nullptr;
        for (const Edit& e : all)
            if (e.row == r && e.stored && (!last || e.done > last->done)) last = &e;
        const double held = std::get<double>(row.values[max]);
        const int u = static_cast<int>(std::lround((held - 100) * 2));
        const bool whole = std::get<double>(row.values[min]) == MinOf(u) &&
                           std::get<int64_t>(row.values[pass]) == LevelOf(u);
        if (!last || last->u != u || !whole) {
            ++wrong;
            std::printf("row %d holds Max %.1f Min %.1f Pass %lld; the last edit stored was %d\n",
                        r, held, std::get<double>(row.values[min]),
                        static_cast<long long>(std::get<int64_t>(row.values[pass])),
                        last ? last->u : -1);
        }
    }
    int refused = 0;
    for (const Edit& e : all) refused += e.stored ? 0 : 1;
    std::sort(writeMs.begin(), writeMs.end());
    auto at = [&](double q) { return writeMs[static_cast<size_t>(q * (writeMs.size() - 1))]; };
    std::printf(
        "%d stations x %d edits on %d shared rows: %zu edits, %d stored, %d refused "
        "(changed at another station), %d failed otherwise, %d rows wrong\n",
        stations, edits, kRows, all.size(), static_cast<int>(all.size()) - refused, refused,
        otherFailures, wrong);
    std::printf("write (limits enter to its last line): p50 %.2f ms, p99 %.2f ms\n", at(0.5),
                at(0.99));
    return wrong == 0 && otherFailures == 0 ? 0 : 1;
}
