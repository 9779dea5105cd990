// Contract of the database engine that holds the preset definitions: an engine kept for the
// process, its default workspace, a database opened shared for reading and writing, and an
// updatable result set with bookmarks. Every operation fails with the panel's failure type.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/Fehler.h"
#include "support/Variant.h"

namespace tessaro {

class Ergebnismenge {
  public:
    virtual ~Ergebnismenge() = default;
    // True once the position is past the last row.
    virtual bool EOF_() = 0;
    // The column of the current row; Null where the row holds none.
    virtual Variant Feld(const std::string& spalte) = 0;
    // Identifies the current row, and finds it again in a later result set of the same query on
    // the same file.
    virtual std::string Bookmark() = 0;
    virtual void MoveNext() = 0;
    // Moves by zeilen rows from the row of the bookmark start.
    virtual void Move(int32_t zeilen, const std::string& start) = 0;
    virtual void Edit() = 0;
    virtual void FeldSetzen(const std::string& spalte, const Variant& wert) = 0;
    // Saves the edited row (a regular, not forced, update).
    virtual void Update() = 0;
    virtual void Close() = 0;
};

// What Close throws when the write was committed but some of its rows were found unsaved only
// then (another station had changed them, say): the failure, and the bookmarks those rows were
// read by, so that a record of the write can tell its saved rows from the others.
class ZeilenNichtGespeichert : public Fehler {
  public:
    ZeilenNichtGespeichert(const Fehler& f, std::vector<std::string> bookmarks)
        : Fehler(f.Nummer(), f.Beschreibung(), f.Quelle()), Bookmarks(std::move(bookmarks)) {}
    std::vector<std::string> Bookmarks;
};

class Datenbank {
  public:
    virtual ~Datenbank() = default;
    virtual std::unique_ptr<Ergebnismenge> OpenRecordset(const std::string& abfrage) = 0;
    // The rows of abfrage whose column spalte holds exactly the text wert (letter case counts;
    // Null and values that are not text equal nothing), in the order the whole result set has
    // them; a table without that column gives every row. The caller still tests every row it
    // is given, so an engine that cannot select gives the whole result set.
    virtual std::unique_ptr<Ergebnismenge> OpenRecordsetNur(const std::string& abfrage,
                                                            const std::string& spalte,
                                                            const std::string& wert) {
        (void)spalte;
        (void)wert;
        return OpenRecordset(abfrage);
    }
    virtual void Close() = 0;
};

class Arbeitsbereich {
  public:
    virtual ~Arbeitsbereich() = default;
    // Opens the database file shared, readable and writable.
    virtual std::unique_ptr<Datenbank> OpenDatabase(const std::string& datei) = 0;
    // Says that OpenRecordsetNur(abfrage, spalte, wert) of datei follows soon, so that an engine
    // whose database is far away may ask for the rows now and the caller's own work meanwhile
    // hides the wait. Nothing is opened or reported here; the read itself asks as always.
    virtual void Vorauslesen(const std::string& datei, const std::string& abfrage,
                             const std::string& spalte, const std::string& wert) {
        (void)datei;
        (void)abfrage;
        (void)spalte;
        (void)wert;
    }
};

class DatenbankEngine {
  public:
    virtual ~DatenbankEngine() = default;
    // The engine's workspaces; 0 is the default one.
    virtual Arbeitsbereich& Workspaces(int16_t index) = 0;
};

}  // namespace tessaro
