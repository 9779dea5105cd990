// Fault injection of the embedded runtime: every seam (variable, file, picture, database,
// control property) can be told to fail with a given number until the faults are cleared.
#include <string>

#include "support/Fehler.h"
#include "tessaro/sim/Sim.h"

namespace tessaro::sim {

namespace {

constexpr const char* kSource = "tessaro-sim";

// The classic description comes first, so an injected failure reads like the real one and the
// note in brackets tells a commissioning engineer that it was rehearsed.
[[noreturn]] void Injected(int32_t number, const std::string& what) {
    throw Fehler(number, KlassischeBeschreibung(number) + " (injected: " + what + ")", kSource);
}

}  // namespace

void Faults::FailRead(const std::string& name, int32_t number) {
    read_[name] = number;
}
void Faults::FailWrite(const std::string& name, int32_t number) {
    write_[name] = number;
}
void Faults::FailResolve(const std::string& relativeName) {
    resolve_.insert(relativeName);
}
void Faults::FailPicture(const std::string& relativeName) {
    picture_.insert(relativeName);
}
void Faults::FailFile(const std::string& relativeName, int32_t number) {
    file_[relativeName] = number;
}
void Faults::FailDbOpen() {
    dbOpen_ = true;
}
void Faults::FailDbUpdate(int64_t rowid) {
    dbUpdate_.insert(rowid);
}

void Faults::FailProperty(const std::string& control, std::optional<int> index,
                          const std::string& property) {
    property_.emplace(control, index, property);
}

void Faults::FailRecord() {
    record_ = true;
}

void Faults::Clear() {
    read_.clear();
    write_.clear();
    resolve_.clear();
    picture_.clear();
    file_.clear();
    dbOpen_ = false;
    record_ = false;
    dbUpdate_.clear();
    property_.clear();
}

void Faults::CheckRead(const std::string& name) const {
    if (auto it = read_.find(name); it != read_.end())
        Injected(it->second, "read of '" + name + "'");
}

void Faults::CheckWrite(const std::string& name) const {
    if (auto it = write_.find(name); it != write_.end())
        Injected(it->second, "write of '" + name + "'");
}

void Faults::CheckResolve(const std::string& relativeName) const {
    if (resolve_.count(relativeName))
        Injected(FehlerNr::UngueltigerAufruf, "resolving '" + relativeName + "'");
}

void Faults::CheckPicture(const std::string& relativeName) const {
    if (picture_.count(relativeName))
        Injected(FehlerNr::UngueltigesBild, "picture '" + relativeName + "'");
}

void Faults::CheckFile(const std::string& relativeName) const {
    if (auto it = file_.find(relativeName); it != file_.end())
        Injected(it->second, "reading '" + relativeName + "'");
}

void Faults::CheckDbOpen() const {
    if (dbOpen_) Injected(FehlerNr::UngueltigerPfad, "opening the database");
}

void Faults::CheckDbUpdate(int64_t rowid) const {
    if (dbUpdate_.count(rowid))
        Injected(FehlerNr::DatensatzGesperrt, "saving row " + std::to_string(rowid));
}

void Faults::EigenschaftPruefen(std::string_view control, std::optional<int> index,
                                std::string_view property) {
    if (property_.empty()) return;
    std::string c(control), p(property);
    // A fault without index stands for the whole control, every element of an array included.
    if (!property_.count({c, index, p}) && !property_.count({c, std::nullopt, p})) return;
    std::string where = index ? c + "(" + std::to_string(*index) + ")" : c;
    Injected(FehlerNr::UngueltigerAufruf, "property " + where + "." + p);
}

}  // namespace tessaro::sim
