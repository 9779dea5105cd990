// A small PLC on loopback for the machine link's tests and benchmark: a Modbus TCP server in
// libmodbus' server mode on a thread of its own, a register and coil image per unit, a log of
// the requests, and on request the faults a real PLC shows.
#pragma once

#include <arpa/inet.h>
#include <modbus.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace tessaro::test {

struct Anfrage {
    int unit = 0, funktion = 0, adresse = 0, anzahl = 0;
    bool operator==(const Anfrage&) const = default;
};

// What the PLC does with one request in place of its answer.
struct Stoerung {
    enum Art {
        Antworten,               // answers as usual (to let a request pass before a fault)
        Ausnahme,                // answers with exception code `code`
        Schweigen,               // never answers
        Schliessen,              // closes the connection without answering
        AntwortenUndSchliessen,  // answers, then closes (as a PLC closes an idle connection)
        Roh,                     // sends roh(request) instead, then closes
        Verfaelscht,             // sends roh(its usual answer) instead, then closes
        Troepfeln,               // sends its usual answer a byte every kTropfen, then closes
    } art = Schweigen;
    int code = 0;
    // The request's bytes for Roh, those of the usual answer for Verfaelscht.
    std::function<std::string(const std::vector<uint8_t>& bytes)> roh;
};

class ModbusPlc {
  public:
    static constexpr int kRegister = 10000;  // per unit; beyond it the PLC answers exception 2
    static constexpr int kSpulen = 10000;
    static constexpr std::chrono::milliseconds kTropfen{50};

    // port 0: a free port. A PLC made on the port of an ended one is that PLC switched on again.
    explicit ModbusPlc(int port = 0) {
        ctx_ = modbus_new_tcp("127.0.0.1", port);
        if (!ctx_) throw std::runtime_error("modbus_new_tcp failed");
        lauscher_ = modbus_tcp_listen(ctx_, 8);
        if (lauscher_ < 0) {
            modbus_free(ctx_);
            throw std::runtime_error(std::string("listening failed: ") + std::strerror(errno));
        }
        sockaddr_in a{};
        socklen_t n = sizeof a;
        ::getsockname(lauscher_, reinterpret_cast<sockaddr*>(&a), &n);
        port_ = ntohs(a.sin_port);
        if (::pipe(wecker_) != 0) throw std::runtime_error("pipe failed");
        faden_ = std::thread([this] { Dienen(); });
    }
    ~ModbusPlc() {
        ende_ = true;
        char c = 0;
        [[maybe_unused]] ssize_t w = ::write(wecker_[1], &c, 1);
        faden_.join();
        for (int k : kunden_) ::close(k);
        ::close(lauscher_);
        ::close(wecker_[0]);
        ::close(wecker_[1]);
        for (auto& [unit, abbild] : abbilder_) modbus_mapping_free(abbild);
        modbus_free(ctx_);
    }
    ModbusPlc(const ModbusPlc&) = delete;
    ModbusPlc& operator=(const ModbusPlc&) = delete;

    int Port() const { return port_; }

    std::vector<uint16_t> Register(int unit, int adresse, int anzahl) {
        std::lock_guard l(m_);
        modbus_mapping_t* a = Abbild(unit);
        return {a->tab_registers + adresse, a->tab_registers + adresse + anzahl};
    }
    void RegisterSetzen(int unit, int adresse, const std::vector<uint16_t>& werte) {
        std::lock_guard l(m_);
        std::copy(werte.begin(), werte.end(), Abbild(unit)->tab_registers + adresse);
    }
    std::vector<bool> Spulen(int unit, int adresse, int anzahl) {
        std::lock_guard l(m_);
        modbus_mapping_t* a = Abbild(unit);
        return std::vector<bool>(a->tab_bits + adresse, a->tab_bits + adresse + anzahl);
    }
    void SpulenSetzen(int unit, int adresse, const std::vector<bool>& werte) {
        std::lock_guard l(m_);
        uint8_t* z = Abbild(unit)->tab_bits + adresse;
        for (bool b : werte) *z++ = b ? 1 : 0;
    }

    // Every request that arrived, in order, answered or not.
    std::vector<Anfrage> Anfragen() {
        std::lock_guard l(m_);
        return anfragen_;
    }
    void AnfragenVergessen() {
        std::lock_guard l(m_);
        anfragen_.clear();
    }
    int Verbindungen() {
        std::lock_guard l(m_);
        return verbindungen_;
    }
    // Until the PLC has closed n connections in all; a test that made the PLC close one waits
    // here so that its next step meets the closed connection. The bound is only a safeguard.
    void WartenAufTrennungen(int n) {
        std::unique_lock l(m_);
        if (!getrennt_.wait_for(l, std::chrono::seconds(30), [&] { return trennungen_ >= n; }))
            throw std::runtime_error("the PLC did not close the connection");
    }
    // The next request that arrives meets s; several queue up in order.
    void Stoeren(Stoerung s) {
        std::lock_guard l(m_);
        stoerungen_.push_back(std::move(s));
    }

  private:
    modbus_mapping_t* Abbild(int unit) {
        auto& a = abbilder_[unit];
        if (!a) a = modbus_mapping_new(kSpulen, 0, kRegister, 0);
        return a;
    }

    void Dienen() {
        std::vector<uint8_t> anfrage(MODBUS_TCP_MAX_ADU_LENGTH);
        while (!ende_) {
            std::vector<pollfd> fds{{wecker_[0], POLLIN, 0}, {lauscher_, POLLIN, 0}};
            for (int k : kunden_) fds.push_back({k, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), -1) < 0) continue;
            if (fds[0].revents) break;
            if (fds[1].revents & POLLIN) {
                int k = ::accept(lauscher_, nullptr, nullptr);
                if (k >= 0) {
                    kunden_.push_back(k);
                    std::lock_guard l(m_);
                    ++verbindungen_;
                }
            }
            for (size_t i = 2; i < fds.size(); ++i) {
                if (!fds[i].revents) continue;
                int k = fds[i].fd;
                modbus_set_socket(ctx_, k);
                int n = modbus_receive(ctx_, anfrage.data());
                if (n < 0 || !Beantworten(k, {anfrage.begin(), anfrage.begin() + n})) Trennen(k);
            }
        }
    }

    // false: the connection is to be closed.
    bool Beantworten(int kunde, const std::vector<uint8_t>& q) {
        std::lock_guard l(m_);
        // The link sends no request shorter than this; libmodbus answers any other itself.
        if (q.size() < 12)
            return modbus_reply(ctx_, q.data(), static_cast<int>(q.size()), Abbild(q[6])) >= 0;
        Anfrage a{q[6], q[7], q[8] << 8 | q[9], q[10] << 8 | q[11]};
        if (a.funktion == MODBUS_FC_WRITE_SINGLE_COIL ||
            a.funktion == MODBUS_FC_WRITE_SINGLE_REGISTER)
            a.anzahl = 1;
        anfragen_.push_back(a);
        if (stoerungen_.empty())
            return modbus_reply(ctx_, q.data(), static_cast<int>(q.size()), Abbild(a.unit)) >= 0;
        Stoerung s = std::move(stoerungen_.front());
        stoerungen_.pop_front();
        switch (s.art) {
            case Stoerung::Antworten:
                return modbus_reply(ctx_, q.data(), static_cast<int>(q.size()), Abbild(a.unit)) >=
                       0;
            case Stoerung::Ausnahme:
                return modbus_reply_exception(ctx_, q.data(), static_cast<unsigned>(s.code)) >= 0;
            case Stoerung::Schweigen:
                return true;
            case Stoerung::Schliessen:
                return false;
            case Stoerung::AntwortenUndSchliessen:
                modbus_reply(ctx_, q.data(), static_cast<int>(q.size()), Abbild(a.unit));
                return false;
            case Stoerung::Roh:
            case Stoerung::Verfaelscht: {
                std::string bytes = s.roh(s.art == Stoerung::Roh ? q : Ueblich(q, a.unit));
                [[maybe_unused]] ssize_t w =
                    ::send(kunde, bytes.data(), bytes.size(), MSG_NOSIGNAL);
                return false;
            }
            case Stoerung::Troepfeln:
                // Until the link has gone: a send into a closed connection fails by the second.
                for (uint8_t b : Ueblich(q, a.unit)) {
                    if (ende_ || ::send(kunde, &b, 1, MSG_NOSIGNAL) != 1) break;
                    std::this_thread::sleep_for(kTropfen);
                }
                return false;
        }
        return true;
    }

    // The answer libmodbus would send to q, caught on a socket pair instead of the client's.
    std::vector<uint8_t> Ueblich(const std::vector<uint8_t>& q, int unit) {
        int paar[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM, 0, paar) != 0)
            throw std::runtime_error("socketpair failed");
        const int kunde = modbus_get_socket(ctx_);
        modbus_set_socket(ctx_, paar[0]);
        modbus_reply(ctx_, q.data(), static_cast<int>(q.size()), Abbild(unit));
        modbus_set_socket(ctx_, kunde);
        std::vector<uint8_t> antwort(MODBUS_TCP_MAX_ADU_LENGTH);
        ssize_t n = ::recv(paar[1], antwort.data(), antwort.size(), MSG_DONTWAIT);
        antwort.resize(n > 0 ? static_cast<size_t>(n) : 0);
        ::close(paar[0]);
        ::close(paar[1]);
        return antwort;
    }

    void Trennen(int kunde) {
        ::close(kunde);
        std::erase(kunden_, kunde);
        std::lock_guard l(m_);
        ++trennungen_;
        getrennt_.notify_all();
    }

    modbus_t* ctx_ = nullptr;
    int lauscher_ = -1;
    int port_ = 0;
    int wecker_[2] = {-1, -1};
    std::thread faden_;
    std::atomic<bool> ende_ = false;
    std::vector<int> kunden_;  // the server thread's alone

    std::mutex m_;
    std::map<int, modbus_mapping_t*> abbilder_;
    std::vector<Anfrage> anfragen_;
    std::deque<Stoerung> stoerungen_;
    int verbindungen_ = 0;
    int trennungen_ = 0;
    std::condition_variable getrennt_;
};

}  // namespace tessaro::test
