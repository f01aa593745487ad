// How the programs find the client library on Windows: never in the current
// folder, and a failure that tells a missing file, a 32-bit DLL and a missing
// dependency apart, after the usual "Can't load library NAME ".
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/service/services_api.h"
#include "errors/exceptions.h"
#include "test_server.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;

// Builds failing client-library loads and checks the wording of the error. The fixture supplies an
// empty scratch folder, the tests copy prepared DLLs into it, and each load goes through one
// helper that turns the outcome into text. A load that succeeds gives "loaded", which matches no
// expected beginning, so it fails the checks just as a wrong message does.
std::string LoadFailure(const std::string& name) {
    try {
        LoadClientLibrary(name);
    } catch (const Exception& e) {
        return e.Message();
    }
    return "loaded";
}

class LibrarySearchTest : public testing::Test {
  protected:
    // Out of the folder before it goes.
    ~LibrarySearchTest() override { SetCurrentDirectoryW(fs::temp_directory_path().c_str()); }

    test::ScratchDir scratch;
    const fs::path& folder = scratch.path();
};

TEST_F(LibrarySearchTest, ALibraryInTheCurrentFolderIsNotLoaded) {
    // The copy bears exactly the name asked for, so a search that looked in the current folder
    // would find it.
    fs::copy_file(fs::path(VENDRILL_STAND_IN_CLIENT), folder / L"gds32.dll");
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    const std::string failure = LoadFailure("gds32.dll");
    EXPECT_TRUE(
        failure.starts_with("Can't load library gds32.dll (no such file in the program's "
                            "folder, the system folders or PATH: "))
        << failure;
    // The message goes on to a second name, with a reason of its own.
    EXPECT_NE(failure.find("; fbclient.dll (no such file"), std::string::npos) << failure;
}

TEST_F(LibrarySearchTest, EachFailureTellsItsCause) {
    fs::copy_file(fs::path(VENDRILL_32_BIT_DLL), folder / L"client32.dll");
    fs::copy_file(fs::path(VENDRILL_NEEDS_ABSENT_DLL), folder / L"needs-absent.dll");
    const std::string thirtyTwo = (folder / L"client32.dll").string();
    const std::string needsAbsent = (folder / L"needs-absent.dll").string();
    const struct {
        std::string name;
        std::string reason;
    } cases[] = {
        {"vendrill-no-such-client.dll",
         "Can't load library vendrill-no-such-client.dll (no such file in the program's folder, "
         "the system folders or PATH: "},
        {thirtyTwo,
         "Can't load library " + thirtyTwo + " (" + thirtyTwo + " is not a 64-bit DLL: "},
        {needsAbsent, "Can't load library " + needsAbsent + " (" + needsAbsent +
                          " needs a DLL that is missing: "},
    };
    for (const auto& c : cases) {
        const std::string failure = LoadFailure(c.name);
        EXPECT_TRUE(failure.starts_with(c.reason)) << failure;
        // The system's own words follow, then the closing parenthesis.
        EXPECT_GT(failure.size(), c.reason.size() + 5) << failure;
        EXPECT_TRUE(failure.ends_with(")")) << failure;
    }
}

}  // namespace
}  // namespace vendrill
