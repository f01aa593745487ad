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

// The names of the values the form storage writes: these, MinMaxPos and
// NormPos also with a resolution suffix such as "(1024x768)", and each
// remembered field's control name followed by kTextSuffix (kCheckedSuffix
// for a check box, kValueSuffix for a number).
inline constexpr std::string_view kFormVersionName = "FormVersion";
inline constexpr std::string_view kFlagsName = "Flags";
inline constexpr std::string_view kPixelsPerInchName = "PixelsPerInch";
inline constexpr std::string_view kMinMaxPosName = "MinMaxPos";
inline constexpr std::string_view kNormPosName = "NormPos";
inline constexpr std::string_view kTextSuffix = "_Text";
inline constexpr std::string_view kCheckedSuffix = "_Checked";
// A number kept as a REG_DWORD.
inline constexpr std::string_view kValueSuffix = "_Value";
// Whether a value of this name is one the form storage writes.
bool IsFormStorageValueName(std::string_view name);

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

    // A batch is a run of reads and writes that the store may answer from
    // one reading of its values and whose writes it may gather and store at
    // its end, all of them or none: EndBatch(true) stores them and is false
    // when that fails, which stores none; EndBatch(false) drops them. A store
    // that reads and writes each value at once, as the registry does,
    // ignores batches. Batches do not nest.
    virtual void BeginBatch() {}
    virtual bool EndBatch(bool /*store*/) { return true; }
};

}  // namespace vendrill
