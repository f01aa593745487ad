#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/value_store.h"

namespace vendrill {

struct NamedValue {
    std::string name;
    StoredValue value;
    friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

// The values of one key in file order; names compare without regard to ASCII
// letter case.
class KeyValues {
  public:
    const StoredValue* Find(std::string_view name) const;
    // Replaces a value of the same name where it stands, or appends.
    void Set(std::string_view name, StoredValue value);
    void Remove(std::string_view name);
    const std::vector<NamedValue>& values() const { return values_; }

  private:
    std::vector<NamedValue> values_;
};

// The registry editor's export format: a "Windows Registry Editor Version
// 5.00" header, then sections such as [HKEY_CURRENT_USER\Software\...] with
// one value a line: "name"="text", dword:, hex: and hex(N): values, long hex
// data continued with a backslash. Files in UTF-8 (with or without a byte
// order mark) and in UTF-16LE with a byte order mark are read; files are
// written in UTF-8 with CR LF line ends.
//
// Reads the values of the section named keyName. Nothing when the file is
// not in this format at all; a malformed value line is skipped.
std::optional<KeyValues> ParseRegFile(std::string_view bytes, std::string_view keyName);

// A file with the one section keyName holding the given values.
std::string SerializeRegFile(const KeyValues& values, std::string_view keyName);

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

}  // namespace vendrill
