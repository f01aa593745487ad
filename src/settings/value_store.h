#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vendrill {

// Registry value types, numbered as the registry numbers them.
enum class ValueType : std::uint32_t {
    None = 0,
    Sz = 1,
    ExpandSz = 2,
    Binary = 3,
    Dword = 4,
    DwordBigEndian = 5,
    Link = 6,
    MultiSz = 7,
    Qword = 11,
};

// One stored value. For Sz and ExpandSz, data is the program's 8-bit text
// (up to the first null); for every other type it is the raw bytes as the
// registry holds them (a Dword is four bytes, least significant first).
struct StoredValue {
    ValueType type = ValueType::None;
    std::string data;

    friend bool operator==(const StoredValue&, const StoredValue&) = default;
};

StoredValue TextValue(std::string_view text);
StoredValue DwordValue(std::uint32_t value);

// Where the main window's values live: the key below HKEY_CURRENT_USER.
inline constexpr std::string_view kHiveName = "HKEY_CURRENT_USER";
inline constexpr std::string_view kRootKeyPath = "Software\\Vendrill";
inline constexpr std::string_view kFormName = "VendrillMain";
std::string FormKeyPath(std::string_view formName);

// A typed value store holding the values of one registry key. Value names
// compare without regard to ASCII letter case, as the registry's do.
class ValueStore {
  public:
    virtual ~ValueStore() = default;

    // The key's path below the hive, for messages.
    virtual std::string KeyPath() const = 0;

    virtual bool KeyExists() const = 0;
    // Creates the key and any missing keys above it; false when it cannot.
    virtual bool CreateKey() = 0;

    virtual bool ValueExists(std::string_view name) const = 0;
    // The value with its type; nothing when it is missing or cannot be read.
    virtual std::optional<StoredValue> ReadValue(std::string_view name) const = 0;

    // False when the key cannot be opened for writing or the value not set.
    // Neither creates a missing key.
    virtual bool WriteText(std::string_view name, std::string_view text) = 0;
    virtual bool WriteDword(std::string_view name, std::uint32_t value) = 0;
};

}  // namespace vendrill
