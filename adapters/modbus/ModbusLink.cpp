// The variable server on a PLC over libmodbus: one TCP connection, opened when needed, split
// requests for long arrays, and every protocol failure turned into a failure the panel reports.
#include <errno.h>
#include <modbus.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <string>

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

bool Malformed(int e) {
    return e == EMBBADCRC || e == EMBBADDATA || e == EMBBADEXC || e == EMBUNKEXC || e == EMBMDATA ||
           e == EMBBADSLAVE;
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
            retryAt = now + settings.holdOff;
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

    // After a failed request for the part of v that starts first registers (or coils) in and is n
    // long; the earlier parts of a write had been confirmed by the PLC.
    [[noreturn]] void Failed(int e, const MappedVariable& v, bool writing, int first, int n) {
        const std::string what = What(v, writing, first, n);
        const int done = writing ? first : 0;
        std::string partly;
        if (writing && done > 0)
            partly = "; the PLC had confirmed the first " + std::to_string(done) + " of " +
                     std::to_string(v.Size()) + (v.kind == Kind::Coil ? " coils" : " registers");
        // Parts hold whole elements: those of the confirmed parts are on the PLC, and a record
        // of the write says so.
        const int32_t confirmed = writing && v.count && done > 0 ? done / v.Width() : 0;
        if (e > MODBUS_ENOBASE && e <= EMBXGTAR) {
            // An exception answer leaves the connection in step; it stays open.
            int code = e - MODBUS_ENOBASE;
            Raise(confirmed, errors::kException + code,
                  "Modbus exception " + std::to_string(code) + " from the PLC at " + peer + " " +
                      what + " (mapping line " + std::to_string(v.line) +
                      "): " + ExceptionText(code) + partly);
        }
        Close();
        const std::string unknown = writing ? "; whether the PLC took the write is unknown" : "";
        const std::string again = "; a later call connects again";
        if (e == ETIMEDOUT) {
            retryAt = Clock::now() + settings.holdOff;
            lastFailure = "no answer within " + std::to_string(settings.timeout.count()) + " ms";
            Raise(confirmed, errors::kDeviceIo,
                  "Device I/O error: the PLC at " + peer + " did not answer within " +
                      std::to_string(settings.timeout.count()) + " ms " + what + unknown + partly +
                      again);
        }
        if (Malformed(e))
            Raise(confirmed, errors::kDeviceIo,
                  "Device I/O error: the PLC at " + peer + " answered with a malformed message " +
                      what + " (" + modbus_strerror(e) + ")" + unknown + partly + again);
        Raise(confirmed, errors::kDeviceIo,
              "Device I/O error: the connection to the PLC at " + peer + " was lost " + what +
                  " (" + modbus_strerror(e) + ")" + unknown + partly + again);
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
    std::vector<uint8_t> bits;
    const int step = d.ElementsPerRequest(v, false) * v.Width();
    for (int first = 0; first < v.Size(); first += step) {
        const int n = std::min(step, v.Size() - first);
        d.Connect(v, false, first, n);
        modbus_set_slave(d.ctx, v.unit);
        int rc = 0;
        if (v.kind == Kind::HoldingRegister) {
            rc = modbus_read_registers(d.ctx, v.address + first, n, words.data() + first);
        } else {
            bits.assign(static_cast<size_t>(n), 0);
            rc = modbus_read_bits(d.ctx, v.address + first, n, bits.data());
            for (int i = 0; rc == n && i < n; ++i) words[static_cast<size_t>(first + i)] = bits[i];
        }
        if (rc != n) d.Failed(rc < 0 ? errno : EMBBADDATA, v, false, first, n);
    }
    return Unpack(v, words);
}

int16_t ModbusLink::Schreiben(const std::string& name, const Variant& value) {
    Impl& d = *impl_;
    const MappedVariable& v = d.Find(name);
    const std::vector<uint16_t> words = Pack(v, value);
    std::vector<uint8_t> bits;
    const int step = d.ElementsPerRequest(v, true) * v.Width();
    for (int first = 0; first < v.Size(); first += step) {
        const int n = std::min(step, v.Size() - first);
        d.Connect(v, true, first, n);
        modbus_set_slave(d.ctx, v.unit);
        int rc = 0;
        if (v.kind == Kind::HoldingRegister) {
            rc = modbus_write_registers(d.ctx, v.address + first, n, words.data() + first);
        } else if (!v.count) {
            rc = modbus_write_bit(d.ctx, v.address, words[0] ? TRUE : FALSE);
        } else {
            bits.assign(words.begin() + first, words.begin() + first + n);
            rc = modbus_write_bits(d.ctx, v.address + first, n, bits.data());
        }
        if (rc < 0) d.Failed(errno, v, true, first, n);
    }
    return 0;
}

}  // namespace tessaro::modbus
