// A small SQLite file for a test: built from SQL in the test itself, and read back as text
// ("K1", 3, 0.5, NULL) so that a test can compare what a write left in the file.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace tessaro::test {

// The table as the panel's rows need it, with the id the tool gives it.
inline constexpr const char* kPresetSchema =
    "CREATE TABLE PRESET_DEFS (id INTEGER PRIMARY KEY, machine_type TEXT, var_name TEXT, "
    "offset_or_bitno INTEGER, abs_min REAL, abs_max REAL, Min REAL, Max REAL, Pass INTEGER);";

// A connection of another program to the file, holding what it began (a lock, say) until it
// ends.
class FremdeVerbindung {
  public:
    FremdeVerbindung(const std::string& datei, const std::string& sql) {
        sqlite3_open(datei.c_str(), &db_);
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    ~FremdeVerbindung() { sqlite3_close(db_); }
    FremdeVerbindung(const FremdeVerbindung&) = delete;
    FremdeVerbindung& operator=(const FremdeVerbindung&) = delete;
    void Sql(const std::string& sql) { sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr); }

  private:
    sqlite3* db_ = nullptr;
};

class Datenbankdatei {
  public:
    explicit Datenbankdatei(std::filesystem::path pfad) : pfad_(std::move(pfad)) {}

    const std::filesystem::path& Pfad() const { return pfad_; }
    std::string Name() const { return pfad_.string(); }

    // Runs SQL on the file (creating it), as another program would.
    void Sql(const std::string& sql) const {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(Name().c_str(), &db), SQLITE_OK);
        char* fehler = nullptr;
        const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &fehler);
        const std::string text = fehler ? fehler : "";
        sqlite3_free(fehler);
        sqlite3_close(db);
        ASSERT_EQ(rc, SQLITE_OK) << text << "\n" << sql;
    }

    // Every row of the query, its columns joined by " | " in SQL literal form.
    std::vector<std::string> Zeilen(const std::string& abfrage) const {
        std::vector<std::string> zeilen;
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(Name().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            ADD_FAILURE() << "cannot open " << Name();
            return zeilen;
        }
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, abfrage.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sqlite3_errmsg(db) << "\n" << abfrage;
        } else {
            while (sqlite3_step(stmt) == SQLITE_ROW) {
                std::string zeile;
                for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                    if (i) zeile += " | ";
                    zeile += Literal(stmt, i);
                }
                zeilen.push_back(zeile);
            }
        }
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return zeilen;
    }
    std::vector<std::string> Alle() const {
        return Zeilen("SELECT * FROM PRESET_DEFS ORDER BY rowid");
    }

  private:
    static std::string Literal(sqlite3_stmt* stmt, int i) {
        switch (sqlite3_column_type(stmt, i)) {
            case SQLITE_INTEGER:
                return std::to_string(sqlite3_column_int64(stmt, i));
            case SQLITE_FLOAT: {
                char puffer[40];
                std::snprintf(puffer, sizeof puffer, "%.15g", sqlite3_column_double(stmt, i));
                std::string text = puffer;
                // A real number stays recognisable as one: 2.0, not 2.
                if (text.find_first_of(".ein") == std::string::npos) text += ".0";
                return text;
            }
            case SQLITE_NULL:
                return "NULL";
            default:
                // Appended, not "'" + ...: GCC 12 warns falsely (-Wrestrict) on that once
                // inlined in optimised builds.
                return std::string("'")
                    .append(reinterpret_cast<const char*>(sqlite3_column_text(stmt, i)))
                    .append("'");
        }
    }

    std::filesystem::path pfad_;
};

}  // namespace tessaro::test
