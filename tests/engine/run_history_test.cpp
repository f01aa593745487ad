/*
 * Checks how the timings of a completed backup or restore are turned into text, read back, and
 * kept on disk for each database. The first tests take a filled history through FormatRunHistory
 * and ParseRunHistory and require that a text altered or cut short gives no history at all. The
 * store tests write through RunHistoryStore into a scratch folder and then disturb the files from
 * outside. A file that cannot be used counts as no history, while a folder that cannot be made
 * raises an error on writing.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "engine/progress/run_history.h"
#include "test_server.h"

namespace vendrill {
namespace {

// The times are whole milliseconds, since the text stores them that way (1.25 seconds becomes
// 1250); a finer value would not come back equal. The names hold a blank, bytes outside ASCII, a
// line break and a percent sign, so that escaping is needed.
RunHistory Sample() {
    RunHistory h;
    h.kind = RunKind::kRestore;
    h.location = "localhost/3050:C:\\data\\emp 100%.fdb";
    h.metadataSeconds = 1.25;
    h.metadataLines = 340;
    h.tables = {{"Order Lines", 12.5, 1000000},
                {"\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88", 0.75, 12345},
                {"odd\nname%", 0.001, 1}};
    h.otherTables = 3;
    h.otherSeconds = 0.5;
    h.otherRecords = 30;
    h.privilegeSeconds = 2.5;
    h.privilegeLines = 18400;
    h.indexSeconds = 4;
    h.indexCount = 7;
    h.finishingSeconds = 0.2;
    h.finishingLines = 12;
    return h;
}

TEST(RunHistoryTest, ReadsBackWhatItWrote) {
    const RunHistory h = Sample();
    const std::string text = FormatRunHistory(h);
    // The format is read line by line, so a raw line break inside a name would split its entry in
    // two.
    EXPECT_EQ(text.find("odd\nname"), std::string::npos);  // one line per table
    const auto back = ParseRunHistory(text);
    ASSERT_TRUE(back.has_value()) << text;
    EXPECT_EQ(*back, h);
}

TEST(RunHistoryTest, ADamagedTextIsNoHistory) {
    const std::string good = FormatRunHistory(Sample());
    // Every text cut short is refused, down to the empty one.
    for (std::size_t length = 0; length < good.size(); ++length)
        EXPECT_FALSE(ParseRunHistory(good.substr(0, length)).has_value()) << length;

    // Changes the first match in a copy of the good text. If the wording of the format changes,
    // the lookup fails here and replace throws, so a case cannot pass without having damaged
    // anything.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        const auto at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    // Covers an unknown format number and kind, a missing, extra, negative, non-numeric or
    // overflowing number, a bad escape, an empty table name, a repeated line, a keyword in the
    // wrong case, and text after the end line.
    const std::string damaged[] = {
        replaced("vendrill-run-history 1", "vendrill-run-history 2"),
        replaced("kind restore", "kind verify"),
        replaced("metadata 1250 340", "metadata -1250 340"),
        replaced("metadata 1250 340", "metadata 1250"),
        replaced("metadata 1250 340", "metadata 12x0 340"),
        replaced("metadata 1250 340", "metadata 1250 340 9"),
        replaced("indexes 4000 7", "indexes 4000 99999999999999999999"),
        replaced("other ", "table 1 1 %G0\nother "),
        replaced("other ", "table 1 1 \nother "),
        replaced("other ", "kind backup\nother "),
        replaced("end\n", "end\nend\n"),
        replaced("end\n", "end\nstray\n"),
        replaced("finishing", "Finishing"),
        good.substr(0, good.size() - 1),
        std::string("\0\0\0\0", 4),
        good + good,
    };
    for (const auto& text : damaged) EXPECT_FALSE(ParseRunHistory(text).has_value()) << text;
}

TEST(RunHistoryTest, KeepsTheLongestTablesByName) {
    RunHistory h;
    // Table Ti took i seconds and holds 10 * i records, so the slowest come last and LimitTables
    // has to sort them.
    for (int i = 0; i < 40; ++i) h.tables.push_back({"T" + std::to_string(i), i * 1.0, i * 10});
    h.LimitTables();
    ASSERT_EQ(h.tables.size(), RunHistory::kMaxNamedTables);
    EXPECT_EQ(h.tables.front().name, "T39");
    EXPECT_EQ(h.tables.back().name, "T8");
    // The 32 slowest, T39 down to T8, keep their names. T0 to T7 are added up: 8 tables, 28
    // seconds and 280 records, so the totals of the run are not lost.
    EXPECT_EQ(h.otherTables, 8);
    EXPECT_DOUBLE_EQ(h.otherSeconds, 0 + 1 + 2 + 3 + 4 + 5 + 6 + 7);
    EXPECT_EQ(h.otherRecords, 280);
    // Even with long names the file stays a few kilobytes.
    for (auto& table : h.tables) table.name = std::string(93, 'x');
    EXPECT_LT(FormatRunHistory(h).size(), 4096u);
}

// The store gets a folder two levels below the scratch folder that nothing here creates, so the
// first Write has to make it. The scratch folder is declared first because the store's path is
// built from it.
class RunHistoryStoreTest : public testing::Test {
  protected:
    test::ScratchDir scratch;
    RunHistoryStore store{scratch.path() / "state" / "Vendrill"};
};

TEST_F(RunHistoryStoreTest, KeepsOneFilePerDatabaseAndKind) {
    RunHistory backup = Sample();
    backup.kind = RunKind::kBackup;
    backup.location = "srv:/db/a.fdb";
    RunHistory restore = Sample();
    restore.location = "srv:/db/a.fdb";
    // Reading before anything was written must give no history and no error, as on a first run.
    EXPECT_FALSE(store.Read(RunKind::kBackup, backup.location).has_value());
    store.Write(backup);
    store.Write(restore);
    EXPECT_EQ(store.Read(RunKind::kBackup, "srv:/db/a.fdb"), backup);
    EXPECT_EQ(store.Read(RunKind::kRestore, "srv:/db/a.fdb"), restore);
    EXPECT_FALSE(store.Read(RunKind::kBackup, "srv:/db/b.fdb").has_value());
    backup.metadataLines = 1;
    // Writing again for the same database and kind replaces the earlier history instead of adding
    // a file.
    store.Write(backup);
    EXPECT_EQ(store.Read(RunKind::kBackup, "srv:/db/a.fdb")->metadataLines, 1);
    // Nothing is left beside the two files.
    std::size_t files = 0;
    // A temporary file left behind by a write would show up here by its extension or in the count.
    for (const auto& entry : std::filesystem::directory_iterator(store.Folder())) {
        EXPECT_EQ(entry.path().extension(), ".history");
        ++files;
    }
    EXPECT_EQ(files, 2u);
}

TEST_F(RunHistoryStoreTest, ADamagedOrForeignFileCountsAsNone) {
    RunHistory h = Sample();
    h.location = "srv:/db/a.fdb";
    store.Write(h);
    const auto file = store.FileFor(h.kind, h.location);
    ASSERT_TRUE(std::filesystem::exists(file));
    const std::string text = FormatRunHistory(h);

    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the next read.
    auto overwrite = [&](const std::string& bytes) {
        std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
    };
    overwrite(text.substr(0, text.size() / 2));
    EXPECT_FALSE(store.Read(h.kind, h.location).has_value());
    // Far longer than the 4096 bytes that a history stays below, and without its first line.
    overwrite(std::string(70000, 'x'));
    EXPECT_FALSE(store.Read(h.kind, h.location).has_value());
    RunHistory other = h;
    other.location = "srv:/db/other.fdb";  // a file that names another database
    // The text is valid in itself; it is refused because the location inside differs from the one
    // asked for. The file name alone is not taken as proof.
    overwrite(FormatRunHistory(other));
    EXPECT_FALSE(store.Read(h.kind, h.location).has_value());
    // A damaged file is replaced by the next completed run.
    store.Write(h);
    EXPECT_EQ(store.Read(h.kind, h.location), h);
}

#ifndef _WIN32
// Opening a FIFO for reading waits until a writer comes, and /dev/zero has no end, so either could
// hang the program that only wants an old history. A link is judged by its target: one to a
// regular file is read.
TEST_F(RunHistoryStoreTest, OnlyARegularFileIsRead) {
    RunHistory h = Sample();
    h.location = "srv:/db/a.fdb";
    store.Write(h);
    const auto file = store.FileFor(h.kind, h.location);
    const auto aside = scratch.path() / "aside";
    std::filesystem::create_directory(aside);
    struct Case {
        const char* what;
        // Puts it at the file's place; gives the FIFO, if any, that a reader
        // could wait on.
        std::function<std::filesystem::path()> make;
        bool read;
    };
    const Case cases[] = {
        {"a FIFO",
         [&] {
             EXPECT_EQ(::mkfifo(file.c_str(), 0600), 0);
             return file;
         },
         false},
        {"a link to a FIFO",
         [&] {
             EXPECT_EQ(::mkfifo((aside / "fifo").c_str(), 0600), 0);
             std::filesystem::create_symlink(aside / "fifo", file);
             return aside / "fifo";
         },
         false},
        {"a link to a character device",
         [&] {
             std::filesystem::create_symlink("/dev/zero", file);
             return std::filesystem::path();
         },
         false},
        {"a link to a regular file",
         [&] {
             // The link is relative and is resolved from its own folder, so the copy has to lie
             // beside it.
             std::filesystem::copy_file(aside / "kept", file.parent_path() / "kept");
             std::filesystem::create_symlink("kept", file);
             return std::filesystem::path();
         },
         true},
    };
    // Taken before the loop, whose first step removes the original; the last case needs these
    // bytes.
    std::filesystem::copy_file(file, aside / "kept");
    for (const Case& c : cases) {
        // Removes a link itself and not its target. Both calls accept a path that does not exist.
        std::filesystem::remove(file);
        std::filesystem::remove(aside / "fifo");
        const std::filesystem::path fifo = c.make();
        // Runs on its own thread, so that a read that blocks shows up as a timeout here and does
        // not stop the whole test program.
        auto reading =
            std::async(std::launch::async, [&] { return store.Read(h.kind, h.location); });
        if (reading.wait_for(test::kHangLimit) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": the read waits for a writer";
            // Lets the read end, so that the test can.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // Waits for the reading thread, which must be done before the next case replaces the file.
        const auto history = reading.get();
        EXPECT_EQ(history.has_value(), c.read) << c.what;
        if (c.read) {
            EXPECT_EQ(*history, h) << c.what;
        }
    }
}
#endif

TEST_F(RunHistoryStoreTest, AFolderThatCannotBeMadeRaises) {
    // The store's folder would lie under "state", which is a regular file here, so making the
    // folder fails and Write must pass the error on.
    std::ofstream(scratch.path() / "state") << "a file where the folder should be";
    EXPECT_THROW(store.Write(Sample()), std::exception);
}

}  // namespace
}  // namespace vendrill
