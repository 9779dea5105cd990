// tessaro-changes: the change record of a station, listed, exported and verified. The record is
// found through the project's station.ini as the station finds it.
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
    if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
    std::string quoted = "\"";
    for (char ch : s) quoted += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    return quoted + "\"";
}

std::string Described(const Change& c) {
    const std::string who =
        "level " + (c.access.empty() ? std::string("?") : c.access) + ", " + c.user + "@" + c.host;
    if (c.kind == "action")
        return c.time + "  " + c.machine + "  action: " + c.variable + " = " + c.after + "  [" +
               c.outcome + "]  " + who;
    std::string what = c.variable;
    if (!c.element.empty()) what += " (" + c.element + ")";
    if (!c.column.empty()) what += " " + c.column;
    return c.time + "  " + c.machine + "  " + what + ": " + (c.before.empty() ? "?" : c.before) +
           " -> " + c.after + "  [" + c.outcome + "]  " + who;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"Lists, exports and verifies the change record of a Tessaro station.",
                 "tessaro-changes"};
    tessaro::apps::AddVersion(app);
    app.require_subcommand(1);
    std::string project;
    app.add_option("--project", project,
                   "the project folder (default: the user's copy of the demo project)");

    tessaro::changes::Filter filter;
    std::string since, until, machine, variable;
    bool json = false;
    CLI::App* list = app.add_subcommand("list", "prints the records, oldest first");
    list->add_option("--since", since, "from this time on (ISO 8601, e.g. 2026-12-23T09:30)");
    list->add_option("--until", until, "up to this time (ISO 8601; a day counts whole)");
    list->add_option("--machine", machine, "only this machine designation, e.g. K1");
    list->add_option("--variable", variable, "only this variable");
    list->add_flag("--json", json, "one JSON object a line");

    std::string csv;
    CLI::App* exportCsv = app.add_subcommand("export", "writes the records to a CSV file");
    exportCsv->add_option("--csv", csv, "the CSV file to write")->required();

    CLI::App* verify = app.add_subcommand(
        "verify", "checks the chain: exit 0 when intact, 1 when broken or unreadable");

    if (auto status = tessaro::apps::Parse(app, argc, argv)) return *status;
    for (auto [text, end, option, into] : {std::tuple{&since, false, "--since", &filter.since},
                                           std::tuple{&until, true, "--until", &filter.until}}) {
        if (text->empty()) continue;
        *into = tessaro::changes::UtcFromIso(*text, end);
        if (!*into)
            return tessaro::apps::UsageError(
                "tessaro-changes", std::string(option) +
                                       " takes an ISO 8601 time such as 2026-12-23T09:30:55Z, "
                                       "not '" +
                                       *text + "'");
    }
    if (!machine.empty()) filter.machine = machine;
    if (!variable.empty()) filter.variable = variable;

    try {
        if (project.empty())
            project = tessaro::wiring::UserDemoProject("tessaro-changes", std::cerr).string();
        tessaro::sim::Runtime runtime(project);
        const tessaro::wiring::RecorderOptions where = tessaro::wiring::ChangeRecordOf(runtime);
        if (verify->parsed()) {
            const tessaro::changes::Verdict v = tessaro::changes::Verify(where.file, where.keyFile);
            if (v.intact) {
                std::cout << where.file.string() << ": intact, " << v.records << " records\n";
                return 0;
            }
            std::cout << where.file.string() << ": broken at record " << v.broken << ": "
                      << v.reason << "\n";
            return 1;
        }
        const std::vector<Change> records = tessaro::changes::ReadChanges(where.file, filter);
        if (exportCsv->parsed()) {
            std::ofstream out(csv, std::ios::binary | std::ios::trunc);
            out << "seq,time,offset,station,host,user,machine,access,kind,variable,element,"
                   "column,before,after,outcome,mac\r\n";
            for (const Change& c : records) {
                out << c.sequence;
                for (const std::string* f :
                     {&c.time, &c.offset, &c.station, &c.host, &c.user, &c.machine, &c.access,
                      &c.kind, &c.variable, &c.element, &c.column, &c.before, &c.after, &c.outcome,
                      &c.mac})
                    out << ',' << CsvField(*f);
                out << "\r\n";
            }
            out.flush();
            if (!out) {
                std::cerr << "tessaro-changes: " << csv << " cannot be written\n";
                return 1;
            }
            std::cout << records.size() << " records written to " << csv << "\n";
            return 0;
        }
        for (const Change& c : records)
            std::cout << (json ? AsJson(c).dump(-1, ' ', false,
                                                nlohmann::json::error_handler_t::replace)
                               : Described(c))
                      << '\n';
        return 0;
    } catch (const tessaro::changes::ChangeError& e) {
        std::cerr << "tessaro-changes: " << e.what() << '\n';
        return 1;
    } catch (const tessaro::wiring::ConfigError& e) {
        std::cerr << "tessaro-changes: " << e.what() << '\n';
        return 1;
    } catch (const tessaro::sim::ConfigError& e) {
        std::cerr << "tessaro-changes: " << e.what() << '\n';
        return 1;
    }
}
