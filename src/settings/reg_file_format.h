#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "settings/value_store.h"

namespace vendrill {

struct NamedValue {
    std::string name;
    StoredValue value;
    friend bool operator==(const NamedValue&, const NamedValue&) = default;
};

// The values of one key in file order; names compare without regard to ASCII
// letter case. Finding and setting a value take constant time.
class KeyValues {
  public:
    const StoredValue* Find(std::string_view name) const;
    // Replaces a value of the same name where it stands, or appends.
    void Set(std::string_view name, StoredValue value);
    const std::vector<NamedValue>& values() const { return values_; }

  private:
    std::vector<NamedValue> values_;
    std::unordered_map<std::string, std::size_t> positions_;  // by lower-case name
};

// The registry editor's export format: a "Windows Registry Editor Version
// 5.00" header, then sections such as [HKEY_CURRENT_USER\Software\...] with
// one value a line: "name"="text", @="text" for the key's default value
// (the empty name), dword:, hex: and hex(N): values, long hex data continued
// with a backslash. In quoted names and texts \\, \", \n and \r stand for a
// backslash, a quotation mark, a line feed and a carriage return. Files in
// UTF-8 (with or without a byte order mark) and in UTF-16LE with a byte
// order mark, as the Windows registry editor exports, are read; files are
// written in UTF-8 with CR LF line ends. Whatever the reader takes from a
// file, writing it and reading it again gives the same values.
//
// Reads the values of the section named keyName. Nothing when the file is
// not in this format at all; a malformed value line is skipped, and so are
// the editor's deletion forms ([-key] sections, "name"=- values), which
// belong in files for import, not in a key's store.
std::optional<KeyValues> ParseRegFile(std::string_view bytes, std::string_view keyName);

// A file as a store of one key sees it: that key's values, and every other
// section (of other keys, other programs) as its lines in the file, from its
// [name] line on, each line ended with CR LF. Lines before the first section
// belong to none.
struct RegFile {
    KeyValues values;
    std::vector<std::string> otherSections;
};
std::optional<RegFile> ParseRegFileSections(std::string_view bytes, std::string_view keyName);

// A file with the section keyName holding the given values, followed by the
// other sections as they are.
std::string SerializeRegFile(const KeyValues& values, std::string_view keyName,
                             const std::vector<std::string>& otherSections = {});

// The line or lines one value takes in such a file, with their line ends.
std::string FormatRegValue(const NamedValue& value);

inline constexpr std::string_view kRegFileHeader = "Windows Registry Editor Version 5.00";

}  // namespace vendrill
