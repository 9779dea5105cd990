// The embedded runtime: an in-process machine control on the project folder's process image
// (machine.vars), project services and language texts over the project folder, a headless
// container, the default error-message component (errors.log) and fault injection at every seam.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "platform/Container.h"
#include "platform/Laufzeit.h"
#include "platform/Stoerstelle.h"
#include "platform/Wanduhr.h"
#include "support/Fehler.h"
#include "support/FehlerMeldung.h"
#include "support/Variant.h"

namespace tessaro::sim {

// A configuration file (machine.vars, station.ini) that cannot be used: the message names the
// file and the line ("/srv/station/machine.vars:7: missing ' = '").
class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The one reader of whole files in the embedded runtime: the content of `file`, never a part of
// it. Throws tessaro::Fehler 53 when there is no such file, 70 when reading it is not permitted,
// 75 when it is no ordinary file, holds more than `limit` bytes or fails while being read, and
// 7 when there is no memory for it; the description names the file.
std::string ReadWholeFile(const std::filesystem::path& file, std::size_t limit);

// The value syntax of machine.vars and of the console: 12 (Integer if it fits 16 bits, else
// Long), 12.5 or 1E-05 (Double), 12.5! (Single), 12& (Long), "K1" (String; \", \\, \n, \r, \t
// and \xHH for any other control byte escape), True, False, Empty, Null, [1, 2.5, 0, Empty]
// (array from 0). Throws std::invalid_argument with the reason.
Variant ParseValue(std::string_view text);
// Writes a value so that ParseValue gives it back with its type and value, on one line: a text's
// control bytes are written as escapes, its other bytes as they are. A number that is not
// finite has no such text: throws std::invalid_argument.
std::string FormatValue(const Variant& value);
// As FormatValue, except that a number that is not finite is written as Infinity, -Infinity or
// NaN (with the ! of a Single), which ParseValue does not take: for what records and reports
// show of a value that is never read back. Never throws for a value.
std::string ValueText(const Variant& value);

// Injected failures; each stays in force until Clear().
class Faults : public Stoerstelle {
  public:
    void FailRead(const std::string& name, int32_t number = FehlerNr::UngueltigerAufruf);
    void FailWrite(const std::string& name, int32_t number = FehlerNr::UngueltigerAufruf);
    void FailResolve(const std::string& relativeName);
    void FailPicture(const std::string& relativeName);
    // Reading the file fails after it was opened. The INI reader takes a 53 or 70 for a file it
    // could not open, as it would take the real ones.
    void FailFile(const std::string& relativeName, int32_t number = FehlerNr::DateiZugriffsfehler);
    void FailDbOpen();
    void FailDbUpdate(int64_t rowid);
    // Storing a record of the change record fails.
    void FailRecord();
    // index nullopt: the control without index (or every element of a control array).
    void FailProperty(const std::string& control, std::optional<int> index,
                      const std::string& property);
    void Clear();

    // Each throws the injected tessaro::Fehler when that seam is to fail.
    void CheckRead(const std::string& name) const;
    void CheckWrite(const std::string& name) const;
    void CheckResolve(const std::string& relativeName) const;
    void CheckPicture(const std::string& relativeName) const;
    void CheckFile(const std::string& relativeName) const;
    void CheckDbOpen() const;
    void CheckDbUpdate(int64_t rowid) const;
    bool RecordFails() const { return record_; }
    void EigenschaftPruefen(std::string_view control, std::optional<int> index,
                            std::string_view property) override;

  private:
    std::map<std::string, int32_t> read_, write_, file_;
    std::set<std::string> resolve_, picture_;
    bool dbOpen_ = false;
    bool record_ = false;
    std::set<int64_t> dbUpdate_;
    std::set<std::tuple<std::string, std::optional<int>, std::string>> property_;
};

// The machine control's process image, kept in machine.vars and written through atomically
// (temporary file, flush, rename) on every write, so a crash never leaves a half-written image.
// Comments and the order of lines are kept; a new variable is appended. A file that another
// program changed since this image last read or wrote it is read again before a write, and the
// write is made on what it holds then.
class MachineImage : public VariablenServer {
  public:
    // Loads the file (a missing file is an empty image); a malformed line throws ConfigError
    // and nothing of the file is changed.
    MachineImage(std::filesystem::path file, Faults& faults);

    Variant Lesen(const std::string& name) override;
    int16_t Schreiben(const std::string& name, const Variant& value) override;

    // The machine side (console `var get`/`var set`): no fault injection, no trace; Set writes
    // through like a panel write.
    std::optional<Variant> Get(const std::string& name);
    void Set(const std::string& name, const Variant& value);

    const std::filesystem::path& File() const { return file_; }

    // Called for every successful panel write, and for every panel read.
    std::function<void(const std::string& name, const Variant& value)> onWrite;
    std::function<void(const std::string& name)> onRead;

  private:
    struct Line {
        std::string text;  // the line as it stands (comments, blank lines)
        std::string name;  // empty for a comment or blank line
    };
    struct Content {
        std::vector<Line> lines;
        std::map<std::string, std::pair<size_t, Variant>> values;  // name -> line, value
        bool crlf = false;  // the file's lines end in CR LF, and are written back so
        bool bom = false;   // the file starts with a UTF-8 byte order mark, kept on writing
    };
    // Which file stands under the name, and whether it changed since it was read or written.
    struct Identity {
        uint64_t device = 0, inode = 0;
        int64_t size = 0, seconds = 0, nanoseconds = 0;
        bool operator==(const Identity&) const = default;
    };
    // What the file's text holds; a malformed line throws ConfigError naming file_ and the line.
    Content Parse(std::string_view text) const;
    // Reads the file again when it is no longer the one last read or written; gives its
    // permissions, none when there is no file. A changed file that cannot be read fails.
    std::optional<uint32_t> Refresh();
    // The file under the name, a link followed as long as it stays in the image's own folder;
    // one that leads out fails, saying the file is not `doing` ("read", "written").
    std::filesystem::path Target(const char* doing) const;
    void Store(const std::string& name, const Variant& value);
    // Writes content over the file, which has the permissions `mode` when there is one, and
    // gives the identity of the file written.
    std::optional<Identity> WriteThrough(const std::string& content,
                                         std::optional<uint32_t> mode) const;

    std::filesystem::path file_;
    Faults& faults_;
    Content image_;
    std::optional<Identity> identity_;  // of the file as last read or written; none without one
    // When a write last found the folder locked beyond the wait: the writes right after it (the
    // rest of a key 10) wait no more, so one stuck lock costs one wait, not one per value.
    std::optional<std::chrono::steady_clock::time_point> lockedOut_;
    // A file under the name that lacked variables the image held, and when it was first seen:
    // it is taken only once it has stood unchanged that long (see Refresh).
    std::optional<std::pair<Identity, std::chrono::steady_clock::time_point>> shortSeen_;
};

// station.ini, section [Station]; the section's name and its keys are compared without regard
// to letter case.
struct StationSettings {
    int16_t permission = 1;          // Bedienfreigabe
    std::string language = "de";     // Sprache
    float twipsX = 15, twipsY = 15;  // TwipsProPixelX / TwipsProPixelY
    // Every key of [Station] that was set, under its documented spelling, with its value as
    // written, for the settings of the station's other parts.
    std::map<std::string, std::string> keys;
    // The line each key of keys was set in.
    std::map<std::string, int> lines;

    // ":<line>" of the key, for a refusal of its value by another part of the station to point
    // at; empty for a key the file does not set.
    std::string LineOf(const std::string& key) const;

    // A missing file gives the defaults; a malformed line or value, and a key of [Station] that
    // no part of the station reads, throw ConfigError.
    static StationSettings Load(const std::filesystem::path& file);
    // The station.ini of a project folder; a folder that is not there or is no folder, and a
    // station.ini that a link leads out of it, throw ConfigError too.
    static StationSettings OfProject(const std::filesystem::path& folder);
};

// Project services over the project folder: "Q42_Tessaro\Q42_Tessaro.ini" resolves to
// <folder>/Q42_Tessaro/Q42_Tessaro.ini. A name that is absolute or would leave the folder, by
// ".." or by a symbolic link on its way, is refused (75, naming the name); reading and the kind
// take resolved names inside the folder.
class FolderWorld;

class ProjectServices : public ProjektDienste {
  public:
    ProjectServices(std::filesystem::path folder, Faults& faults);
    std::string DateiAufloesen(const std::string& relativeName) override;
    std::string DateiLesen(const std::string& resolved, std::size_t limit) override;
    DateiArt ArtVon(const std::string& resolved) override;
    int16_t Bedienfreigabe() override { return permission; }

    const std::filesystem::path& Folder() const { return folder_; }
    // The relative name (with backslashes) that a resolved name came from, if it lies inside
    // the folder.
    std::optional<std::string> RelativeName(const std::string& resolved) const;
    // The relative name of a resolved name that leads inside the folder, links followed;
    // anything else is refused (75).
    std::string Inside(const std::string& resolved) const;

    int16_t permission = 1;

  private:
    std::filesystem::path folder_;  // absolute, normalised
    Faults& faults_;
    std::shared_ptr<const FolderWorld> world_;  // where the folder leads, links followed
};

// Language texts: <folder>/texts/<language>.txt, UTF-8, one key=text a line.
class LanguageTexts : public SprachTexte {
  public:
    explicit LanguageTexts(std::filesystem::path textsFolder, std::string language = "de");
    std::string Text(const std::string& key) override;  // a missing key gives the key itself
    void SetLanguage(const std::string& language);
    const std::string& Language() const { return language_; }
    // Why the language's file could not be read, in plain words for the operator's log
    // ("texts/xx.txt cannot be read (there is no such file): …"); empty when it was read.
    const std::string& Unreadable() const { return unreadable_; }

  private:
    void Load();
    std::filesystem::path folder_;
    std::string language_;
    std::map<std::string, std::string> texts_;
    std::string unreadable_;
};

// Recognises a picture by its content (BMP, GIF, PNG, JPEG), whatever its name says, from its
// first bytes: a file that is none is not read further. Throws tessaro::Fehler 53 for a missing
// file, 75 for a FIFO, a device, a folder or a file larger than 64 MB, and 481 for a file that
// is no picture it can read.
Bild RecognisePicture(const std::filesystem::path& file);

// The headless container: records message boxes and drawing through its callbacks.
class HeadlessContainer : public Container {
  public:
    HeadlessContainer(std::string componentName, ProjectServices& services, Faults& faults);

    void MessageBox(const std::string& text, const std::optional<std::string>& title) override;
    std::string EigenerDateiName() override { return componentName_; }
    float TwipsProPixelX() override { return twipsX; }
    float TwipsProPixelY() override { return twipsY; }
    std::shared_ptr<const Bild> BildLaden(const std::string& file) override;
    void Zeichnen(Form form, float x1, float y1, float x2, float y2, int32_t color) override;
    Stoerstelle* Stoerungen() override { return &faults_; }

    float twipsX = 15, twipsY = 15;
    std::function<void(const std::string& text, const std::optional<std::string>& title)>
        onMessageBox;
    std::function<void(Form, float, float, float, float, int32_t)> onDraw;

  private:
    std::string componentName_;
    ProjectServices& services_;
    Faults& faults_;
};

// The runtime's clock: the system's local time, or a time fixed for a test or a rehearsal.
class SimClock : public Wanduhr {
  public:
    std::chrono::local_seconds Jetzt() override;
    // The clock stands at `time` until Release().
    void Set(std::chrono::local_seconds time) { fixed_ = time; }
    void Release() { fixed_.reset(); }

  private:
    std::optional<std::chrono::local_seconds> fixed_;
};

// The default error-message component: appends every report (time, number, description,
// source, procedure, first-report flag) to errors.log in the project folder and to standard
// error.
class ErrorLog : public FehlerMeldung {
  public:
    // The clock stamps the lines and must outlive the log.
    explicit ErrorLog(std::filesystem::path logFile, bool toStderr = true,
                      Wanduhr& clock = SystemUhr());
    void ErrMessage(double& number, std::string& description, std::string& source,
                    std::string& procedure, bool first) override;
    void CloseMe() override;

    std::function<void(double, const std::string&, const std::string&, const std::string&, bool)>
        onReport;
    std::function<void()> onClose;

  private:
    std::filesystem::path file_;
    bool toStderr_;
    Wanduhr& clock_;
};

// Everything of the embedded runtime for one project folder.
class Runtime {
  public:
    // Loads station.ini and machine.vars; a malformed one throws ConfigError.
    explicit Runtime(std::filesystem::path projectFolder,
                     std::string componentName = "Q42_Tessaro");
    // The parts refer to each other (and error components to the runtime), so a copy would
    // point into the original.
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    Faults faults;
    SimClock clock;  // stamps errors.log; a host or a test may point its process state at it
    StationSettings station;
    MachineImage machine;
    ProjectServices services;
    LanguageTexts texts;
    HeadlessContainer container;

    // Makes the error-message component: an ErrorLog on <folder>/errors.log, with the hooks
    // below forwarded to it. It refers to this runtime and must not outlive it.
    std::shared_ptr<FehlerMeldung> MakeErrorComponent();
    bool errorsToStderr = true;
    std::function<void(double, const std::string&, const std::string&, const std::string&, bool)>
        onReport;
    std::function<void()> onClose;
};

}  // namespace tessaro::sim
