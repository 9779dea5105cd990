// tessaro-changes: the change record of a station, listed, exported and verified. The record is
// found through the project's station.ini as the station finds it: the file, or the preset
// server's table, which holds every station's.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <tuple>

#include "Times.h"
#include "tessaro/apps/CommandLine.h"
#include "tessaro/changes/ChangeLog.h"
#include "tessaro/wiring/DefaultProject.h"
#include "tessaro/wiring/Station.h"

namespace {

using tessaro::changes::Change;

// Parses the command line, turns its texts into a filter, finds the record through the project and
// then verifies it, exports it or lists it. The helpers above main each shape one record: AsJson
// and Described for a line of the list, CsvField for a single field of the export. Results go to
// standard output and failures to standard error, with status 1 for a broken or unreadable record
// and 2 for a usage error.
nlohmann::ordered_json AsJson(const Change& c) {
    return {{"seq", c.sequence},    {"time", c.time},
            {"offset", c.offset},   {"station", c.station},
            {"host", c.host},       {"user", c.user},
            {"machine", c.machine}, {"access", c.access},
            {"kind", c.kind},       {"variable", c.variable},
            {"element", c.element}, {"column", c.column},
            {"before", c.before},   {"after", c.after},
            {"outcome", c.outcome}, {"mac", c.mac}};
}

// RFC 4180: a field with a comma, quote or line break in quotes, quotes doubled.
std::string CsvField(const std::string& s) {
    // Other fields pass unchanged. For example, 5" pipe, red becomes "5"" pipe, red" with its
    // outer quotes.
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string quoted = "\"";
    for (char ch : s) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

// withStation: on a server, whose record it is comes first.
std::string Described(const Change& c, bool withStation) {
    // An empty access level shows as a question mark, so the line keeps its shape.
    const std::string who =
        "level " + (c.access.empty() ? std::string("?") : c.access) + ", " + c.user + "@" + c.host;
    const std::string when =
        c.time +
        (withStation ? "  " + c.station + " #" + std::to_string(c.sequence) : std::string());
    // An action has no earlier value to show, so it gets the form "variable = value" in place of
    // "before -> after".
    if (c.kind == "action")
        return when + "  " + c.machine + "  action: " + c.variable + " = " + c.after + "  [" +
               c.outcome + "]  " + who;
    std::string what = c.variable;
    if (!c.element.empty()) what += " (" + c.element + ")";
    if (!c.column.empty()) what += " " + c.column;
    // An empty before is printed as a question mark, while after is printed as it is.
    return when + "  " + c.machine + "  " + what + ": " + (c.before.empty() ? "?" : c.before) +
           " -> " + c.after + "  [" + c.outcome + "]  " + who;
}

}  // namespace

// The options write into the locals declared here, so these must outlive the parsing and hold
// their final values only after it. The filter options belong to list alone; export reads with an
// empty filter and writes the whole record.
int main(int argc, char** argv) {
    CLI::App app{"Lists, exports and verifies the change record of a Tessaro station.",
                 "tessaro-changes"};
    tessaro::apps::AddVersion(app);
    // Exactly one subcommand must be given. This lets the code below treat whatever is neither
    // verify nor export as list.
    app.require_subcommand(1);
    std::string project;
    app.add_option("--project", project,
                   "the project folder (default: the user's copy of the demo project)");

    tessaro::changes::Filter filter;
    std::string since, until, machine, variable, station;
    bool json = false;
    CLI::App* list = app.add_subcommand(
        "list", "prints the records, oldest first (on a server every station's, by time)");
    list->add_option("--since", since, "from this time on (ISO 8601, e.g. 2026-12-23T09:30)");
    list->add_option("--until", until, "up to this time (ISO 8601; a day counts whole)");
    list->add_option("--machine", machine, "only this machine designation, e.g. K1");
    list->add_option("--variable", variable, "only this variable");
    list->add_option("--station", station, "only this station's (its Titel)");
    list->add_flag("--json", json, "one JSON object a line");

    std::string csv;
    CLI::App* exportCsv = app.add_subcommand("export", "writes the records to a CSV file");
    exportCsv->add_option("--csv", csv, "the CSV file to write")->required();

    CLI::App* verify = app.add_subcommand(
        "verify",
        "checks the chain (on a server every station's): exit 0 when intact, 1 when broken or "
        "unreadable");

    // A value here means the program is finished: 0 after help or version, 2 after a usage error.
    if (auto status = tessaro::apps::Parse(app, argc, argv)) return *status;
    // Both times take the same path and differ in the end they name: 2026-12-23Z becomes
    // 2026-12-23T00:00:00.000Z for --since and 2026-12-23T23:59:59.999Z for --until, so the day
    // counts whole.
    for (auto [text, end, option, into] : {std::tuple{&since, false, "--since", &filter.since},
                                           std::tuple{&until, true, "--until", &filter.until}}) {
        // An option that was not given leaves its filter field unset, which is not the same as a
        // text that fails to parse.
        if (text->empty()) continue;
        *into = tessaro::changes::UtcFromIso(*text, end);
        if (!*into)
            return tessaro::apps::UsageError(
                "tessaro-changes", std::string(option) +
                                       " takes an ISO 8601 time such as 2026-12-23T09:30:55Z, "
                                       "not '" +
                                       *text + "'");
    }
    // Set only when there is something to compare with; an empty text would otherwise become a
    // condition of its own.
    if (!machine.empty()) filter.machine = machine;
    if (!variable.empty()) filter.variable = variable;
    if (!station.empty()) filter.station = station;

    try {
        // Standard error is handed over for messages, so they do not mix with the JSON lines or
        // the list on standard output.
        if (project.empty())
            project = tessaro::wiring::UserDemoProject("tessaro-changes", std::cerr).string();
        // Only station.ini: the record does not depend on the machine image, so one that does
        // not load stops no one from reading or checking it.
        const tessaro::wiring::RecorderOptions where = tessaro::wiring::ChangeRecordOf(project);
        // Decides whether the output names stations: a server's table holds several, a file does
        // not need telling apart.
        const bool onServer = !where.server.empty();
        // Handled before ReadRecord, since verifying takes no filter and goes through VerifyRecord
        // instead.
        if (verify->parsed()) {
            const tessaro::changes::Verdict v = tessaro::wiring::VerifyRecord(where);
            const std::string place = tessaro::wiring::RecordPlace(where);
            if (v.intact) {
                std::cout << place << ": intact, " << v.records << " records";
                if (onServer)
                    std::cout << (v.stations == 1 ? " in the chain of 1 station"
                                                  : " in the chains of " +
                                                        std::to_string(v.stations) + " stations");
                std::cout << "\n";
                return 0;
            }
            std::cout << place << ": broken at record " << v.broken;
            if (onServer) std::cout << " of station '" << v.station << "'";
            std::cout << ": " << v.reason << "\n";
            return 1;
        }
        // Read completely before the CSV file is opened, so a record that cannot be read leaves an
        // existing file as it was.
        const std::vector<Change> records = tessaro::wiring::ReadRecord(where, filter);
        if (exportCsv->parsed()) {
            // Binary mode keeps the written \r\n from being translated again on Windows.
            std::ofstream out(csv, std::ios::binary | std::ios::trunc);
            // The order of these names must match the fields written below: seq first, then the
            // fifteen texts of the inner loop.
            out << "seq,time,offset,station,host,user,machine,access,kind,variable,element,"
                   "column,before,after,outcome,mac\r\n";
            for (const Change& c : records) {
                // A number needs no quoting, so it bypasses CsvField.
                out << c.sequence;
                for (const std::string* f :
                     {&c.time, &c.offset, &c.station, &c.host, &c.user, &c.machine, &c.access,
                      &c.kind, &c.variable, &c.element, &c.column, &c.before, &c.after, &c.outcome,
                      &c.mac})
                    out << ',' << CsvField(*f);
                out << "\r\n";
            }
            // Flushed before the test, so that a write error still held back by the buffer shows
            // up. A failed open also leaves the stream in a failed state, so one test covers both.
            out.flush();
            if (!out) {
                std::cerr << "tessaro-changes: " << csv << " cannot be written\n";
                return 1;
            }
            std::cout << records.size() << " records written to " << csv << "\n";
            return 0;
        }
        // The dump is compact, which keeps each object on one line. Bytes that are not valid UTF-8
        // are replaced; by default the library would throw and end the list midway.
        for (const Change& c : records)
            std::cout << (json ? AsJson(c).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace)
                               : Described(c, onServer))
                      << '\n';
        return 0;
    } catch (const tessaro::changes::ChangeError& e) {
        // A record that cannot be read gives the same status as a broken one, for every
        // subcommand.
        std::cerr << "tessaro-changes: " << e.what() << '\n';
        return 1;
    } catch (const tessaro::wiring::ConfigError& e) {
        std::cerr << "tessaro-changes: " << e.what() << '\n';
        return 1;
    }
}
