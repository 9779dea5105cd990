// The chain's arithmetic and its two small files: the canonical text, the MAC, the key and the
// anchor.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "Anchor.h"
#include "tessaro/changes/ChangeLog.h"

namespace tessaro::changes {

namespace {

constexpr size_t kKeyBytes = 32;

std::string Hex(const unsigned char* bytes, size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xF];
    }
    return hex;
}

std::optional<std::string> FromHex(std::string_view hex) {
    auto digit = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    if (hex.size() % 2) return std::nullopt;
    std::string bytes;
    for (size_t i = 0; i < hex.size(); i += 2) {
        int high = digit(hex[i]), low = digit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what) {
    throw ChangeError(file.string() + ": " + what);
}

[[noreturn]] void FailErrno(const std::filesystem::path& file, const std::string& what) {
    Fail(file, what + ": " + std::strerror(errno));
}

void WriteAll(int fd, const std::string& text, const std::filesystem::path& file) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno(file, "cannot be written");
        done += static_cast<size_t>(n);
    }
}

std::string ReadSmall(int fd, const std::filesystem::path& file) {
    std::string text;
    std::array<char, 512> buffer{};
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailErrno(file, "cannot be read");
        if (n == 0) break;
        text.append(buffer.data(), static_cast<size_t>(n));
        if (text.size() > 4096) Fail(file, "is too large for what it should hold");
    }
    return text;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string CanonicalText(const Change& c, const std::string& previousMac) {
    std::string text;
    auto field = [&text](const std::string& value) {
        text += std::to_string(value.size());
        text += ':';
        text += value;
        text += '\n';
    };
    field(std::to_string(c.sequence));
    for (const std::string* f : {&c.time, &c.offset, &c.station, &c.host, &c.user, &c.machine,
                                 &c.access, &c.kind, &c.variable, &c.element, &c.column,
                                 &c.before, &c.after, &c.outcome})
        field(*f);
    field(previousMac);
    return text;
}

std::string Mac(const std::string& key, const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(),
              &length))
        throw ChangeError("the MAC of a change record cannot be computed");
    return Hex(out.data(), length);
}

std::string LoadOrCreateKey(const std::filesystem::path& keyFile) {
    // Made exclusively, so two stations starting at once never write two keys.
    int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::array<unsigned char, kKeyBytes> key{};
        if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
            ::close(fd);
            ::unlink(keyFile.c_str());
            Fail(keyFile, "no random bytes for a new station key");
        }
        try {
            WriteAll(fd, Hex(key.data(), key.size()) + "\n", keyFile);
            if (::fsync(fd) != 0) FailErrno(keyFile, "cannot be written");
        } catch (...) {
            ::close(fd);
            ::unlink(keyFile.c_str());
            throw;
        }
        ::close(fd);
        return std::string(reinterpret_cast<const char*>(key.data()), key.size());
    }
    if (errno != EEXIST) FailErrno(keyFile, "the station key cannot be made");

    fd = ::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) FailErrno(keyFile, "the station key cannot be read");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(keyFile, "the station key is not a plain file");
    }
    if ((st.st_mode & 077) != 0 || st.st_uid != ::geteuid()) {
        ::close(fd);
        Fail(keyFile,
             "the station key may be read or written by others: it must belong to the station's "
             "user with mode 600");
    }
    std::string text;
    try {
        text = ReadSmall(fd, keyFile);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    auto key = FromHex(Trimmed(text));
    if (!key || key->size() != kKeyBytes)
        Fail(keyFile, "the station key is not 64 hexadecimal digits");
    return *key;
}

std::filesystem::path AnchorFile(const std::filesystem::path& keyFile) {
    std::filesystem::path anchor = keyFile;
    anchor.replace_extension(".anchor");
    return anchor;
}

namespace detail {

std::optional<Anchor> ReadAnchor(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        FailErrno(file, "the anchor cannot be read");
    }
    std::string text;
    try {
        text = ReadSmall(fd, file);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    std::string_view t = Trimmed(text);
    size_t blank = t.find(' ');
    Anchor a;
    try {
        size_t used = 0;
        a.sequence = std::stoll(std::string(t.substr(0, blank)), &used);
        if (blank == std::string_view::npos || used != blank) throw std::invalid_argument("");
    } catch (const std::exception&) {
        Fail(file, "the anchor is not 'SEQUENCE MAC'");
    }
    a.mac = std::string(t.substr(blank + 1));
    return a;
}

void WriteAnchor(const std::filesystem::path& file, const Anchor& a) {
    // A temporary name of its own beside the anchor, then an atomic rename: a crash leaves the
    // old anchor or the new one, never half of one.
    std::string temporary = file.string() + ".XXXXXX";
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) FailErrno(file, "the anchor cannot be written");
    try {
        WriteAll(fd, std::to_string(a.sequence) + " " + a.mac + "\n", file);
        if (::fsync(fd) != 0) FailErrno(file, "the anchor cannot be written");
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    if (::rename(temporary.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        FailErrno(file, "the anchor cannot be written");
    }
    int dir = ::open(file.parent_path().empty() ? "." : file.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace detail

}  // namespace tessaro::changes
