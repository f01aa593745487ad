#pragma once

#include <filesystem>
#include <string>

#include "settings/reg_file_format.h"
#include "settings/value_store.h"

namespace vendrill {

// The value store where there is no registry: the folder stands for the
// key, and the values are in one file in the registry editor's export
// format, FORM.reg in that folder, with the key's one section. Creating the
// folder creates the key. Every write replaces the file atomically; a
// damaged or unreadable file holds no values.
class RegFileStore final : public ValueStore {
  public:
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

    // Every value in the file, in file order.
    KeyValues Load() const;

  private:
    bool Write(std::string_view name, StoredValue value);

    std::filesystem::path folder_;
    std::filesystem::path file_;
    std::string keyPath_;
};

// Where the current user's settings folder is: $XDG_CONFIG_HOME/Vendrill, or
// ~/.config/Vendrill when that variable is unset, empty or not absolute.
// Empty when neither gives a folder.
std::filesystem::path DefaultSettingsFolder();

}  // namespace vendrill
