// The benchmarks' preset tables: the demo project with a database of 350 rows of K1 (the 41
// inputs' keys first, then further elements of the nozzle array), alone or among the rows of
// 99 other machines, each machine's rows together as an import writes them.
#pragma once

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "process/Variablen.h"
#include "tessaro/sqlite/Sqlite.h"

namespace tessaro::bench {

inline constexpr int kZeilenJeMaschine = 350;

inline void Sql(sqlite3* db, const std::string& sql) {
    char* fehler = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &fehler) != SQLITE_OK) {
        std::fprintf(stderr, "bench: %s\n", fehler ? fehler : "?");
        std::exit(1);
    }
}

// The 350 rows of one machine, in the order an import writes them: zeile(name, element, Min,
// Max, Pass) for each; abs_min is 0 and abs_max 999 in every row.
template <class Zeile>
void MaschinenZeilen(const std::string& maschine, Zeile zeile) {
    int k = 0;
    auto eine = [&](const std::string& name, int element) {
        zeile(name, element, k % 7 + 0.5, 300.0 + k, k % 4);
        ++k;
    };
    for (int16_t i : {10, 11}) eine(Abstand(maschine, i), 0);
    for (int i = 0; i < 30; ++i) eine(DuesenFeld(maschine), i);
    for (int i = 40; i < 49; ++i) eine(DuesenFeld(maschine), i);
    for (int i = 49; k < kZeilenJeMaschine; ++i) eine(DuesenFeld(maschine), i);
}

// The machine of place m among maschinen: K1 in the middle, the others K1X<m>.
inline std::string MaschineAn(int m, int maschinen) {
    std::string name = "K1";
    if (m != maschinen / 2) name.append("X").append(std::to_string(m));
    return name;
}

// Writes the 350 rows of one machine through a prepared insert.
inline void MaschineEinfuegen(sqlite3* db, const std::string& maschine) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO PRESET_DEFS (machine_type, var_name, offset_or_bitno, abs_min, "
                       "abs_max, Min, Max, Pass) VALUES (?, ?, ?, 0, 999, ?, ?, ?)",
                       -1, &stmt, nullptr);
    MaschinenZeilen(maschine,
                    [&](const std::string& name, int element, double min, double max, int pass) {
                        sqlite3_bind_text(stmt, 1, maschine.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_text(stmt, 2, name.c_str(), -1, SQLITE_TRANSIENT);
                        sqlite3_bind_int(stmt, 3, element);
                        sqlite3_bind_double(stmt, 4, min);
                        sqlite3_bind_double(stmt, 5, max);
                        sqlite3_bind_int(stmt, 6, pass);
                        sqlite3_step(stmt);
                        sqlite3_reset(stmt);
                    });
    sqlite3_finalize(stmt);
}

// A copy of the demo project whose database holds K1's 350 rows among maschinen machines
// (K1 in the middle), made by 'tessaro-presets init' (so with its index) and filled.
struct Projekt {
    std::filesystem::path ordner;
    std::string datenbank;
    explicit Projekt(int maschinen) {
        namespace fs = std::filesystem;
        ordner = fs::temp_directory_path() / ("tessaro-bench-" + std::to_string(maschinen) + "-" +
                                              std::to_string(std::random_device{}()));
        fs::copy(TESSARO_DEMO_DIR, ordner, fs::copy_options::recursive);
        fs::remove(ordner / "errors.log");
        datenbank = (ordner / "Q42_Tessaro" / "Q42_Tessaro.mdb").string();
        fs::remove(datenbank);
        sqlite::PresetFile::Create(datenbank);
        sqlite3* db = nullptr;
        sqlite3_open(datenbank.c_str(), &db);
        Sql(db, "BEGIN");
        for (int m = 0; m < maschinen; ++m) MaschineEinfuegen(db, MaschineAn(m, maschinen));
        Sql(db, "COMMIT");
        sqlite3_close(db);
    }
    ~Projekt() {
        std::error_code egal;
        std::filesystem::remove_all(ordner, egal);
    }
    Projekt(const Projekt&) = delete;
    Projekt& operator=(const Projekt&) = delete;
};

}  // namespace tessaro::bench
