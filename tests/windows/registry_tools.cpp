#include "registry_tools.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace vendrill::test {

// The length comes from size(), so nulls inside the text survive, and one more character is copied
// for the terminator. L"-1" becomes six bytes, an empty text two.
RawValue Utf16Value(DWORD type, const std::wstring& text) {
    RawValue value{type, {}};
    const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
    value.data.assign(bytes, bytes + (text.size() + 1) * sizeof(wchar_t));
    return value;
}

// The bytes are copied as they lie in memory, lowest first: 5 becomes 05 00 00 00.
RawValue DwordRawValue(DWORD value) {
    return BytesValue(REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}

// Nothing is added, so a terminator must be part of bytes if the value is to have one.
RawValue BytesValue(DWORD type, const std::string& bytes) {
    return {type, std::vector<BYTE>(bytes.begin(), bytes.end())};
}

std::map<std::wstring, RawValue> ReadAllValues(HKEY root, const std::wstring& path) {
    std::map<std::wstring, RawValue> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
    for (DWORD index = 0;; ++index) {
        wchar_t name[16384];
        DWORD nameLength = std::size(name);
        DWORD type = REG_NONE;
        DWORD size = 0;
        // With no data buffer this call only reports type and size. The first status other than
        // success ends the loop, normally because no values are left.
        if (RegEnumValueW(key, index, name, &nameLength, nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS)
            break;
        RawValue value{type, std::vector<BYTE>(size)};
        // The first call replaced the capacity by the name's length without its null. Unless it is
        // reset, the second call would find no room for the null and fail.
        nameLength = std::size(name);
        EXPECT_EQ(RegEnumValueW(key, index, name, &nameLength, nullptr, &value.type,
                                value.data.data(), &size),
                  ERROR_SUCCESS);
        value.data.resize(size);
        values[std::wstring(name, nameLength)] = value;
    }
    RegCloseKey(key);
    return values;
}

void SetRawValue(HKEY root, const std::wstring& path, const std::wstring& name,
                 const RawValue& value) {
    HKEY key = nullptr;
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure.
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExW(key, name.c_str(), 0, value.type, value.data.data(),
                             static_cast<DWORD>(value.data.size())),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

bool SetEveryonesAccess(HKEY root, const std::wstring& path, ACCESS_MASK access) {
    HKEY key = nullptr;
    // Asking for WRITE_DAC alone lets this open a key on which setting values is denied, as long
    // as that right remains.
    if (RegOpenKeyExW(root, path.c_str(), 0, WRITE_DAC, &key) != ERROR_SUCCESS) return false;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    alignas(ACL) BYTE aclBuffer[256];
    auto* acl = reinterpret_cast<ACL*>(aclBuffer);
    SECURITY_DESCRIPTOR descriptor;
    // The chain stops at the first failure. The descriptor points into aclBuffer, which must live
    // until RegSetKeySecurity returns.
    const bool set =
        AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone) &&
        InitializeAcl(acl, sizeof aclBuffer, ACL_REVISION) &&
        AddAccessAllowedAce(acl, ACL_REVISION, access, everyone) &&
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) &&
        RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor) == ERROR_SUCCESS;
    if (everyone != nullptr) FreeSid(everyone);
    RegCloseKey(key);
    return set;
}

void DeleteKeyTree(HKEY root, const std::wstring& path) {
    // Given a path, RegDeleteTreeW removes the named key itself too, not just what lies below it.
    const LSTATUS status = RegDeleteTreeW(root, path.c_str());
    EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
        << "cannot delete a test key, error " << status;
}

void OwnCurrentUser::SetUp() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    ASSERT_GT(length, 0u);
    // A program named sample.exe running as process 1234 gets "Software\Vendrill
    // Tests\sample-1234".
    path_ = L"Software\\Vendrill Tests\\" +
            std::filesystem::path(std::wstring(self, length)).stem().wstring() + L"-" +
            std::to_wstring(GetCurrentProcessId());
    // Process ids are reused, so a run that ended early may have left a key of this name.
    DeleteKeyTree(HKEY_CURRENT_USER, path_);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    // The override holds a handle of its own.
    const LSTATUS overridden = RegOverridePredefKey(HKEY_CURRENT_USER, key);
    // A value set through HKEY_CURRENT_USER must land in the key.
    const DWORD probe = GetCurrentProcessId();
    // Written through HKEY_CURRENT_USER but read back through the direct handle, so the values
    // agree only if the override works.
    const bool set =
        RegSetValueExW(HKEY_CURRENT_USER, L"probe", 0, REG_DWORD,
                       reinterpret_cast<const BYTE*>(&probe), sizeof probe) == ERROR_SUCCESS;
    DWORD landed = 0;
    DWORD size = sizeof landed;
    const bool found = RegQueryValueExW(key, L"probe", nullptr, nullptr,
                                        reinterpret_cast<BYTE*>(&landed), &size) == ERROR_SUCCESS;
    // Cleaning up comes before the checks, because a failed ASSERT returns at once and would leave
    // the handle open.
    RegDeleteValueW(key, L"probe");
    RegCloseKey(key);
    ASSERT_EQ(overridden, ERROR_SUCCESS) << "cannot stand a key in for HKEY_CURRENT_USER";
    ASSERT_TRUE(set && found && landed == probe)
        << "HKEY_CURRENT_USER does not reach the key that stands in for it";
}

void OwnCurrentUser::TearDown() {
    EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, nullptr), ERROR_SUCCESS);
    DeleteKeyTree(HKEY_CURRENT_USER, path_);
    // The parent goes with the last of them.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Vendrill Tests");
}

}  // namespace vendrill::test
