/*
 * Declares a store that holds only the key's path, no open handle, and takes every read and write
 * straight to the registry. It leaves the batch methods at their defaults, so EndBatch(false)
 * undoes nothing.
 */
#pragma once

#include <string>

#include "settings/value_store.h"

namespace vendrill {

// The value store in the Windows registry: one key below HKEY_CURRENT_USER.
class RegistryStore final : public ValueStore {
  public:
    explicit RegistryStore(std::string keyPath = FormKeyPath(kFormName));

    std::string KeyPath() const override { return keyPath_; }
    bool KeyExists() const override;
    bool CreateKey() override;
    bool ValueExists(std::string_view name) const override;
    std::optional<StoredValue> ReadValue(std::string_view name) const override;
    bool WriteText(std::string_view name, std::string_view text) override;
    bool WriteDword(std::string_view name, std::uint32_t value) override;

  private:
    // The size is in bytes; false when the key is missing.
    bool Write(std::string_view name, unsigned long type, const void* data, unsigned long size);

    std::string keyPath_;
    // Converted once from keyPath_, which must therefore not change alone.
    std::wstring wideKeyPath_;
};

}  // namespace vendrill
