#include "settings/reg_file_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include "settings_printers.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "test_server.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

unsigned Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

class RegFileStoreTest : public testing::Test {
  protected:
    test::ScratchDir scratch;
    fs::path folder = scratch.path() / "config" / "Vendrill";
    RegFileStore store{folder};
};

TEST_F(RegFileStoreTest, TheFolderIsTheKeyAndOnlyCreatingItMakesIt) {
    EXPECT_EQ(store.file(), folder / "VendrillMain.reg");
    EXPECT_EQ(store.KeyPath(), "Software\\Vendrill\\VendrillMain");
    EXPECT_FALSE(store.KeyExists());
    EXPECT_FALSE(store.ValueExists("FormVersion"));
    EXPECT_FALSE(store.ReadValue("FormVersion").has_value());
    EXPECT_FALSE(store.WriteDword("FormVersion", 0)) << "a missing key cannot be written";
    EXPECT_FALSE(fs::exists(folder)) << "reading and failed writes create nothing";

    ASSERT_TRUE(store.CreateKey());
    EXPECT_TRUE(store.KeyExists());
    EXPECT_EQ(Mode(folder), 0700u);
    EXPECT_TRUE(store.CreateKey()) << "an existing key is no failure";
}

TEST_F(RegFileStoreTest, WrittenValuesReadBackFromAFileOnlyTheOwnerMayRead) {
    ASSERT_TRUE(store.CreateKey());
    ASSERT_TRUE(store.WriteDword("FormVersion", 0xFFFFFFFFu));
    ASSERT_TRUE(store.WriteText("edUser_Text", "SYSDBA"));
    ASSERT_TRUE(store.WriteText("EDUSER_TEXT", "Иван \"admin\""));

    const RegFileStore again(folder);
    EXPECT_TRUE(again.ValueExists("formversion"));
    EXPECT_EQ(again.ReadValue("FormVersion"), DwordValue(0xFFFFFFFFu));
    EXPECT_EQ(again.ReadValue("edUser_Text"), TextValue("Иван \"admin\""));
    EXPECT_EQ(again.Load().values().size(), 2u);
    EXPECT_EQ(Mode(store.file()), 0600u);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"VendrillMain.reg"})
        << "no temporary file stays behind";
    EXPECT_TRUE(ReadAll(store.file()).starts_with("Windows Registry Editor Version 5.00\r\n"));
}

TEST_F(RegFileStoreTest, AWriteReplacesTheFileInsteadOfRewritingIt) {
    ASSERT_TRUE(store.CreateKey());
    ASSERT_TRUE(store.WriteText("edDatabase_Text", "old"));
    const std::string before = ReadAll(store.file());
    // A second name for the old file shows whether the write went into it.
    const fs::path oldFile = scratch.path() / "old.reg";
    fs::create_hard_link(store.file(), oldFile);

    ASSERT_TRUE(store.WriteText("edDatabase_Text", "new"));
    EXPECT_EQ(ReadAll(oldFile), before);
    EXPECT_EQ(store.ReadValue("edDatabase_Text"), TextValue("new"));
}

TEST_F(RegFileStoreTest, AFileThatIsALinkIsWrittenWhereTheLinkPoints) {
    ASSERT_TRUE(store.CreateKey());
    const fs::path dotfiles = scratch.path() / "dotfiles";
    fs::create_directory(dotfiles);
    const fs::path real = dotfiles / "VendrillMain.reg";
    std::ofstream(real) << "";
    fs::create_symlink(real, store.file());

    ASSERT_TRUE(store.WriteText("edUser_Text", "ADMIN"));
    EXPECT_TRUE(fs::is_symlink(store.file()));
    EXPECT_EQ(RegFileStore(dotfiles).ReadValue("edUser_Text"), TextValue("ADMIN"));
    EXPECT_EQ(Entries(dotfiles), std::vector<std::string>{"VendrillMain.reg"});
}

TEST_F(RegFileStoreTest, ValuesSomeoneElseStoredAreKeptAsTheyWere) {
    ASSERT_TRUE(store.CreateKey());
    WriteAll(store.file(),
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
             "\"Extra\"=hex(b):01,00,00,00,00,00,00,00\r\n"
             "\"Path\"=hex(2):41,00,00,00\r\n");
    ASSERT_TRUE(store.WriteDword("FormVersion", 0));
    const std::vector<NamedValue> expected = {
        {"Extra", {ValueType::Qword, std::string("\x01\0\0\0\0\0\0\0", 8)}},
        {"Path", {ValueType::ExpandSz, "A"}},
        {"FormVersion", DwordValue(0)},
    };
    EXPECT_EQ(store.Load().values(), expected);
}

TEST_F(RegFileStoreTest, ADamagedOrUnreadableFileHoldsNoValues) {
    ASSERT_TRUE(store.CreateKey());
    const std::string valid =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n\"FormVersion\"=dword:"
        "00000000\r\n";
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"noise", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"another section only",
         "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n"
         "\"FormVersion\"=dword:00000000\r\n"},
        {"larger than any settings file", valid + std::string(2 << 20, ';')},
    };
    for (const auto& [what, bytes] : damaged) {
        WriteAll(store.file(), bytes);
        EXPECT_FALSE(store.ValueExists("FormVersion")) << what;
        EXPECT_FALSE(store.ReadValue("FormVersion").has_value()) << what;
    }

    ASSERT_TRUE(store.WriteText("edUser_Text", "x"));
    const std::vector<NamedValue> expected = {{"edUser_Text", TextValue("x")}};
    EXPECT_EQ(store.Load().values(), expected) << "a write replaces a damaged file";
}

TEST_F(RegFileStoreTest, AFolderInPlaceOfTheFileReadsAsEmptyAndCannotBeWritten) {
    ASSERT_TRUE(store.CreateKey());
    fs::create_directory(store.file());
    EXPECT_FALSE(store.ValueExists("FormVersion"));
    EXPECT_FALSE(store.WriteDword("FormVersion", 0));
    EXPECT_TRUE(fs::is_directory(store.file()));
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"VendrillMain.reg"});
}

TEST_F(RegFileStoreTest, AFileInPlaceOfTheFolderMeansTheKeyCannotBeCreated) {
    fs::create_directories(folder.parent_path());
    WriteAll(folder, "not a folder");
    EXPECT_FALSE(store.KeyExists());
    EXPECT_FALSE(store.CreateKey());
    EXPECT_EQ(ReadAll(folder), "not a folder");
}

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        Apply(value);
    }
    ~ScopedVariable() { Apply(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    void Apply(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    const char* name_;
    std::optional<std::string> old_;
};

TEST(DefaultSettingsFolder, FollowsXdgConfigHomeAndFallsBackToDotConfig) {
    struct Case {
        std::optional<std::string> config;
        std::optional<std::string> home;
        fs::path expected;
    };
    const std::vector<Case> cases = {
        {"/scratch/config", "/scratch/home", "/scratch/config/Vendrill"},
        {std::nullopt, "/scratch/home", "/scratch/home/.config/Vendrill"},
        {"", "/scratch/home", "/scratch/home/.config/Vendrill"},
        {"relative/config", "/scratch/home", "/scratch/home/.config/Vendrill"},
        {std::nullopt, std::nullopt, fs::path()},
    };
    for (const Case& c : cases) {
        const ScopedVariable config("XDG_CONFIG_HOME", c.config);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(DefaultSettingsFolder(), c.expected)
            << c.config.value_or("(unset)") << " " << c.home.value_or("(unset)");
    }
}

TEST(DefaultSettingsFolder, WithoutAFolderNothingCanBeStored) {
    const ScopedVariable config("XDG_CONFIG_HOME", std::nullopt);
    const ScopedVariable home("HOME", std::nullopt);
    RegFileStore store(DefaultSettingsFolder());
    EXPECT_FALSE(store.KeyExists());
    EXPECT_FALSE(store.CreateKey());
    EXPECT_FALSE(store.WriteText("edUser_Text", "x"));
    EXPECT_FALSE(store.ReadValue("edUser_Text").has_value());
}

}  // namespace
}  // namespace vendrill
