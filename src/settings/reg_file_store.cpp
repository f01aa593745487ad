/*
 * Keeps one key's values in a text file that a write replaces as a whole. Reads parse the file
 * through LoadFile, or answer from the open batch. A write outside a batch puts its value into a
 * Batch made from a fresh reading and hands that to Store; an open batch gathers writes in memory
 * until EndBatch hands it on. Store looks up the target behind any links, leaves oversized files
 * alone and lets FileWithinSize cut the text to the limit. With an empty folder path reads find
 * nothing and writes fail.
 */
#include "settings/reg_file_store.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "settings/file_access.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kFolderName = "Vendrill";

// More links than this in a row are taken for a loop.
constexpr int kMaxLinks = 40;

std::string LowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Where a write of the file goes.
struct WriteTarget {
    enum Kind {
        kFile,     // the regular file at path, or none yet
        kNowhere,  // nothing is to be stored
        kNone,     // the file cannot be written
    };
    Kind kind;
    fs::path path;
};

// Follows the links at the file's place one by one. Only the last target
// is replaced, so the links stay; a missing target is created by the write,
// which fails when its folder is missing too.
WriteTarget WriteTargetOf(const fs::path& file) {
    fs::path path = file;
    // A chain of 40 links still reaches its file in the last round; with one more the loop runs
    // out and the file counts as unwritable.
    for (int links = 0; links <= kMaxLinks; ++links) {
        std::error_code error;
        // The type decides, not error: a missing file may set error too, yet it is a target the
        // write can create.
        const fs::file_type type = fs::symlink_status(path, error).type();
        switch (type) {
            case fs::file_type::not_found:
            case fs::file_type::regular:
                return {WriteTarget::kFile, path};
            case fs::file_type::symlink: {
                const fs::path link = fs::read_symlink(path, error);
                if (error) return {WriteTarget::kNone, {}};
                // A relative link counts from the folder holding the link, not from the working
                // directory: /a/b/x.reg pointing to ../c.reg leads to /a/b/../c.reg.
                path = link.is_absolute() ? link : path.parent_path() / link;
                break;
            }
            case fs::file_type::directory:
                // A folder at the file's own place has always been an error.
                if (links == 0) return {WriteTarget::kNone, {}};
                return {WriteTarget::kNowhere, {}};
            case fs::file_type::none:
            case fs::file_type::unknown:
                return {WriteTarget::kNone, {}};
            default:
                return {WriteTarget::kNowhere, {}};
        }
    }
    return {WriteTarget::kNone, {}};
}

}  // namespace

RegFileStore::RegFileStore(fs::path folder, std::string_view formName)
    : folder_(std::move(folder)),
      keyPath_(FormKeyPath(formName)),
      notice_([](const std::string& text) { std::fprintf(stderr, "%s\n", text.c_str()); }) {
    if (!folder_.empty()) file_ = folder_ / (std::string(formName) + ".reg");
}

// Speaks at most once per store. The flag is mutable because loading and storing are const. While
// no notice is set the flag stays down, so one set later still gets the message.
void RegFileStore::NoteTooLarge() const {
    if (toldTooLarge_ || !notice_) return;
    toldTooLarge_ = true;
    notice_("The settings file " + file_.string() +
            " is larger than 1 MiB: it is left as it is, and nothing is remembered.");
}

std::string RegFileStore::SectionName() const {
    return std::string(kHiveName) + '\\' + keyPath_;
}

bool RegFileStore::KeyExists() const {
    std::error_code error;
    return !folder_.empty() && fs::is_directory(folder_, error);
}

bool RegFileStore::CreateKey() {
    if (folder_.empty()) return false;
    std::error_code error;
    const bool created = fs::create_directories(folder_, error);
    if (error) return false;
    // Only a folder made just now is narrowed to its owner; an existing one keeps its permissions.
    // A failure here does not make the creation fail.
    if (created) fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, error);
    return KeyExists();
}

KeyValues RegFileStore::Load() const {
    return LoadFile().values;
}

RegFile RegFileStore::LoadFile() const {
    if (file_.empty()) return {};
    bool tooLarge = false;
    const auto bytes = ReadRegularFile(file_, kMaxFileSize, &tooLarge);
    if (tooLarge) NoteTooLarge();
    if (!bytes) return {};
    return ParseRegFileSections(*bytes, SectionName()).value_or(RegFile());
}

bool RegFileStore::ValueExists(std::string_view name) const {
    return ReadValue(name).has_value();
}

std::optional<StoredValue> RegFileStore::ReadValue(std::string_view name) const {
    // In a batch the gathered values answer, so a read sees the batch's own earlier writes.
    if (batch_) {
        const StoredValue* value = batch_->file.values.Find(name);
        return value != nullptr ? std::optional<StoredValue>(*value) : std::nullopt;
    }
    const KeyValues values = Load();
    const StoredValue* value = values.Find(name);
    if (value == nullptr) return std::nullopt;
    return *value;
}

bool RegFileStore::WriteText(std::string_view name, std::string_view text) {
    return Write(name, TextValue(text));
}

bool RegFileStore::WriteDword(std::string_view name, std::uint32_t value) {
    return Write(name, DwordValue(value));
}

void RegFileStore::BeginBatch() {
    batch_ = Batch{LoadFile(), {}};
}

bool RegFileStore::EndBatch(bool store) {
    if (!batch_) return true;
    // The batch is closed before it is stored, so after a failed Store none is open and its writes
    // are gone. A batch that wrote nothing succeeds without touching the file.
    const Batch batch = std::move(*batch_);
    batch_.reset();
    return !store || batch.written.empty() || Store(batch);
}

bool RegFileStore::Write(std::string_view name, StoredValue value) {
    if (!KeyExists()) return false;
    if (batch_) {
        // True means gathered, not stored; a failure to store shows in EndBatch.
        batch_->Set(name, std::move(value));
        return true;
    }
    Batch batch{LoadFile(), {}};
    batch.Set(name, std::move(value));
    return Store(batch);
}

void RegFileStore::Batch::Set(std::string_view name, StoredValue value) {
    file.values.Set(name, std::move(value));
    // Kept in lower case so that FileWithinSize recognises the name however the file spells it.
    written.insert(LowerAscii(name));
}

bool RegFileStore::Store(const Batch& batch) const {
    const WriteTarget target = WriteTargetOf(file_);
    if (target.kind == WriteTarget::kNowhere) return true;
    if (target.kind == WriteTarget::kNone) return false;
    std::error_code error;
    // LoadFile gives no values for an oversized file, so going on would replace its contents with
    // little more than this write. A failed file_size returns the largest number, hence the check
    // of error after the comparison.
    if (fs::is_regular_file(target.path, error) &&
        fs::file_size(target.path, error) > kMaxFileSize && !error) {
        NoteTooLarge();
        return true;
    }
    const auto bytes = FileWithinSize(batch);
    return bytes && ReplaceFileAtomically(target.path, *bytes);
}

std::optional<std::string> RegFileStore::FileWithinSize(const Batch& batch) const {
    const std::vector<std::string>& sections = batch.file.otherSections;
    std::string file = SerializeRegFile(batch.file.values, SectionName(), sections);
    if (file.size() <= kMaxFileSize) return file;

    // What goes first: values of other programs (and other sections, each as
    // a whole) before those of this one (of other resolutions, say), the
    // largest first; never what this write set. Candidates past the values
    // stand for the sections.
    struct Candidate {
        std::size_t index;
        bool ours;
        std::size_t size;
    };
    const std::vector<NamedValue>& values = batch.file.values.values();
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (batch.written.contains(LowerAscii(values[i].name))) continue;
        candidates.push_back(
            {i, IsFormStorageValueName(values[i].name), FormatRegValue(values[i]).size()});
    }
    for (std::size_t i = 0; i < sections.size(); ++i)
        candidates.push_back({values.size() + i, false, sections[i].size()});
    // Stable, so candidates of equal rank and size go in file order.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) {
                         if (a.ours != b.ours) return b.ours;
                         return a.size > b.size;
                     });
    std::size_t size = file.size();
    std::vector<bool> dropped(values.size() + sections.size(), false);
    // With a file of 1050000 bytes and a limit of 1048576, foreign entries of 1000 and 500 bytes
    // go in turn, giving 1049000 and then 1048500; the loop stops there and this program's values
    // all stay.
    for (const Candidate& candidate : candidates) {
        if (size <= kMaxFileSize) break;
        dropped[candidate.index] = true;
        size -= candidate.size;
    }
    // Everything that may go is gone, and what this write set is still too large.
    if (size > kMaxFileSize) return std::nullopt;
    KeyValues kept;
    for (std::size_t i = 0; i < values.size(); ++i)
        if (!dropped[i]) kept.Set(values[i].name, values[i].value);
    std::vector<std::string> keptSections;
    for (std::size_t i = 0; i < sections.size(); ++i)
        if (!dropped[values.size() + i]) keptSections.push_back(sections[i]);
    // The subtraction above only predicts the size, so the text really built is measured again.
    file = SerializeRegFile(kept, SectionName(), keptSections);
    if (file.size() > kMaxFileSize) return std::nullopt;
    return file;
}

fs::path DefaultSettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0' && fs::path(config).is_absolute())
        return fs::path(config) / kFolderName;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / kFolderName;
    // A RegFileStore made with this empty path has no key and cannot create one.
    return {};
}

}  // namespace vendrill
