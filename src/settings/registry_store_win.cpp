/*
 * Reads and writes the values of one key below HKEY_CURRENT_USER through the wide-character
 * registry calls. Each operation opens the key anew and closes it before returning, so no handle
 * is kept between calls. Names and texts turn from the program's 8-bit text into UTF-16 on the way
 * in and back on the way out, while data of other types passes as raw bytes. Writing opens the key
 * without creating it, so a new key needs CreateKey first.
 */
#include "settings/registry_store_win.h"

#include <windows.h>

#include <climits>
#include <vector>

#include "settings/program_text.h"

namespace vendrill {
namespace {

std::wstring ToWide(std::string_view text) {
    const std::u16string units = ProgramTextToUtf16(text);
    return std::wstring(units.begin(), units.end());
}

// Joins byte pairs, low byte first, up to the first null: 41 00 42 00 00 00 gives "AB". Registry
// texts need not end in a null, so the end of the data stops the loop too, and an odd last byte is
// ignored.
std::string FromWideBytes(const std::vector<BYTE>& bytes) {
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto unit = static_cast<char16_t>(bytes[i] | bytes[i + 1] << 8);
        if (unit == 0) break;
        units += unit;
    }
    return Utf16ToProgramText(units);
}

// An open registry key, closed when it goes.
class Key {
  public:
    // A failed open leaves key_ null, which the bool conversion reports and the destructor skips.
    Key(const std::wstring& path, REGSAM access) {
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, access, &key_) != ERROR_SUCCESS)
            key_ = nullptr;
    }
    ~Key() {
        if (key_ != nullptr) RegCloseKey(key_);
    }
    // A copy would close the same handle twice.
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return key_ != nullptr; }
    HKEY get() const { return key_; }

  private:
    HKEY key_ = nullptr;
};

}  // namespace

RegistryStore::RegistryStore(std::string keyPath)
    : keyPath_(std::move(keyPath)), wideKeyPath_(ToWide(keyPath_)) {}

bool RegistryStore::KeyExists() const {
    return static_cast<bool>(Key(wideKeyPath_, KEY_READ));
}

bool RegistryStore::CreateKey() {
    HKEY key = nullptr;
    // Opens the key when it already exists, so calling this again succeeds.
    if (RegCreateKeyExW(HKEY_CURRENT_USER, wideKeyPath_.c_str(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

bool RegistryStore::ValueExists(std::string_view name) const {
    const Key key(wideKeyPath_, KEY_READ);
    return key && RegQueryValueExW(key.get(), ToWide(name).c_str(), nullptr, nullptr, nullptr,
                                   nullptr) == ERROR_SUCCESS;
}

std::optional<StoredValue> RegistryStore::ReadValue(std::string_view name) const {
    const Key key(wideKeyPath_, KEY_READ);
    if (!key) return std::nullopt;
    const std::wstring wideName = ToWide(name);
    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a buffer the call reports only type and size.
    LSTATUS status = RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type, nullptr, &size);
    std::vector<BYTE> bytes;
    // The value may grow between the two calls; ask again until it fits.
    while (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) {
        bytes.resize(size);
        status = RegQueryValueExW(key.get(), wideName.c_str(), nullptr, &type,
                                  bytes.empty() ? nullptr : bytes.data(), &size);
        if (status == ERROR_SUCCESS) break;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The value may also have shrunk since its size was asked, so only the bytes last delivered
    // are kept.
    bytes.resize(size);
    const auto valueType = static_cast<ValueType>(type);
    if (type == REG_SZ || type == REG_EXPAND_SZ)
        return StoredValue{valueType, FromWideBytes(bytes)};
    return StoredValue{valueType, std::string(bytes.begin(), bytes.end())};
}

bool RegistryStore::WriteText(std::string_view name, std::string_view text) {
    const std::wstring wide = ToWide(text.substr(0, text.find('\0')));
    // The size is in bytes and counts the closing null: "abc" takes (3 + 1) * 2 = 8.
    const std::size_t size = (wide.size() + 1) * sizeof(wchar_t);
    if (size > ULONG_MAX) return false;
    return Write(name, REG_SZ, wide.c_str(), static_cast<unsigned long>(size));
}

bool RegistryStore::WriteDword(std::string_view name, std::uint32_t value) {
    const DWORD data = value;
    return Write(name, REG_DWORD, &data, sizeof data);
}

bool RegistryStore::Write(std::string_view name, unsigned long type, const void* data,
                          unsigned long size) {
    const Key key(wideKeyPath_, KEY_SET_VALUE);
    return key && RegSetValueExW(key.get(), ToWide(name).c_str(), 0, type,
                                 static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
}

}  // namespace vendrill
