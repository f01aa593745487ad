#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "settings/reg_file_format.h"
#include "settings/value_store.h"

namespace vendrill {

// The value store where there is no registry: the folder stands for the
// key, and the values are in one file in the registry editor's export
// format, FORM.reg in that folder, with the key's one section. Creating the
// folder creates the key. A damaged or unreadable file, or one larger than
// kMaxFileSize, holds no values.
//
// Every write outside a batch, and every batch that wrote, replaces the file
// atomically, keeping the values it did not write and the other sections of
// the file. A batch reads the file once. The file is never written larger
// than kMaxFileSize: when it would be, values the write did not set are left
// out, those of other programs (and other sections as a whole) first, the
// largest first; when even that is not enough, nothing is written. A file
// already larger is someone else's: it is never replaced, writes succeed and
// store nothing, and the store says so once through its notice.
//
// A symbolic link at the file's place (to keep the file with the user's
// other settings, say, or to /dev/null to switch remembering off) stays: a
// write goes to the regular file it points to, or creates that file when it
// is missing and its folder exists. A link to anything else, a device, a
// FIFO or a folder, and a device or FIFO at the file's place, mean that
// nothing is stored: writes succeed and leave everything as it was.
class RegFileStore final : public ValueStore {
  public:
    static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

    explicit RegFileStore(std::filesystem::path folder, std::string_view formName = kFormName);

    const std::filesystem::path& folder() const { return folder_; }
    const std::filesystem::path& file() const { return file_; }
    // The section's name: the hive, a backslash and the key path.
    std::string SectionName() const;

    std::string KeyPath() const override { return keyPath_; }
    bool KeyExists() const override;
    bool CreateKey() override;
    bool ValueExists(std::string_view name) const override;
    std::optional<StoredValue> ReadValue(std::string_view name) const override;
    bool WriteText(std::string_view name, std::string_view text) override;
    bool WriteDword(std::string_view name, std::uint32_t value) override;
    void BeginBatch() override;
    bool EndBatch(bool store) override;

    // Every value in the file as it is now, in file order.
    KeyValues Load() const;

    // Where the store tells why it stores nothing (a line of text); standard
    // error unless set.
    using Notice = std::function<void(const std::string&)>;
    void SetNotice(Notice notice) { notice_ = std::move(notice); }

  private:
    struct Batch {
        RegFile file;
        std::unordered_set<std::string> written;  // lower-case names

        void Set(std::string_view name, StoredValue value);
    };

    RegFile LoadFile() const;
    bool Write(std::string_view name, StoredValue value);
    bool Store(const Batch& batch) const;
    std::optional<std::string> FileWithinSize(const Batch& batch) const;
    void NoteTooLarge() const;

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::string keyPath_;
    std::optional<Batch> batch_;
    Notice notice_;
    mutable bool toldTooLarge_ = false;
};

// Where the current user's settings folder is: $XDG_CONFIG_HOME/Vendrill, or
// ~/.config/Vendrill when that variable is unset, empty or not absolute.
// Empty when neither gives a folder.
std::filesystem::path DefaultSettingsFolder();

}  // namespace vendrill
