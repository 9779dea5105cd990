// A PostgreSQL 15 server of the test's own: a cluster made by initdb in a temporary folder,
// listening only on a Unix socket in that folder, stopped and removed at the end. Under root
// the server runs as the unprivileged user nobody, which owns the folder, since the server
// refuses to run as root. Without the server's programs the server is not there, and why.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace tessaro::test {

class EigenerServer {
  public:
    static constexpr const char* kProgramme = "/usr/lib/postgresql/15/bin";

    EigenerServer()
        : ordner_(std::filesystem::temp_directory_path() /
                  ("tessaro-pg-" + std::to_string(std::random_device{}()))) {
        if (!std::filesystem::exists(std::filesystem::path(kProgramme) / "initdb")) {
            grund = std::string("PostgreSQL 15 is not installed (no ") + kProgramme +
                    "/initdb); apt-get install postgresql";
            return;
        }
        std::filesystem::create_directories(ordner_);
        if (::geteuid() == 0) {
            const passwd* pw = ::getpwnam("nobody");
            if (!pw || ::chown(ordner_.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
                grund = "running as root, and the folder cannot be given to the user nobody";
                return;
            }
            als_ = "runuser -u nobody -- ";
        }
        if (!Befehl("initdb -D '" + Daten() +
                    "' -U tessaro -A trust -E UTF8 --locale=C.UTF-8 "
                    "--no-sync")) {
            grund = "initdb failed (see " + (ordner_ / "initdb.log").string() + ")";
            return;
        }
        if (!Starten()) {
            grund = "the server did not start (see " + (ordner_ / "server.log").string() + ")";
            return;
        }
        if (!Befehl("createdb -h '" + ordner_.string() + "' -U tessaro presets")) {
            grund = "createdb failed";
            return;
        }
        laeuft_ = true;
    }

    ~EigenerServer() {
        Stoppen();
        std::error_code egal;
        std::filesystem::remove_all(ordner_, egal);
    }
    EigenerServer(const EigenerServer&) = delete;
    EigenerServer& operator=(const EigenerServer&) = delete;

    bool Vorhanden() const { return laeuft_; }

    // The libpq URI of a database on this server.
    std::string Uri(const std::string& datenbank = "presets") const {
        return "postgresql:///" + datenbank + "?host=" + ordner_.string() + "&user=tessaro";
    }

    bool Starten() {
        return Befehl("pg_ctl -D '" + Daten() + "' -l '" + (ordner_ / "server.log").string() +
                      "' -w -o \"-c listen_addresses='' -c unix_socket_directories='" +
                      ordner_.string() + "' -c fsync=off -c max_connections=120\" start");
    }

    // Stops at once, as a server does that loses its power: open connections end mid-statement.
    void Stoppen() {
        if (std::filesystem::exists(ordner_ / "data" / "postmaster.pid"))
            Befehl("pg_ctl -D '" + Daten() + "' -m immediate -w stop");
    }

    // Keeps a copy of the cluster as it is now (stopped for it, then started again): a twin
    // that can later take the cluster's place, as a server set up again the same way would.
    bool ZwillingMachen() {
        Stoppen();
        const bool kopiert =
            std::system(("cp -a '" + Daten() + "' '" + Daten() + ".zwilling'").c_str()) == 0;
        return Starten() && kopiert;
    }

    // Stops the cluster and starts its twin in its place: the same name, another server.
    bool ZwillingEinsetzen() {
        Stoppen();
        std::error_code fehler;
        std::filesystem::remove_all(Daten() + ".vorher", fehler);
        std::filesystem::rename(Daten(), Daten() + ".vorher", fehler);
        if (!fehler) std::filesystem::rename(Daten() + ".zwilling", Daten(), fehler);
        return !fehler && Starten();
    }

    std::string grund;

  private:
    std::string Daten() const { return (ordner_ / "data").string(); }

    bool Befehl(const std::string& befehl) const {
        const std::string log = (ordner_ / (befehl.substr(0, befehl.find(' ')) + ".log")).string();
        return std::system((als_ + kProgramme + "/" + befehl + " >>'" + log + "' 2>&1").c_str()) ==
               0;
    }

    std::filesystem::path ordner_;
    std::string als_;
    bool laeuft_ = false;
};

}  // namespace tessaro::test
