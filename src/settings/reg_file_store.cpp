#include "settings/reg_file_store.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

#include "settings/atomic_file.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;

// Far more than the file ever holds; anything larger is not ours.
constexpr std::uintmax_t kMaxFileSize = 1 << 20;

constexpr std::string_view kFolderName = "Vendrill";

}  // namespace

RegFileStore::RegFileStore(fs::path folder, std::string_view formName)
    : folder_(std::move(folder)), keyPath_(FormKeyPath(formName)) {
    if (!folder_.empty()) file_ = folder_ / (std::string(formName) + ".reg");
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
    if (created) fs::permissions(folder_, fs::perms::owner_all, fs::perm_options::replace, error);
    return KeyExists();
}

KeyValues RegFileStore::Load() const {
    std::error_code error;
    if (file_.empty() || !fs::is_regular_file(file_, error)) return {};
    const auto size = fs::file_size(file_, error);
    if (error || size > kMaxFileSize) return {};
    std::ifstream in(file_, std::ios::binary);
    if (!in) return {};
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) return {};
    return ParseRegFile(bytes, SectionName()).value_or(KeyValues());
}

bool RegFileStore::ValueExists(std::string_view name) const {
    return Load().Find(name) != nullptr;
}

std::optional<StoredValue> RegFileStore::ReadValue(std::string_view name) const {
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

bool RegFileStore::Write(std::string_view name, StoredValue value) {
    if (!KeyExists()) return false;
    KeyValues values = Load();
    values.Set(name, std::move(value));
    // A file that is a symbolic link (kept with the user's other settings,
    // say) is replaced where the link points, and the link stays.
    std::error_code error;
    fs::path target = file_;
    if (fs::is_symlink(fs::symlink_status(file_, error))) {
        target = fs::weakly_canonical(file_, error);
        if (error) return false;
    }
    return ReplaceFileAtomically(target, SerializeRegFile(values, SectionName()));
}

fs::path DefaultSettingsFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && *config != '\0' && fs::path(config).is_absolute())
        return fs::path(config) / kFolderName;
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return fs::path(home) / ".config" / kFolderName;
    return {};
}

}  // namespace vendrill
