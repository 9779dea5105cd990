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
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "Anchor.h"
#include "tessaro/changes/ChangeLog.h"

namespace tessaro::changes {

namespace {

// The length of the raw key, not of its hex text: LoadOrCreateKey draws this many bytes and
// LoadKey wants exactly this many after decoding, so a change here makes it refuse the key files
// already in place.
constexpr size_t kKeyBytes = 32;

// Writes the high half of each byte first, in lower case, so byte 0x3f becomes "3f". MACs are
// compared as strings, so the case must stay as it is or records already written would no longer
// match.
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

// Takes digits of either case, and gives nothing for an odd length or any other character. Empty
// text decodes to an empty string rather than to nothing, which is why LoadKey checks the size as
// well.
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
        // Two digits make one byte: "a7" is 10 * 16 + 7 = 167.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what) {
    throw ChangeError(file.string() + ": " + what);
}

// Takes the reason from errno at the time of the call, so a caller that must clean up first has to
// save errno and put it back, as PlaceNew does around its unlink.
[[noreturn]] void FailErrno(const std::filesystem::path& file, const std::string& what) {
    Fail(file, what + ": " + std::strerror(errno));
}

// write may take only part of the text, so the loop goes on from done until everything is out. An
// interrupted call is repeated; a result of 0 counts as a failure, since going on would risk
// looping without progress.
void WriteAll(int fd, const std::string& text, const std::filesystem::path& file) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno(file, "cannot be written");
        done += static_cast<size_t>(n);
    }
}

// Reads from the descriptor's current position to the end of the file and leaves fd open even when
// it throws, so closing it is up to the caller.
std::string ReadSmall(int fd, const std::filesystem::path& file) {
    std::string text;
    std::array<char, 512> buffer{};
    for (;;) {
        ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailErrno(file, "cannot be read");
        if (n == 0) break;
        text.append(buffer.data(), static_cast<size_t>(n));
        // Checked after each block, so a file that is far too large is given up after at most 4096
        // + 512 bytes instead of being read into memory whole.
        if (text.size() > 4096) Fail(file, "is too large for what it should hold");
    }
    return text;
}

// Closes fd and throws unless it is a regular file: a FIFO or a device is no anchor.
void RefuseUnlessPlain(int fd, const std::filesystem::path& file) {
    struct stat st {};
    // fstat asks about the file already open, not about its name, so what is checked here is the
    // same file that is read or written afterwards.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(file, "the anchor is not a plain file");
    }
}

// Puts a new file holding text under file's name, complete or not at all: written to a
// temporary file of its own beside it (mode 600), synced, then linked in place, which never
// replaces a file that is there already. False when there was one. A kill on the way leaves at
// most the temporary file, never a part of the file under its name.
bool PlaceNew(const std::filesystem::path& file, const std::string& text, const std::string& what) {
    // A bare file name has no parent path; "." then gives both the temporary file and the
    // directory sync below a folder to work on.
    const std::filesystem::path folder =
        file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
    // The temporary file has to be in the same folder because a hard link cannot cross file
    // systems. For "a.key" the pattern is ".a.key.XXXXXX", and mkostemp replaces the X's inside
    // the string itself, so temporary then holds the real name.
    std::string name(".");
    name += file.filename().string();
    name += ".XXXXXX";
    std::string temporary = (folder / name).string();
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) FailErrno(file, what + " cannot be made");
    try {
        WriteAll(fd, text, file);
        if (::fsync(fd) != 0) FailErrno(file, what + " cannot be written");
    } catch (...) {
        ::close(fd);
        ::unlink(temporary.c_str());
        throw;
    }
    ::close(fd);
    const int linked = ::link(temporary.c_str(), file.c_str());
    // Saved at once because the unlink that follows may overwrite errno, which still has to tell a
    // name already taken from a real failure.
    const int error = errno;
    ::unlink(temporary.c_str());
    if (linked != 0) {
        if (error == EEXIST) return false;
        errno = error;
        FailErrno(file, what + " cannot be put in place");
    }
    // The new name durable too, so a power failure does not take back a file records depend on.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A failure from here on throws although the file already stands complete under its name, so a
    // later call finds it there.
    if (dir < 0 || ::fsync(dir) != 0) {
        if (dir >= 0) ::close(dir);
        FailErrno(file, what + " cannot be made durable");
    }
    ::close(dir);
    return true;
}

// Cuts only at the end, enough for the newline written after a new key. A blank in front stays and
// makes FromHex refuse the text.
std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.remove_suffix(1);
    return s;
}

}  // namespace

// Each field goes in as its length, a colon, the value and a newline. "ab" then "c" gives
// "2:ab\n1:c\n", while "a" then "bc" gives "1:a\n2:bc\n", so text cannot slide from one field into
// the next and keep the same MAC. The order and the format are part of every stored MAC: changing
// either makes existing records fail to verify. The record's own mac is left out, since it is
// computed from this text.
std::string CanonicalText(const Change& c, const std::string& previousMac) {
    std::string text;
    auto field = [&text](const std::string& value) {
        text += std::to_string(value.size());
        text += ':';
        text += value;
        text += '\n';
    };
    field(std::to_string(c.sequence));
    for (const std::string* f :
         {&c.time, &c.offset, &c.station, &c.host, &c.user, &c.machine, &c.access, &c.kind,
          &c.variable, &c.element, &c.column, &c.before, &c.after, &c.outcome})
        field(*f);
    // This ties the record to the one before it. The first record has no predecessor, and its
    // empty MAC goes in as "0:\n".
    field(previousMac);
    return text;
}

// HMAC-SHA256 with the key as raw bytes, not as hex; the 32 bytes of the result come back as 64
// hex digits.
std::string Mac(const std::string& key, const std::string& text) {
    std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
    unsigned int length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(),
              &length))
        throw ChangeError("the MAC of a change record cannot be computed");
    return Hex(out.data(), length);
}

// Gives nothing only when no file has that name; every other trouble throws. Callers rely on the
// difference, because nothing may lead to a new key being made, which must not happen over a key
// that is merely unreadable.
std::optional<std::string> LoadKey(const std::filesystem::path& keyFile) {
    // Without O_NONBLOCK a FIFO under the key's name would hold the station until someone
    // writes to it; fstat below refuses it.
    int fd = ::open(keyFile.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a symbolic link.
        if (errno == ELOOP) Fail(keyFile, "the station key is not a plain file (a link)");
        FailErrno(keyFile, "the station key cannot be read");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        Fail(keyFile, "the station key is not a plain file");
    }
    // 077 covers all the permission bits of group and others: mode 640 leaves 040 and is refused,
    // mode 600 leaves 0 and passes.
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

std::string LoadOrCreateKey(const std::filesystem::path& keyFile) {
    if (auto key = LoadKey(keyFile)) return *key;
    std::array<unsigned char, kKeyBytes> key{};
    // RAND_bytes returns 1 only on success; anything else stops here, before a key file exists.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        Fail(keyFile, "no random bytes for a new station key");
    // Complete or not at all: a key cut short by a kill would refuse every later write. Of two
    // stations starting at once, the one that comes second takes the first one's key.
    if (!PlaceNew(keyFile, Hex(key.data(), key.size()) + "\n", "the station key")) {
        if (auto made = LoadKey(keyFile)) return *made;
        Fail(keyFile, "the station key was removed while it was made");
    }
    // The raw bytes, the same as LoadKey will decode from the file at the next start.
    return std::string(reinterpret_cast<const char*>(key.data()), key.size());
}

// Only the extension changes, so "a.key" has its anchor in "a.anchor" in the same folder.
std::filesystem::path AnchorFile(const std::filesystem::path& keyFile) {
    std::filesystem::path anchor = keyFile;
    anchor.replace_extension(".anchor");
    return anchor;
}

namespace detail {

namespace {

// FNV-1a over the slot's text: enough to tell a torn slot, which is all it is for.
uint32_t Check(std::string_view text) {
    uint32_t h = 2166136261u;
    for (char c : text) {
        // Where char is signed, a byte above 127 would otherwise be widened with its sign and
        // change the upper bits of the hash.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    return h;
}

// Always exactly kSlotBytes long, so a shorter entry overwrites all of a longer one in place. Even
// a 19-digit sequence number with a 64-digit MAC needs only 19 + 1 + 64 + 9 = 93 characters, so
// resize pads with blanks and does not cut.
std::string Slot(const Anchor& a) {
    const std::string body = std::to_string(a.sequence) + " " + a.mac;
    char check[16];
    std::snprintf(check, sizeof check, " %08x", Check(body));
    std::string slot = body + check;
    slot.resize(kSlotBytes - 1, ' ');
    return slot + "\n";
}

std::optional<Anchor> ParseSlot(std::string_view slot) {
    // Zero bytes are stripped too: a gap in a file reads as zeros, and such a slot ends up empty
    // and is refused just below.
    while (!slot.empty() && (slot.back() == '\n' || slot.back() == ' ' || slot.back() == '\0'))
        slot.remove_suffix(1);
    // The check follows the last blank. For record 0 the MAC is empty and the body is "0 ", so two
    // blanks stand in a row; searching from the end keeps the first one in the body, where the
    // split below needs it.
    const size_t last = slot.rfind(' ');
    if (last == std::string_view::npos) return std::nullopt;
    const std::string_view body = slot.substr(0, last);
    char check[16];
    std::snprintf(check, sizeof check, "%08x", Check(body));
    if (slot.substr(last + 1) != check) return std::nullopt;
    const size_t blank = body.find(' ');
    if (blank == std::string_view::npos) return std::nullopt;
    Anchor a;
    const std::string number(body.substr(0, blank));
    try {
        size_t used = 0;
        a.sequence = std::stoll(number, &used);
        // stoll stops quietly at the first character that is no digit, so "12x" would pass as 12
        // without the comparison of used. A number that is missing or too large throws and is
        // caught below.
        if (used != number.size() || a.sequence < 0) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    a.mac = std::string(body.substr(blank + 1));
    return a;
}

// The newest valid slot of the anchor's text; nothing for an empty one.
std::optional<Anchor> ParseAnchor(const std::string& text, const std::filesystem::path& file) {
    // Made but not yet written (the first records' commit failed): no anchor yet, so a record
    // that holds records beside it is still not intact.
    if (text.empty()) return std::nullopt;
    std::optional<Anchor> newest;
    // With slots naming 42 and 41 the result is 42; if the slot of 42 is torn, its check fails and
    // 41 is taken.
    for (size_t at = 0; at < text.size(); at += kSlotBytes)
        if (auto a = ParseSlot(std::string_view(text).substr(at, kSlotBytes));
            a && (!newest || a->sequence > newest->sequence))
            newest = a;
    // Text without a valid slot must throw rather than give nothing, because nothing means that
    // there is no anchor yet.
    if (!newest) Fail(file, "the anchor holds no readable record number and MAC");
    return newest;
}

}  // namespace

std::optional<Anchor> ReadAnchor(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        if (errno == ELOOP) Fail(file, "the anchor is not a plain file (a link)");
        FailErrno(file, "the anchor cannot be read");
    }
    RefuseUnlessPlain(fd, file);
    std::string text;
    try {
        text = ReadSmall(fd, file);
    } catch (...) {
        ::close(fd);
        throw;
    }
    ::close(fd);
    return ParseAnchor(text, file);
}

// The descriptor belongs to the AnchorWriter once it is made, and its destructor closes it; on a
// refusal RefuseUnlessPlain has closed it already. A null pointer means only that no file has that
// name.
std::unique_ptr<AnchorWriter> AnchorWriter::Open(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT) return nullptr;
        if (errno == ELOOP) Fail(file, "the anchor is not a plain file (a link)");
        FailErrno(file, "the anchor cannot be opened");
    }
    RefuseUnlessPlain(fd, file);
    return std::unique_ptr<AnchorWriter>(new AnchorWriter(file, fd));
}

std::unique_ptr<AnchorWriter> AnchorWriter::OpenOrCreate(const std::filesystem::path& file) {
    if (auto opened = Open(file)) return opened;
    // Both slots name no record: a first update torn or never made leaves an anchor that lags
    // behind the record, as any other does after a crash, instead of an empty one.
    const Anchor none;
    // The result can be ignored: false means that another process placed an anchor first, and the
    // Open below takes that one.
    PlaceNew(file, Slot(none) + Slot(none), "the anchor");
    if (auto opened = Open(file)) return opened;
    Fail(file, "the anchor was removed while it was made");
}

AnchorWriter::AnchorWriter(const std::filesystem::path& file, int fd) : file_(file), fd_(fd) {}

AnchorWriter::~AnchorWriter() {
    if (fd_ >= 0) ::close(fd_);
}

// Compares the open descriptor with whatever the name leads to now. lstat does not follow a link,
// so a link put under the name counts as a replacement even if it points to the held file.
std::optional<std::string> AnchorWriter::Moved() const {
    struct stat held {
    }, named{};
    if (::fstat(fd_, &held) != 0) return "the anchor the station holds cannot be checked";
    if (::lstat(file_.c_str(), &named) != 0)
        return errno == ENOENT
                   ? "the anchor was removed"
                   : std::string("the anchor cannot be checked: ") + std::strerror(errno);
    // An inode number is unique only within its device, so both must agree.
    if (held.st_dev != named.st_dev || held.st_ino != named.st_ino)
        return "the anchor was moved away or replaced";
    return std::nullopt;
}

std::optional<Anchor> AnchorWriter::Read() const {
    // Both slots at once: the file is never larger unless someone else wrote it, which the
    // slots' checks then tell.
    std::array<char, 2 * kSlotBytes + 1> buffer{};
    size_t done = 0;
    for (;;) {
        // pread names its own offset and leaves the descriptor's position alone, so every Read
        // starts at the first slot again.
        ssize_t n =
            ::pread(fd_, buffer.data() + done, buffer.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) FailErrno(file_, "the anchor cannot be read");
        if (n == 0 || (done += static_cast<size_t>(n)) == buffer.size()) break;
    }
    // The buffer has room for one byte more than the two slots, so a larger file fills all 257
    // bytes and shows itself here.
    if (done > 2 * kSlotBytes) Fail(file_, "the anchor is larger than its two slots");
    return ParseAnchor(std::string(buffer.data(), done), file_);
}

void AnchorWriter::Write(const Anchor& a) {
    const std::string slot = Slot(a);
    // Even numbers go to offset 0 and odd ones to 128, so writing record 42 leaves the slot of
    // record 41 untouched. The sequence number must not be negative, or the offset would fall
    // before the start of the file.
    const off_t at = static_cast<off_t>((a.sequence % 2) * kSlotBytes);
    size_t done = 0;
    while (done < slot.size()) {
        ssize_t n =
            ::pwrite(fd_, slot.data() + done, slot.size() - done, at + static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) FailErrno(file_, "the anchor cannot be written");
        done += static_cast<size_t>(n);
    }
}

std::optional<std::string> EndFault(
    const std::optional<Anchor>& anchor, const Anchor& end,
    const std::function<std::optional<std::string>(int64_t)>& macAt) {
    // Worded without a subject, because Append puts "the change record" in front of it.
    const std::string ends = end.sequence == 0 ? std::string("holds no records")
                                               : "ends at record " + std::to_string(end.sequence);
    if (!anchor) {
        if (end.sequence == 0) return std::nullopt;  // a new record
        return ends + ", and its anchor is missing or empty";
    }
    // Records the anchor once named are gone, as when the record ends at 7 and the anchor names 9.
    if (end.sequence < anchor->sequence)
        return ends + ", its anchor names record " + std::to_string(anchor->sequence);
    // Sequence 0 names no record, so there is no MAC to look up; macAt would find nothing for it,
    // and a sound record whose anchor was never moved would be refused.
    if (anchor->sequence == 0) return std::nullopt;
    if (end.sequence == anchor->sequence)
        return end.mac == anchor->mac
                   ? std::nullopt
                   : std::optional<std::string>(ends + ", but not at the record its anchor names");
    // Reached only when the record runs past the anchor, say to 7 with the anchor at 5: record 5
    // must still carry the anchor's MAC. A missing record gives an empty optional, which is
    // unequal to any string, and so counts as a fault.
    if (macAt(anchor->sequence) == anchor->mac) return std::nullopt;
    return ends + ", and its record " + std::to_string(anchor->sequence) +
           " is not the one its anchor names";
}

// Key and anchor are held by reference, so both must outlive the check; passing a temporary would
// leave the references dangling.
ChainCheck::ChainCheck(const std::string& key, const std::optional<Anchor>& anchor, std::string of)
    : key_(key), anchor_(anchor), of_(std::move(of)) {}

// Takes in the record only after both tests pass, so a refused one changes no state and Records
// still counts just those before the break.
std::optional<std::string> ChainCheck::Next(const Change& c) {
    const std::string record = "record " + std::to_string(c.sequence) + of_;
    // Numbering starts at 1 without gaps, so records_ is both the count and the last number
    // accepted. After record 3, a 5 is refused as a gap and a second 3 as out of order.
    if (c.sequence != records_ + 1)
        return records_ == 0 && c.sequence > 1
                   ? record + " is the first: the records before it are missing"
                   : record + " follows record " + std::to_string(records_) +
                         ": records are missing or out of order";
    // Computed over the MAC of the last accepted record, so an altered record is reported at its
    // own number and not at the one after it.
    if (Mac(key_, CanonicalText(c, previous_)) != c.mac)
        return record +
               " does not match its MAC: it was changed, or put in the place of another, or the "
               "chain was made with another key";
    if (anchor_ && c.sequence == anchor_->sequence) anchorMac_ = c.mac;
    previous_ = c.mac;
    ++records_;
    return std::nullopt;
}

// To be called after the last Next. If the anchor's number is not beyond records_, Next has
// already met that record and kept its MAC in anchorMac_. An anchor that lags is fine: with 7
// records and the anchor at 5, only the MAC of record 5 is compared.
std::optional<std::pair<int64_t, std::string>> ChainCheck::End() const {
    if (!anchor_) {
        if (records_ > 0)
            return std::pair{int64_t{0}, "the anchor beside the key is missing or empty"};
    } else if (anchor_->sequence > records_) {
        // The place reported is the first missing record: 7 records under an anchor naming 9 give
        // 8.
        return std::pair{records_ + 1, "the record" + of_ + " ends at record " +
                                           std::to_string(records_) + ", the anchor names record " +
                                           std::to_string(anchor_->sequence) +
                                           ": records were cut off at the end"};
    } else if (anchor_->sequence > 0 && anchorMac_ != anchor_->mac) {
        return std::pair{anchor_->sequence, "record " + std::to_string(anchor_->sequence) + of_ +
                                                " is not the one the anchor names"};
    }
    return std::nullopt;
}

}  // namespace detail

}  // namespace tessaro::changes
