// The variable server on a PLC over libmodbus: one TCP connection, opened when needed, split
// requests for long arrays, and every protocol failure turned into a failure the panel reports.
#include <errno.h>
#include <modbus.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Registers.h"
#include "support/Fehler.h"
#include "tessaro/modbus/Modbus.h"

namespace tessaro::modbus {

namespace {

using Clock = std::chrono::steady_clock;

// Modbus' own limits for one request; a write of a register block is function 16, of several
// coils function 15.
int RequestLimit(Kind kind, bool writing) {
    if (kind == Kind::Coil) return writing ? MODBUS_MAX_WRITE_BITS : MODBUS_MAX_READ_BITS;
    return writing ? MODBUS_MAX_WRITE_REGISTERS : MODBUS_MAX_READ_REGISTERS;
}

std::string ExceptionText(int code) {
    switch (code) {
        case MODBUS_EXCEPTION_ILLEGAL_FUNCTION:
            return "illegal function: the PLC does not serve this kind of request";
        case MODBUS_EXCEPTION_ILLEGAL_DATA_ADDRESS:
            return "illegal data address: the PLC has no such registers; check the address in "
                   "the mapping";
        case MODBUS_EXCEPTION_ILLEGAL_DATA_VALUE:
            return "illegal data value: the PLC refused the value or the register count";
        case MODBUS_EXCEPTION_SLAVE_OR_SERVER_FAILURE:
            return "server device failure: the PLC failed while handling the request";
        case MODBUS_EXCEPTION_ACKNOWLEDGE:
            return "acknowledge: the PLC has taken the request but not finished it";
        case MODBUS_EXCEPTION_SLAVE_OR_SERVER_BUSY:
            return "server device busy: the PLC is busy with a long-running request";
        case MODBUS_EXCEPTION_MEMORY_PARITY:
            return "memory parity error: the PLC found its memory inconsistent";
        case MODBUS_EXCEPTION_GATEWAY_PATH:
            return "gateway path unavailable: the gateway has no route to this unit; check the "
                   "unit id in the mapping";
        case MODBUS_EXCEPTION_GATEWAY_TARGET:
            return "gateway target device failed to respond: the device behind the gateway is "
                   "off or unreachable";
        default:
            return "an exception code the protocol does not define";
    }
}

// The 16-bit words of the protocol, high byte first.
uint16_t Word(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
void PutWord(std::vector<uint8_t>& b, int w) {
    b.push_back(static_cast<uint8_t>(w >> 8 & 0xFF));
    b.push_back(static_cast<uint8_t>(w & 0xFF));
}

// "100..101", "7": the addresses of n registers or coils.
std::string Numbers(int address, int n) {
    if (n == 1) return std::to_string(address);
    return std::to_string(address) + ".." + std::to_string(address + n - 1);
}

// "registers 100..101", "coil 7": a block as the echo of a write names it.
std::string Block(Kind kind, int address, int n) {
    const bool coil = kind == Kind::Coil;
    return std::string(coil ? (n == 1 ? "coil " : "coils ")
                            : (n == 1 ? "register " : "registers ")) +
           Numbers(address, n);
}

// The state function 5 gives a coil.
std::string CoilState(uint16_t value) {
    if (value == 0xFF00) return "on";
    if (value == 0) return "off";
    return std::to_string(value) + ", neither on nor off";
}

}  // namespace

struct ModbusLink::Impl {
    Mapping mapping;
    LinkSettings settings;
    std::string peer;
    modbus_t* ctx = nullptr;
    bool connected = false;
    // No connection is tried before this time; why the last attempt failed.
    Clock::time_point retryAt{};
    std::string lastFailure;
    // The MBAP transaction id of the last request; its answer has to carry the same.
    uint16_t transaction = 0;

    ~Impl() {
        if (ctx) {
            modbus_close(ctx);
            modbus_free(ctx);
        }
    }

    void Close() {
        modbus_close(ctx);
        connected = false;
    }

    // A PLC closes idle connections, and a late answer to a request given up on would be taken
    // for the next one's. Either shows on the socket before anything is sent, so the connection
    // is opened afresh then: nothing was sent, so this is no repetition of a request.
    bool Stale() const {
        pollfd p{modbus_get_socket(ctx), POLLIN, 0};
        int r = ::poll(&p, 1, 0);
        if (r <= 0) return false;
        if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return true;
        char c = 0;
        ssize_t n = ::recv(p.fd, &c, 1, MSG_PEEK | MSG_DONTWAIT);
        return n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }

    void Connect(const MappedVariable& v, bool writing, int first, int n) {
        if (connected && Stale()) Close();
        if (connected) return;
        const std::string what = What(v, writing, first, n);
        const Clock::time_point now = Clock::now();
        if (now < retryAt) {
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(retryAt - now);
            throw Fehler(errors::kDeviceUnavailable,
                         "Device unavailable: no connection to the PLC at " + peer + " for " +
                             what + " (" + lastFailure + "); the link tries again in " +
                             std::to_string(rest.count()) + " ms",
                         kSource);
        }
        if (modbus_connect(ctx) == -1) {
            int e = errno;
            Close();
            // The wait runs from the failure: a connect that took the whole time limit must not
            // use the wait up.
            retryAt = Clock::now() + settings.holdOff;
            // libmodbus waits for the connection up to the answer time and, when that runs out,
            // leaves errno as the non-blocking connect set it (EINPROGRESS).
            const bool noAnswer = e == EINPROGRESS || e == ETIMEDOUT;
            const std::string why =
                noAnswer ? "no answer within " + std::to_string(settings.timeout.count()) + " ms"
                         : std::string(modbus_strerror(e));
            lastFailure = "connecting failed: " + why;
            throw Fehler(errors::kDeviceUnavailable,
                         "Device unavailable: cannot connect to the PLC at " + peer + " for " +
                             what + ": " + why + (noAnswer ? " (ModbusZeitlimitMs)" : "") +
                             "; check the PLC's address (ModbusHost and ModbusPort in "
                             "station.ini, or the command line) and that it is on and reachable",
                         kSource);
        }
        connected = true;
    }

    // A failure; with elements confirmed before it, one that says how many.
    [[noreturn]] static void Raise(int32_t confirmed, int32_t number, const std::string& text) {
        const Fehler f(number, text, kSource);
        if (confirmed > 0) throw TeilweiseGeschrieben(f, confirmed);
        throw f;
    }

    // A failed request for the part of v that starts first registers (or coils) in and is n long:
    // what it was, and how much of a write the PLC had confirmed in its earlier parts.
    struct Failure {
        std::string what, partly;
        int32_t confirmed = 0;
    };
    Failure Describe(const MappedVariable& v, bool writing, int first, int n) const {
        Failure f{What(v, writing, first, n), {}, 0};
        const int done = writing ? first : 0;
        if (writing && done > 0)
            f.partly = "; the PLC had confirmed the first " + std::to_string(done) + " of " +
                       std::to_string(v.Size()) + (v.kind == Kind::Coil ? " coils" : " registers");
        // Parts hold whole elements: those of the confirmed parts are on the PLC, and a record
        // of the write says so.
        f.confirmed = writing && v.count && done > 0 ? done / v.Width() : 0;
        return f;
    }

    // The PLC answered with exception code 1 to 11. Such an answer leaves the connection in
    // step; it stays open.
    [[noreturn]] void Exception(int code, const MappedVariable& v, bool writing, int first, int n) {
        const Failure f = Describe(v, writing, first, n);
        Raise(f.confirmed, errors::kException + code,
              "Modbus exception " + std::to_string(code) + " from the PLC at " + peer + " " +
                  f.what + " (mapping line " + std::to_string(v.line) +
                  "): " + ExceptionText(code) + f.partly);
    }

    // An answer that is not one to the request: nothing of it is taken, and what else is on the
    // connection is no longer known to belong to anything, so it is closed.
    [[noreturn]] void Malformed(const std::string& why, const MappedVariable& v, bool writing,
                                int first, int n) {
        const Failure f = Describe(v, writing, first, n);
        Close();
        Raise(f.confirmed, errors::kDeviceIo,
              "Device I/O error: the PLC at " + peer + " answered with a malformed message " +
                  f.what + " (" + why + ")" + Unknown(writing) + f.partly + kAgain);
    }

    // Sending or receiving failed with errno e.
    [[noreturn]] void Failed(int e, const MappedVariable& v, bool writing, int first, int n) {
        // libmodbus' own numbers, from MODBUS_ENOBASE on, are all about the message read.
        if (e >= MODBUS_ENOBASE) Malformed(modbus_strerror(e), v, writing, first, n);
        const Failure f = Describe(v, writing, first, n);
        Close();
        if (e == ETIMEDOUT) {
            retryAt = Clock::now() + settings.holdOff;
            lastFailure = "no answer within " + std::to_string(settings.timeout.count()) + " ms";
            Raise(f.confirmed, errors::kDeviceIo,
                  "Device I/O error: the PLC at " + peer + " did not answer within " +
                      std::to_string(settings.timeout.count()) + " ms " + f.what +
                      Unknown(writing) + f.partly + kAgain);
        }
        Raise(f.confirmed, errors::kDeviceIo,
              "Device I/O error: the connection to the PLC at " + peer + " was lost " + f.what +
                  " (" + modbus_strerror(e) + ")" + Unknown(writing) + f.partly + kAgain);
    }

    static constexpr const char* kAgain = "; a later call connects again";
    static std::string Unknown(bool writing) {
        return writing ? "; whether the PLC took the write is unknown" : "";
    }

    // The whole request within the time limit; false with errno set otherwise.
    bool Send(const std::vector<uint8_t>& adu) const {
        const int fd = modbus_get_socket(ctx);
        const Clock::time_point end = Clock::now() + settings.timeout;
        size_t sent = 0;
        while (sent < adu.size()) {
            ssize_t r = ::send(fd, adu.data() + sent, adu.size() - sent, MSG_NOSIGNAL);
            if (r > 0) {
                sent += static_cast<size_t>(r);
                continue;
            }
            if (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
            auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
            pollfd p{fd, POLLOUT, 0};
            if (rest.count() <= 0 || ::poll(&p, 1, static_cast<int>(rest.count())) == 0) {
                errno = ETIMEDOUT;
                return false;
            }
        }
        return true;
    }

    // Sends one request, the PDU pdu to v's unit, and returns the PDU of its answer once the
    // answer is one to this request: the same transaction, protocol id 0, a length that is what
    // follows it, the same unit, the request's function; the caller checks the rest. An
    // exception answer is raised here. libmodbus' own read and write calls leave the unit, the
    // protocol id, the length and a write's echo unchecked, so the link frames its requests
    // itself and has modbus_receive_confirmation only read the answer (which, as documented,
    // checks nothing against the request).
    std::vector<uint8_t> Exchange(const std::vector<uint8_t>& pdu, const MappedVariable& v,
                                  bool writing, int first, int n) {
        const uint16_t id = ++transaction;
        std::vector<uint8_t> adu;
        PutWord(adu, id);
        PutWord(adu, 0);
        PutWord(adu, static_cast<int>(pdu.size()) + 1);
        adu.push_back(static_cast<uint8_t>(v.unit));
        adu.insert(adu.end(), pdu.begin(), pdu.end());
        if (!Send(adu)) Failed(errno, v, writing, first, n);

        uint8_t a[MODBUS_TCP_MAX_ADU_LENGTH];
        const int length = modbus_receive_confirmation(ctx, a);
        if (length < 0) Failed(errno, v, writing, first, n);
        // libmodbus reads the header, the function and at least one byte after it.
        if (length < 9) Malformed("the answer is cut short", v, writing, first, n);
        const auto bad = [&](const std::string& why) { Malformed(why, v, writing, first, n); };
        if (Word(a) != id)
            bad("the answer belongs to another request (transaction " + std::to_string(Word(a)) +
                ", not " + std::to_string(id) + ")");
        if (Word(a + 2) != 0)
            bad("the answer's protocol id is " + std::to_string(Word(a + 2)) + ", not 0");
        if (Word(a + 4) != length - 6)
            bad("the answer's header gives its length as " + std::to_string(Word(a + 4)) +
                " bytes, not the " + std::to_string(length - 6) + " that came");
        if (a[6] != v.unit)
            bad("the answer came from unit " + std::to_string(a[6]) + ", not unit " +
                std::to_string(v.unit));
        const int function = a[7];
        if (function == (pdu[0] | 0x80)) {
            const int code = a[8];
            // Modbus defines 1 to 6, 8, 10 and 11.
            if (code < MODBUS_EXCEPTION_ILLEGAL_FUNCTION ||
                code > MODBUS_EXCEPTION_GATEWAY_TARGET || code == 7 || code == 9)
                bad("exception code " + std::to_string(code) + ", which Modbus does not define");
            Exception(code, v, writing, first, n);
        }
        if (function != pdu[0])
            bad("the answer is " + std::string(function & 0x80 ? "an exception " : "") +
                "to function " + std::to_string(function & 0x7F) + ", not " +
                std::to_string(pdu[0]));
        return {a + 7, a + length};
    }

    // A read of n registers or coils with function: its data, which has to be bytes long.
    std::vector<uint8_t> Read(int function, const MappedVariable& v, int first, int n, int bytes) {
        std::vector<uint8_t> pdu{static_cast<uint8_t>(function)};
        PutWord(pdu, v.address + first);
        PutWord(pdu, n);
        std::vector<uint8_t> answer = Exchange(pdu, v, false, first, n);
        if (answer[1] != bytes || answer.size() != static_cast<size_t>(bytes) + 2)
            Malformed("the answer carries " + std::to_string(answer[1]) + " bytes of data, not " +
                          std::to_string(bytes),
                      v, false, first, n);
        return {answer.begin() + 2, answer.end()};
    }
    // A write: its answer has to echo the address and count written (function 5: the address
    // and the coil's new state), or the PLC confirmed another write than this one.
    void Write(const std::vector<uint8_t>& pdu, const MappedVariable& v, int first, int n) {
        const std::vector<uint8_t> answer = Exchange(pdu, v, true, first, n);
        if (answer.size() != 5) Malformed("the answer is cut short", v, true, first, n);
        const int address = Word(&answer[1]);
        const int count = pdu[0] == MODBUS_FC_WRITE_SINGLE_COIL ? 1 : Word(&answer[3]);
        if (address != v.address + first || count != n)
            Malformed("the answer confirms " + Block(v.kind, address, count) + ", not " +
                          Numbers(v.address + first, n),
                      v, true, first, n);
        if (pdu[0] == MODBUS_FC_WRITE_SINGLE_COIL && Word(&answer[3]) != Word(&pdu[3]))
            Malformed("the answer confirms " + Block(v.kind, address, 1) + " as " +
                          CoilState(Word(&answer[3])) + ", not " + CoilState(Word(&pdu[3])),
                      v, true, first, n);
    }

    const MappedVariable& Find(const std::string& name) const {
        const MappedVariable* v = mapping.Find(name);
        if (!v)
            throw Fehler(FehlerNr::UngueltigerAufruf,
                         "Invalid procedure call or argument: process variable '" + name +
                             "' is not in the Modbus mapping " + mapping.File(),
                         kSource);
        return *v;
    }

    // Whole elements per request, so that the PLC never holds half of a number.
    int ElementsPerRequest(const MappedVariable& v, bool writing) const {
        return std::max(1, RequestLimit(v.kind, writing) / v.Width());
    }

    // "writing 'NAME' (unit 1 holding registers 100..199)", with the part of a split request.
    static std::string What(const MappedVariable& v, bool writing, int first, int n) {
        std::string s =
            std::string(writing ? "writing '" : "reading '") + v.name + "' (" + v.Where();
        if (n != v.Size())
            s += ", the part " + std::to_string(v.address + first) + ".." +
                 std::to_string(v.address + first + n - 1);
        return s + ")";
    }
};

ModbusLink::ModbusLink(Mapping mapping, LinkSettings settings) : impl_(std::make_unique<Impl>()) {
    impl_->mapping = std::move(mapping);
    impl_->settings = std::move(settings);
    const LinkSettings& s = impl_->settings;
    impl_->peer = (s.host.find(':') != std::string::npos ? "[" + s.host + "]" : s.host) + ":" +
                  std::to_string(s.port);
    impl_->ctx = modbus_new_tcp_pi(s.host.c_str(), std::to_string(s.port).c_str());
    if (!impl_->ctx)
        throw ConfigError("the Modbus link to " + impl_->peer +
                          " cannot be set up: " + modbus_strerror(errno));
    auto seconds = static_cast<uint32_t>(s.timeout.count() / 1000);
    auto micros = static_cast<uint32_t>(s.timeout.count() % 1000 * 1000);
    // The whole answer within the time limit: with no time between bytes (0, 0) libmodbus
    // holds the entire confirmation to the response timeout. A time between bytes would start
    // anew at each byte, and a PLC trickling its answer would hold the panel without end.
    modbus_set_response_timeout(impl_->ctx, seconds, micros);
    modbus_set_byte_timeout(impl_->ctx, 0, 0);
    modbus_set_error_recovery(impl_->ctx, MODBUS_ERROR_RECOVERY_NONE);
}

ModbusLink::~ModbusLink() = default;

const Mapping& ModbusLink::UsedMapping() const {
    return impl_->mapping;
}
const LinkSettings& ModbusLink::Settings() const {
    return impl_->settings;
}
std::string ModbusLink::Peer() const {
    return impl_->peer;
}

Variant ModbusLink::Lesen(const std::string& name) {
    Impl& d = *impl_;
    const MappedVariable& v = d.Find(name);
    std::vector<uint16_t> words(static_cast<size_t>(v.Size()));
    const int step = d.ElementsPerRequest(v, false) * v.Width();
    for (int first = 0; first < v.Size(); first += step) {
        const int n = std::min(step, v.Size() - first);
        d.Connect(v, false, first, n);
        uint16_t* into = words.data() + first;
        if (v.kind == Kind::HoldingRegister) {
            const auto data = d.Read(MODBUS_FC_READ_HOLDING_REGISTERS, v, first, n, 2 * n);
            for (int i = 0; i < n; ++i) into[i] = Word(&data[static_cast<size_t>(2 * i)]);
        } else {
            // Coils come eight to a byte, the first in the lowest bit.
            const auto data = d.Read(MODBUS_FC_READ_COILS, v, first, n, (n + 7) / 8);
            for (int i = 0; i < n; ++i) into[i] = data[static_cast<size_t>(i / 8)] >> (i % 8) & 1;
        }
    }
    return Unpack(v, words);
}

int16_t ModbusLink::Schreiben(const std::string& name, const Variant& value) {
    Impl& d = *impl_;
    const MappedVariable& v = d.Find(name);
    const std::vector<uint16_t> words = Pack(v, value);
    const int step = d.ElementsPerRequest(v, true) * v.Width();
    for (int first = 0; first < v.Size(); first += step) {
        const int n = std::min(step, v.Size() - first);
        d.Connect(v, true, first, n);
        std::vector<uint8_t> pdu;
        if (v.kind == Kind::Coil && !v.count) {
            pdu = {MODBUS_FC_WRITE_SINGLE_COIL};
            PutWord(pdu, v.address);
            PutWord(pdu, words[0] ? 0xFF00 : 0);
        } else {
            const bool coils = v.kind == Kind::Coil;
            pdu = {static_cast<uint8_t>(coils ? MODBUS_FC_WRITE_MULTIPLE_COILS
                                              : MODBUS_FC_WRITE_MULTIPLE_REGISTERS)};
            PutWord(pdu, v.address + first);
            PutWord(pdu, n);
            pdu.push_back(static_cast<uint8_t>(coils ? (n + 7) / 8 : 2 * n));
            if (coils) {
                pdu.resize(pdu.size() + static_cast<size_t>((n + 7) / 8), 0);
                for (int i = 0; i < n; ++i)
                    if (words[static_cast<size_t>(first + i)])
                        pdu[6 + static_cast<size_t>(i / 8)] |= static_cast<uint8_t>(1 << (i % 8));
            } else {
                for (int i = 0; i < n; ++i) PutWord(pdu, words[static_cast<size_t>(first + i)]);
            }
        }
        d.Write(pdu, v, first, n);
    }
    return 0;
}

}  // namespace tessaro::modbus
