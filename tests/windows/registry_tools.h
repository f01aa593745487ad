#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace vendrill::test {

// One registry value as the registry itself holds it.
struct RawValue {
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
    friend bool operator==(const RawValue&, const RawValue&) = default;
};

RawValue Utf16Value(DWORD type, const std::wstring& text);  // with its terminating null
RawValue DwordRawValue(DWORD value);
RawValue BytesValue(DWORD type, const std::string& bytes);

// Every value of a key, by name; empty when the key is missing. Read with the
// registry's own calls, not through the code under test.
std::map<std::wstring, RawValue> ReadAllValues(HKEY root, const std::wstring& path);

// Creates the key if needed and sets one value; fails the test on an error.
void SetRawValue(HKEY root, const std::wstring& path, const std::wstring& name,
                 const RawValue& value);

// Replaces a key's permissions by one entry: everyone gets the given access.
// False when the key is missing or its permissions cannot be changed.
bool SetEveryonesAccess(HKEY root, const std::wstring& path, ACCESS_MASK access);

// Removes a key with everything below it; a missing key is fine.
void DeleteKeyTree(HKEY root, const std::wstring& path);

// Gives the test program a HKEY_CURRENT_USER of its own, so that programs run
// side by side never meet in the program's key: a key named after the
// process, below "Software\Vendrill Tests" of the real one, that every call of
// this process reaches as HKEY_CURRENT_USER (RegOverridePredefKey). Removed
// with all it holds at the end. Programs it starts keep the real one.
class OwnCurrentUser : public testing::Environment {
  public:
    void SetUp() override;
    void TearDown() override;

  private:
    std::wstring path_;
};

}  // namespace vendrill::test
