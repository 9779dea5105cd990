// The preset table in a file or on a server; see Store.h.
#include "Store.h"

#include <algorithm>
#include <filesystem>

#if TESSARO_WITH_POSTGRES
#include "tessaro/postgres/Postgres.h"
#endif

namespace tessaro::presets {

#if !TESSARO_WITH_POSTGRES
namespace {

// Carries the operations on the preset table to an SQLite file or a PostgreSQL server, as IsServer
// decides from the place. The constructor opens one of the two in Impl and fills the shown name
// and the column list; the other members then ask whether the file is set and otherwise go to the
// server. In a build without TESSARO_WITH_POSTGRES, a server place ends in NoServer, which throws,
// so no Store for a server comes into being there.
[[noreturn]] void NoServer() {
    throw Fehler(3151, "this build has no preset store on a server (TESSARO_WITH_POSTGRES is off)",
                 "tessaro-presets");
}

}  // namespace
#endif

bool IsServer(const std::string& place) {
    return place.rfind("postgresql://", 0) == 0 || place.rfind("postgres://", 0) == 0;
}

struct Store::Impl {
    std::unique_ptr<sqlite::PresetFile> file;
#if TESSARO_WITH_POSTGRES
    std::unique_ptr<postgres::PresetServer> server;
#endif
};

void Store::Create(const std::string& place) {
    if (!IsServer(place)) return sqlite::PresetFile::Create(place);
#if TESSARO_WITH_POSTGRES
    if (const std::string fault = postgres::UriFault(place); !fault.empty())
        throw Fehler(3151, fault, postgres::kSource);
    postgres::PresetServer::Create(place);
#else
    NoServer();
#endif
}

bool Store::Exists(const std::string& place) {
    if (!IsServer(place)) return std::filesystem::exists(place);
#if TESSARO_WITH_POSTGRES
    // Opening the table is the test. Only the failure NoSuchTable means "not there"; other
    // failures, such as a refused connection, go on to the caller, so that Copy does not take an
    // unreachable server for an empty one.
    try {
        postgres::PresetServer s(place);
        return true;
    } catch (const Fehler& f) {
        if (f.Nummer() == postgres::Failure::NoSuchTable) return false;
        throw;
    }
#else
    NoServer();
#endif
}

std::vector<sqlite::PresetRow> Store::PanelRows(const std::string& place) {
    if (!IsServer(place)) {
        sqlite::CheckDatabaseFile(place);
        return sqlite::ListPresetRows(place);
    }
#if TESSARO_WITH_POSTGRES
    if (const std::string fault = postgres::UriFault(place); !fault.empty())
        throw Fehler(3151, fault, postgres::kSource);
    std::vector<sqlite::PresetRow> rows;
    for (auto& r : postgres::PresetServer(place).PanelRows())
        rows.push_back({r.id, std::move(r.columns)});
    return rows;
#else
    NoServer();
#endif
}

Store::Store(const std::string& place) : impl_(std::make_unique<Impl>()) {
    if (!IsServer(place)) {
        impl_->file = std::make_unique<sqlite::PresetFile>(place);
        shown_ = place;
        columns_ = impl_->file->Columns();
        return;
    }
#if TESSARO_WITH_POSTGRES
    // A password in the URI would end up in the shell's history and in process listings.
    if (const std::string fault = postgres::UriFault(place); !fault.empty())
        throw Fehler(3151, fault, postgres::kSource);
    impl_->server = std::make_unique<postgres::PresetServer>(place);
    shown_ = postgres::Shown(place);
    for (const auto& c : impl_->server->Columns()) {
        std::string type = c.type;
        std::transform(type.begin(), type.end(), type.begin(),
                       [](unsigned char x) { return static_cast<char>(std::toupper(x)); });
        // On a server the identity column is known by its name, exactly "id"; for a file the list
        // comes from PresetFile as it is.
        columns_.push_back({c.name, type, c.name == "id"});
    }
#else
    NoServer();
#endif
}

// Defined here because deleting the Impl behind the unique_ptr needs the complete type, which the
// header only declares.
Store::~Store() = default;

std::vector<RawRow> Store::Rows(const std::optional<std::string>& machine) {
    if (impl_->file) return impl_->file->Rows(machine);
    std::vector<RawRow> rows;
#if TESSARO_WITH_POSTGRES
    for (auto& r : impl_->server->Rows(machine)) rows.push_back({r.id, std::move(r.values)});
#endif
    return rows;
}

void Store::Insert(const std::vector<std::string>& columns,
                   const std::vector<std::vector<Value>>& rows) {
    if (impl_->file) return impl_->file->Insert(columns, rows);
#if TESSARO_WITH_POSTGRES
    try {
        impl_->server->Insert(columns, rows);
    } catch (const postgres::RowRefused& e) {
        // The server's own refusal becomes the SQLite one with the same index, so that callers
        // catch a single type and can still find the row.
        throw sqlite::RowRefused(e.index, e);
    }
#endif
}

void Store::Write(const std::vector<std::string>& columns,
                  const std::vector<std::vector<Value>>& rows,
                  const std::vector<std::optional<int64_t>>& rowids) {
    if (impl_->file) return impl_->file->Write(columns, rows, rowids);
#if TESSARO_WITH_POSTGRES
    try {
        impl_->server->Write(columns, rows, rowids);
    } catch (const postgres::RowRefused& e) {
        throw sqlite::RowRefused(e.index, e);
    }
#endif
}

void Store::Set(int64_t id, const std::string& column, const Value& value) {
    if (impl_->file) return impl_->file->Set(id, column, value);
#if TESSARO_WITH_POSTGRES
    impl_->server->Set(id, column, value);
#endif
}

}  // namespace tessaro::presets
