/*
 * Runs RegFileStore on real files in a scratch folder and checks what it leaves on disk: values,
 * permissions, links, leftovers and size. The usual order is CreateKey, which makes the folder,
 * then writes, which put a new file in place of the old one, then reads through the same store or
 * a fresh one. Between BeginBatch and EndBatch the writes are collected, and EndBatch gives the
 * result of the single save. Later tests count opens and renames through the kernel's folder
 * events and set environment variables to see which default folder is chosen.
 */
#include "settings/reg_file_store.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "file_identity.h"
#include "form_storage_fixture.h"
#include "settings_printers.h"
#include "test_server.h"

namespace vendrill {
namespace {

namespace fs = std::filesystem;

using test::ReadAll;

void WriteAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

std::vector<std::string> Entries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename());
    return names;
}

// Follows links, since stat does. The mask drops the file type and keeps the permission bits with
// set-user-ID, set-group-ID and sticky, so a folder made with 0700 gives exactly 0700. info starts
// zeroed, so a failed stat does not lead to a read of uninitialised memory.
unsigned Mode(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// The members are built in the order they stand: folder needs the path of scratch, and store needs
// folder. The folder itself does not exist yet, so a test has to call CreateKey before it puts a
// file in place.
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
    // Names the same value in other letter case, so it replaces the one above: two values are
    // counted below, not three.
    ASSERT_TRUE(store.WriteText("EDUSER_TEXT", "Иван \"admin\""));

    // A second store on the same folder has to get its values from the disk, whatever the first
    // may hold in memory.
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
    // A rename puts a new file under the store's name and leaves the old one unchanged under its
    // second name. Writing into the file would have shown under both names.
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
    // A rename onto the link itself would have put a regular file in its place. The new file has
    // to go to the end of the link, which is why dotfiles is checked for leftovers too.
    EXPECT_TRUE(fs::is_symlink(store.file()));
    EXPECT_EQ(RegFileStore(dotfiles).ReadValue("edUser_Text"), TextValue("ADMIN"));
    EXPECT_EQ(Entries(dotfiles), std::vector<std::string>{"VendrillMain.reg"});
}

TEST_F(RegFileStoreTest, ValuesSomeoneElseStoredAreKeptAsTheyWere) {
    ASSERT_TRUE(store.CreateKey());
    // Neither value has a type that WriteText or WriteDword gives. The bytes 41,00,00,00 are the
    // UTF-16 unit for A and its terminator, held as the one letter A.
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
    // Readable as it stands. The first entry below adds 2 << 20 = 2097152 semicolons, which form
    // one long comment line, so size alone makes the reader refuse it.
    const std::string valid =
        "Windows Registry Editor Version 5.00\r\n\r\n"
        "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n\"FormVersion\"=dword:"
        "00000000\r\n";
    // The last is the one the write below meets.
    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"larger than any settings file", valid + std::string(2 << 20, ';')},
        {"noise", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
        {"another section only",
         "Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Other]\r\n"
         "\"FormVersion\"=dword:00000000\r\n"},
    };
    for (const auto& [what, bytes] : damaged) {
        WriteAll(store.file(), bytes);
        EXPECT_FALSE(store.ValueExists("FormVersion")) << what;
        EXPECT_FALSE(store.ReadValue("FormVersion").has_value()) << what;
    }

    // A write leaves a file over the size limit alone, so the list must not end with that entry.
    // The file met here has the right header and merely lacks the store's section.
    ASSERT_TRUE(store.WriteText("edUser_Text", "x"));
    const std::vector<NamedValue> expected = {{"edUser_Text", TextValue("x")}};
    EXPECT_EQ(store.Load().values(), expected) << "a write replaces a damaged file";
}

TEST_F(RegFileStoreTest, AFolderInPlaceOfTheFileReadsAsEmptyAndCannotBeWritten) {
    ASSERT_TRUE(store.CreateKey());
    fs::create_directory(store.file());
    EXPECT_FALSE(store.ValueExists("FormVersion"));
    // This fails, unlike a write through a link to a folder, which the table further down expects
    // to report success. The listing below shows that the attempt leaves nothing beside the
    // folder.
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

using settings_test::IdentityOf;
using settings_test::MakeFifo;
using settings_test::MakeNullDevice;

TEST_F(RegFileStoreTest, WhatStandsAtTheFilesPlaceIsLeftAloneUnlessItLeadsToARegularFile) {
    struct Case {
        const char* what;
        // Makes what stands at the file's place, with `aside` for whatever it
        // leads to; returns what must be left as it is.
        std::function<fs::path(const fs::path& file, const fs::path& aside)> make;
        // The result of the write, which does not say that something was stored: for a device, a
        // FIFO or a link to a folder it is true while `written` is empty, so the value is still
        // absent afterwards.
        bool writes;
        // The regular file below `aside` that holds the value afterwards.
        std::string written;
    };
    const std::vector<Case> cases = {
        {"a link to a character device",
         [](const fs::path& file, const fs::path& aside) {
             MakeNullDevice(aside / "null");
             fs::create_symlink(aside / "null", file);
             return aside / "null";
         },
         true, ""},
        {"a link to a FIFO",
         [](const fs::path& file, const fs::path& aside) {
             MakeFifo(aside / "fifo");
             fs::create_symlink(aside / "fifo", file);
             return aside / "fifo";
         },
         true, ""},
        {"a FIFO",
         [](const fs::path& file, const fs::path&) {
             MakeFifo(file);
             return file;
         },
         true, ""},
        {"a character device",
         [](const fs::path& file, const fs::path&) {
             MakeNullDevice(file);
             return file;
         },
         true, ""},
        {"a link to a folder",
         [](const fs::path& file, const fs::path& aside) {
             fs::create_directory(aside / "folder");
             fs::create_symlink(aside / "folder", file);
             return aside / "folder";
         },
         true, ""},
        {"a dangling link into a folder that exists",
         [](const fs::path& file, const fs::path& aside) {
             // The folder is there and the file is not, so the write can create it at the end of
             // the link. The empty path returned says that nothing stands there yet that has to be
             // kept.
             fs::create_directory(aside / "dotfiles");
             fs::create_symlink(aside / "dotfiles" / "VendrillMain.reg", file);
             return fs::path();
         },
         true, "dotfiles/VendrillMain.reg"},
        {"a dangling link into a folder that is missing",
         [](const fs::path& file, const fs::path& aside) {
             fs::create_symlink(aside / "missing" / "VendrillMain.reg", file);
             return fs::path();
         },
         false, ""},
        {"relative links, one to the next",
         [](const fs::path& file, const fs::path& aside) {
             fs::create_directory(aside / "dotfiles");
             WriteAll(aside / "dotfiles" / "real.reg", "");
             fs::create_symlink("real.reg", aside / "dotfiles" / "second");
             fs::create_symlink(fs::relative(aside / "dotfiles" / "second", file.parent_path()),
                                file);
             return aside / "dotfiles" / "second";
         },
         true, "dotfiles/real.reg"},
        {"a loop of links",
         [](const fs::path& file, const fs::path& aside) {
             // A link can be made before its target exists, so the two can point at each other.
             // Following them ends in an error from the system, and the write reports failure.
             fs::create_symlink(file, aside / "loop");
             fs::create_symlink(aside / "loop", file);
             return aside / "loop";
         },
         false, ""},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const fs::path aside = scratch.path() / ("aside" + std::to_string(i));
        RegFileStore caseStore(scratch.path() / std::to_string(i) / "Vendrill");
        ASSERT_TRUE(caseStore.CreateKey());
        fs::create_directory(aside);
        // CreateKey has made the folder the entry goes into, and aside exists for what it leads
        // to. The identities are taken after this call and before the first access, so they
        // describe the untouched state.
        const fs::path kept = c.make(caseStore.file(), aside);
        // A fatal assertion inside a helper ends just that helper, so the test has to look for it
        // here and stop before it works on a half-made setup.
        if (testing::Test::HasFatalFailure()) return;
        const settings_test::Identity place = IdentityOf(caseStore.file());
        const settings_test::Identity keptBefore = IdentityOf(kept);

        // This also shows that the store does not wait: an ordinary open of a FIFO for reading
        // blocks until someone opens the other end, and the test would hang here.
        EXPECT_FALSE(caseStore.ReadValue("edUser_Text").has_value()) << c.what;
        EXPECT_EQ(caseStore.WriteText("edUser_Text", "ADMIN"), c.writes) << c.what;
        caseStore.BeginBatch();
        // True even where the save fails, because the batch just collects the value; the outcome
        // is known at EndBatch.
        EXPECT_TRUE(caseStore.WriteDword("FormVersion", 0)) << c.what;
        EXPECT_EQ(caseStore.EndBatch(true), c.writes) << c.what;

        EXPECT_EQ(IdentityOf(caseStore.file()), place) << c.what;
        if (!kept.empty()) {
            EXPECT_EQ(IdentityOf(kept), keptBefore) << c.what;
        }
        EXPECT_EQ(Entries(caseStore.folder()), std::vector<std::string>{"VendrillMain.reg"})
            << c.what;
        if (c.written.empty()) {
            EXPECT_FALSE(caseStore.ReadValue("edUser_Text").has_value()) << c.what;
        } else {
            EXPECT_EQ(caseStore.ReadValue("edUser_Text"), TextValue("ADMIN")) << c.what;
            EXPECT_EQ(caseStore.ReadValue("FormVersion"), DwordValue(0)) << c.what;
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(aside / c.written))) << c.what;
        }
        for (const auto& entry : fs::recursive_directory_iterator(aside))
            EXPECT_FALSE(entry.path().filename().string().starts_with('.'))
                << c.what << ": " << entry.path() << " stays behind";
        if (fs::exists(aside / "folder")) {
            EXPECT_TRUE(fs::is_empty(aside / "folder")) << c.what;
        }
    }
}

// A file of the reader's largest size: the values given, then foreign texts
// of `size` bytes a line ("OtherNNNNNN"="aaa...") until no further one fits.
std::string FileAtTheLimit(const std::string& section, const std::string& first, std::size_t size) {
    std::string file = "Windows Registry Editor Version 5.00\r\n\r\n[" + section + "]\r\n" + first;
    // The line without its text takes 18 bytes, so a size of 200 leaves 182 letters. A size below
    // 18 would wrap around, as the subtraction is unsigned.
    const std::string text(size - std::string("\"Other000000\"=\"\"\r\n").size(), 'a');
    for (int n = 0;; ++n) {
        const std::string number = std::to_string(n);
        // Padding to six digits, as in Other000007, gives each line exactly `size` bytes. It holds
        // for numbers up to 999999.
        const std::string line =
            "\"Other" + std::string(6 - number.size(), '0') + number + "\"=\"" + text + "\"\r\n";
        // The 2 bytes are kept for the CR LF added at the end. After the break, fewer than `size`
        // bytes are free below the limit, which the test checks with its 200.
        if (file.size() + line.size() + 2 > RegFileStore::kMaxFileSize) break;
        file += line;
    }
    return file + "\r\n";
}

TEST_F(RegFileStoreTest, AWriteNeverMakesAFileTheReaderRefusesAndDropsOthersValuesFirst) {
    // Values of this program that the write does not set: another
    // resolution's place, a field of an older version.
    const std::string ours = "\"NormPos(800x600)\"=\"1,2,3,4\"\r\n\"edOld_Text\"=\"old\"\r\n";
    KeyValues large;
    large.Set("Large", StoredValue{ValueType::Binary, std::string(20000, '\x5a')});
    // Formatted by the writer's own function, so these are the lines a save would produce. At
    // about three characters a byte they take some 60000 bytes, against 200 for a small value.
    const std::string largeLines = FormatRegValue(large.values().front());
    struct Case {
        const char* what;
        std::string file;
        bool large;
    };
    const std::vector<Case> cases = {
        {"small foreign values", FileAtTheLimit(store.SectionName(), ours, 200), false},
        {"a large foreign value among them",
         FileAtTheLimit(store.SectionName(), ours + largeLines, 200), true},
    };
    const std::vector<std::string> written = {"FormVersion", "NormPos(1024x768)", "NormPos",
                                              "edUser_Text"};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        RegFileStore caseStore(scratch.path() / std::to_string(i) / "Vendrill");
        ASSERT_TRUE(caseStore.CreateKey());
        WriteAll(caseStore.file(), c.file);
        ASSERT_LE(c.file.size(), RegFileStore::kMaxFileSize) << c.what;
        ASSERT_GT(c.file.size() + 200, RegFileStore::kMaxFileSize) << c.what;
        const std::vector<NamedValue> before = caseStore.Load().values();
        ASSERT_GT(before.size(), 4000u) << c.what;

        // The four new lines need about 1100 bytes and fewer than 200 are free, so in the first
        // case at least five lines of 200 bytes must go. As one batch they are weighed together in
        // a single save.
        caseStore.BeginBatch();
        ASSERT_TRUE(caseStore.WriteDword("FormVersion", 0));
        ASSERT_TRUE(caseStore.WriteText("NormPos(1024x768)", "350,229,851,518"));
        ASSERT_TRUE(caseStore.WriteText("NormPos", "350,229,851,518"));
        ASSERT_TRUE(caseStore.WriteText("edUser_Text", std::string(1000, 'u')));
        ASSERT_TRUE(caseStore.EndBatch(true)) << c.what;

        EXPECT_LE(fs::file_size(caseStore.file()), RegFileStore::kMaxFileSize) << c.what;
        const KeyValues after = caseStore.Load();
        ASSERT_NE(after.Find("FormVersion"), nullptr) << c.what << ": the reader refuses the file";
        EXPECT_EQ(*after.Find("NormPos"), TextValue("350,229,851,518")) << c.what;
        EXPECT_EQ(*after.Find("edUser_Text"), TextValue(std::string(1000, 'u'))) << c.what;
        EXPECT_NE(after.Find("NormPos(800x600)"), nullptr) << c.what << ": ours go last";
        EXPECT_NE(after.Find("edOld_Text"), nullptr) << c.what << ": ours go last";
        if (c.large) {
            EXPECT_EQ(after.Find("Large"), nullptr) << c.what << ": the largest goes first";
            // One value lost and four gained: dropping Large frees enough room by itself, so no
            // small value may go with it.
            EXPECT_EQ(after.values().size(), before.size() - 1 + written.size())
                << c.what << ": nothing else goes";
        } else {
            EXPECT_LT(after.values().size(), before.size() + written.size()) << c.what;
        }
        // What stays keeps its value and its place in the file.
        std::size_t at = 0;
        // The index moves forward only, so kept values must come in their old order. With A, B, C
        // before and A, C after, it stops at 0 and then at 2; with C, A after, the search for A
        // runs to the end and the assertion fails.
        for (const NamedValue& value : after.values()) {
            if (std::find(written.begin(), written.end(), value.name) != written.end()) continue;
            while (at < before.size() && before[at].name != value.name) ++at;
            ASSERT_LT(at, before.size()) << c.what << ": " << value.name << " out of order";
            EXPECT_EQ(before[at].value, value.value) << c.what << ": " << value.name;
        }
    }
}

TEST_F(RegFileStoreTest, WhatAWriteSetsIsNeverDroppedSoTooMuchOfItWritesNothing) {
    ASSERT_TRUE(store.CreateKey());
    ASSERT_TRUE(store.WriteText("edUser_Text", "SYSDBA"));
    const std::string before = ReadAll(store.file());
    // As long as the limit itself, so with the header and its name it cannot fit even if
    // everything else is dropped.
    const std::string huge(RegFileStore::kMaxFileSize, 'x');
    EXPECT_FALSE(store.WriteText("edDatabase_Text", huge));
    store.BeginBatch();
    ASSERT_TRUE(store.WriteText("edBackup_Text", "b"));
    // Accepted, since the size is not weighed before EndBatch. There the batch is refused as a
    // whole, so edBackup_Text, which would fit by itself, is not stored either.
    ASSERT_TRUE(store.WriteText("edDatabase_Text", huge));
    EXPECT_FALSE(store.EndBatch(true));
    EXPECT_EQ(ReadAll(store.file()), before);
    EXPECT_EQ(Entries(folder), std::vector<std::string>{"VendrillMain.reg"});
}

// Counts what happens to the file of one name in a folder: opens and
// renames onto it, as the kernel reports them. The closes are watched too,
// since the kernel reports two like events in a row as one.
class FolderWatch {
  public:
    // Watches the folder and not the file, because a rename puts a different file under the name
    // and a watch on the old one would miss what follows.
    FolderWatch(const fs::path& folder, std::string name) : name_(std::move(name)) {
        // IN_NONBLOCK makes the read in Take fail at once when no event is left, which is what
        // ends its loop.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0) << std::strerror(errno);
        EXPECT_GE(
            ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_CLOSE_NOWRITE | IN_MOVED_TO), 0)
            << std::strerror(errno);
    }
    ~FolderWatch() { ::close(fd_); }
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    struct Counts {
        int opens = 0;
        int replacements = 0;
    };
    // What happened since the last call.
    Counts Take() {
        Counts counts;
        // The events are read in place through a cast, so the buffer needs the alignment of
        // inotify_event.
        alignas(inotify_event) char buffer[65536];
        for (;;) {
            const ssize_t got = ::read(fd_, buffer, sizeof buffer);
            if (got <= 0) return counts;
            for (char* at = buffer; at < buffer + got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(at);
                // len counts the name with its padding and is 0 for an event on the folder itself,
                // which carries no name. The padding is null bytes, so the name compares as an
                // ordinary C string.
                if (event->len > 0 && event->name == name_) {
                    if (event->mask & IN_OPEN) ++counts.opens;
                    if (event->mask & IN_MOVED_TO) ++counts.replacements;
                }
                at += sizeof(inotify_event) + event->len;
            }
        }
    }

  private:
    std::string name_;
    int fd_ = -1;
};

TEST_F(RegFileStoreTest, ARestoreReadsTheFileOnceAndASaveReplacesItOnce) {
    ASSERT_TRUE(store.CreateKey());
    WriteAll(store.file(),
             "Windows Registry Editor Version 5.00\r\n\r\n"
             "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
             "\"NormPos\"=\"10,20\"\r\n\"edUser_Text\"=\"ADMIN\"\r\n"
             "\"Note\\nSecond\"=\"kept\"\r\n");
    // Started after the file is written so that the setup is not counted. Each Take empties the
    // queue, so the counts below belong to one step each: construction, Show and Close.
    FolderWatch watch(folder, "VendrillMain.reg");
    settings_test::Session run(store);
    EXPECT_EQ(watch.Take().opens, 0);

    run.Show();
    EXPECT_EQ(run.fields, (settings_test::Fields{"", "", "ADMIN"}));
    const FolderWatch::Counts restore = watch.Take();
    EXPECT_EQ(restore.opens, 1);
    EXPECT_EQ(restore.replacements, 0);

    run.fields[0] = "db.fdb";
    run.Close();
    const FolderWatch::Counts save = watch.Take();
    // The save reads the file once, which lets it keep the foreign value, and replaces it by one
    // rename. The new file is written under another name, so that open is not counted.
    EXPECT_EQ(save.opens, 1);
    EXPECT_EQ(save.replacements, 1);

    std::vector<NamedValue> expected = {{"Note\nSecond", TextValue("kept")}};
    for (const NamedValue& value : settings_test::SavedValues(
             "(1024x768)", settings_test::DesignedSizeAt({10, 20}), {"db.fdb", "", "ADMIN"}))
        expected.push_back(value);
    std::vector<NamedValue> stored = store.Load().values();
    std::sort(stored.begin(), stored.end(),
              [](const NamedValue& a, const NamedValue& b) { return a.name < b.name; });
    std::sort(expected.begin(), expected.end(),
              [](const NamedValue& a, const NamedValue& b) { return a.name < b.name; });
    EXPECT_EQ(stored, expected);
    EXPECT_TRUE(run.errors.empty());
}

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
  public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied at once, since a later setenv may invalidate the pointer getenv returned. If the
        // variable was not set, old_ stays empty and the destructor unsets it again.
        if (const char* old = std::getenv(name)) old_ = old;
        Apply(value);
    }
    ~ScopedVariable() { Apply(old_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

  private:
    // No value and an empty value differ: the first removes the variable, the second leaves it set
    // to nothing, and the folder test below needs both.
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
    // An empty XDG_CONFIG_HOME and a relative one count as unset. With neither variable there is
    // nothing to build on, and the result is an empty path.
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
    // A file name joined to an empty path would be relative to the working directory. The checks
    // require the store to refuse instead, for creating, writing and reading.
    RegFileStore store(DefaultSettingsFolder());
    EXPECT_FALSE(store.KeyExists());
    EXPECT_FALSE(store.CreateKey());
    EXPECT_FALSE(store.WriteText("edUser_Text", "x"));
    EXPECT_FALSE(store.ReadValue("edUser_Text").has_value());
}

}  // namespace
}  // namespace vendrill
