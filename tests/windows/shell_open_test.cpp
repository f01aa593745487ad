// ShellOpen against the real ShellExecute: the codes it returns and what
// CheckShellResult makes of them.

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "errors/exceptions.h"
#include "hang_limit.h"
#include "registry_tools.h"
#include "test_server.h"
#include "ui/links/shell_open.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;

const std::wstring kExtension = L".vendrilltest";
const std::wstring kFileType = L"Vendrill.TestFile";

// The message ShellOpen raises for a target, or a failure when it raises none.
std::string ShellOpenError(const std::string& target) {
    try {
        ShellOpen(0, target);
    } catch (const EMyException& e) {
        return e.Message();
    }
    ADD_FAILURE() << "opening " << target << " raised nothing";
    return {};
}

void CreateFileWithText(const fs::path& path) {
    std::ofstream(path) << "Vendrill\r\n";
    ASSERT_TRUE(fs::exists(path));
}

// The witness program lies beside this test program.
std::wstring WitnessPath() {
    wchar_t self[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
    EXPECT_GT(length, 0u);
    return (fs::path(std::wstring(self, length)).parent_path() / L"shell_open_witness.exe")
        .wstring();
}

// The file the witness program was asked to open; the shell starts it and
// returns, so this waits for its record. The record appears whole, but under
// Wine the rename that puts it in place may still hold it for a moment, when
// it cannot be opened yet: a record that reads empty is read again.
fs::path OpenedFile(const fs::path& file) {
    fs::path record = file;
    record += ".opened";
    std::string bytes;
    const bool read = test::WaitUntil([&] {
        std::ifstream in(record, std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(in), {});
        return !bytes.empty();
    });
    if (!read) {
        ADD_FAILURE() << "no program opened " << file
                      << (fs::exists(record) ? " (its record stays empty)" : "");
        return {};
    }
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()),
                        bytes.size() / sizeof(wchar_t));
}

class ShellOpenTest : public testing::Test {
  protected:
    ~ShellOpenTest() override {
        test::DeleteKeyTree(HKEY_CLASSES_ROOT, kExtension);
        test::DeleteKeyTree(HKEY_CLASSES_ROOT, kFileType);
    }

    test::ScratchDir scratch;
};

TEST_F(ShellOpenTest, AFileThatDoesNotExistIsNotFound) {
    const std::string target = (scratch.path() / "missing.txt").string();
    EXPECT_EQ(PlatformShellOpener().Open(0, target), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(ShellOpenError(target), "The specified file was not found.");
}

TEST_F(ShellOpenTest, AFileOfATypeWithoutProgramHasNoAssociation) {
    const fs::path file = scratch.path() / "notes.vendrill-no-program";
    CreateFileWithText(file);
    EXPECT_EQ(PlatformShellOpener().Open(0, file.string()), SE_ERR_NOASSOC);
    EXPECT_EQ(ShellOpenError(file.string()),
              "There is no application associated with the given filename extension.");
}

TEST_F(ShellOpenTest, AFileOfATypeWithAProgramIsOpenedByItsDefaultAction) {
    // Only the default verb has a program: another verb, or the target in the
    // wrong argument, gives a failure code instead.
    test::SetRawValue(HKEY_CLASSES_ROOT, kExtension, L"", test::Utf16Value(REG_SZ, kFileType));
    const std::wstring command = L"\"" + WitnessPath() + L"\" \"%1\"";
    test::SetRawValue(HKEY_CLASSES_ROOT, kFileType + L"\\shell\\open\\command", L"",
                      test::Utf16Value(REG_SZ, command));
    const fs::path first = scratch.path() / ("first" + fs::path(kExtension).string());
    const fs::path second = scratch.path() / ("second" + fs::path(kExtension).string());
    CreateFileWithText(first);
    CreateFileWithText(second);

    // One witness at a time: each is started only once the last has done its
    // work, as a user clicks one file after another.
    EXPECT_GT(static_cast<std::uintptr_t>(PlatformShellOpener().Open(0, first.string())), 32u);
    EXPECT_EQ(OpenedFile(first), first);
    EXPECT_NO_THROW(ShellOpen(0, second.string()));
    EXPECT_EQ(OpenedFile(second), second);
}

}  // namespace
}  // namespace vendrill
