// The checksum file a backup kept here gets from its writer, on real files:
// as sha256sum reads it, with the backup's rights, replaced only with the
// backup, and none for a FIFO.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "checksum/sha256.h"
#include "digest_test_support.h"
#include "local_backup/backup_digest.h"
#include "local_backup/local_backup_file.h"

namespace vendrill {
namespace {

// Writes backups with LocalBackupWriter and examines what is left on the disk: the bytes, the
// checksum file, the rights and the names in the folder. A writer is constructed, given its bytes
// through Write and finished by Commit, after which its digest and the line for the log are
// compared; one destroyed without Commit must leave the earlier files alone. The results are held
// against sha256sum run as a separate program and against CheckLocalBackupDigest, so writer and
// checker have to agree with each other and with the tool.
constexpr const char* kDatabase = "dbserver:/data/db.fdb";

// Follows links and masks off the file type, so a regular file's 0100600 gives 0600. If stat
// fails, the failure is recorded and the zeroed structure gives 0.
unsigned ModeOf(const std::filesystem::path& file) {
    struct stat info {};
    EXPECT_EQ(stat(file.c_str(), &info), 0) << file;
    return info.st_mode & 0777;
}

// Lists names that begin with a dot too, so a temporary file left behind shows up. The names are
// sorted because a directory iterator gives them in no fixed order.
std::vector<std::string> FilesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Writes `bytes` as a backup to `path` in pieces of `piece` bytes.
LocalBackupWriter& WriteAll(LocalBackupWriter& writer, std::string_view bytes, std::size_t piece) {
    // `piece` must not be zero, or the loop would not advance. substr shortens the last piece:
    // 200009 bytes in pieces of 32749 make six whole ones and one of 3515. Empty `bytes` lead to
    // no Write at all.
    for (std::size_t at = 0; at < bytes.size(); at += piece) writer.Write(bytes.substr(at, piece));
    return writer;
}

TEST(BackupDigestWriterTest, TheChecksumFileIsSha256sumsAndTheDigestTheLogGives) {
    test::ScratchDir scratch;
    // Names sha256sum writes as they are, and those it escapes.
    for (const char* name : {"plain.fbk", "with blank.fbk", "back\\slash.fbk", "line\nfeed.fbk",
                             "return\r.fbk", "\xc3\xa9t\xc3\xa9.fbk"}) {
        SCOPED_TRACE(name);
        const auto file = scratch.path() / name;
        const std::string bytes = test::PatternBytes(200000 + std::strlen(name));
        LocalBackupWriter writer(file.string(), kDatabase);
        WriteAll(writer, bytes, 32749).Commit();
        // sha256sum reads the file through a redirection here and never sees its name, so the
        // digest comes without the backslash it puts before a line whose name it escapes.
        const std::string digest = test::Sha256sumOf(file);
        EXPECT_EQ(writer.Digest(), digest);
        EXPECT_EQ(writer.DigestFile(), DigestFileName(file.string()));
        // This runs in the checksum file's folder and finds the backup by the name written in it,
        // so it fails if a backslash or a line feed was not escaped as sha256sum expects.
        EXPECT_TRUE(test::Sha256sumAccepts(DigestFileName(file.string())));
        // The line for the log gives the name as it is, without the escapes of the checksum file.
        EXPECT_EQ(writer.KeptLine(), "The backup is on this computer: " + file.string() + " (" +
                                         std::to_string(bytes.size()) + " bytes), SHA-256 " +
                                         digest + " in " + file.string() + ".sha256");
        // A new backup and its checksum file are for their owner only.
        EXPECT_EQ(ModeOf(file), 0600u);
        EXPECT_EQ(ModeOf(DigestFileName(file.string())), 0600u);
        const TDigestCheck check = CheckLocalBackupDigest(file.string());
        EXPECT_EQ(check.result, TDigestResult::Match);
        EXPECT_EQ(check.actual, digest);
        EXPECT_EQ(check.expected, digest);
        EXPECT_EQ(check.sidecarPath, file.string() + ".sha256");
    }
}

TEST(BackupDigestWriterTest, ThePairIsReplacedWholeOrNotAtAll) {
    test::ScratchDir scratch;
    const auto file = scratch.path() / "pair.fbk";
    const std::string sidecar = DigestFileName(file.string());
    {
        LocalBackupWriter writer(file.string(), kDatabase);
        writer.Write("the first backup");
        writer.Commit();
    }
    // The two files get different rights, so that the end of the test can tell whose were carried
    // over: 0640 on both means the backup's, and 0604 would mean the checksum file had kept its
    // own.
    chmod(file.c_str(), 0640);
    chmod(sidecar.c_str(), 0604);
    const std::string before = test::ReadAll(sidecar);
    // A backup that never reaches its Commit leaves the earlier pair as it
    // was.
    {
        // The block ends without Commit, so the destructor has to drop what was written.
        LocalBackupWriter writer(file.string(), kDatabase);
        writer.Write("a second backup that fails");
    }
    EXPECT_EQ(test::ReadAll(file), "the first backup");
    EXPECT_EQ(test::ReadAll(sidecar), before);
    // Exactly the pair remains: nothing the abandoned writer made on the way may stay in the
    // folder.
    EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"pair.fbk", "pair.fbk.sha256"}));
    EXPECT_EQ(CheckLocalBackupDigest(file.string()).result, TDigestResult::Match);

    // A successful one replaces both; the checksum file gets the backup's
    // rights, which the backup keeps from the one it replaced.
    LocalBackupWriter writer(file.string(), kDatabase);
    writer.Write("the third backup");
    writer.Commit();
    // The whole text is compared, so a line left over from the first backup would be noticed.
    EXPECT_EQ(test::ReadAll(sidecar), Sha256Hex("the third backup") + "  pair.fbk\n");
    EXPECT_EQ(ModeOf(file), 0640u);
    EXPECT_EQ(ModeOf(sidecar), 0640u);
    EXPECT_EQ(FilesIn(scratch.path()), (std::vector<std::string>{"pair.fbk", "pair.fbk.sha256"}));
}

TEST(BackupDigestWriterTest, ALinkedBackupHasItsChecksumFileBesideTheFileItLeadsTo) {
    test::ScratchDir scratch;
    std::filesystem::create_directory(scratch.path() / "volume");
    const auto link = scratch.path() / "latest.fbk";
    // The target is relative and so counts from the link's own folder. It does not exist yet: the
    // writer has to create the file the link points to.
    std::filesystem::create_symlink("volume/real.fbk", link);
    LocalBackupWriter writer(link.string(), kDatabase);
    writer.Write("bytes through a link");
    writer.Commit();
    EXPECT_EQ(writer.DigestFile(), (scratch.path() / "volume" / "real.fbk.sha256").string());
    EXPECT_TRUE(test::Sha256sumAccepts(scratch.path() / "volume" / "real.fbk.sha256"));
    // A checksum file beside the link would name a backup by the link's name and go stale once the
    // link pointed elsewhere.
    EXPECT_FALSE(std::filesystem::exists(scratch.path() / "latest.fbk.sha256"));
    // The check is given the link and has to arrive at the same checksum file as the writer.
    const TDigestCheck check = CheckLocalBackupDigest(link.string());
    EXPECT_EQ(check.result, TDigestResult::Match);
    EXPECT_EQ(check.sidecarPath, writer.DigestFile());
}

TEST(BackupDigestWriterTest, AChecksumNameThatIsAFolderIsRefusedBeforeAnyByte) {
    test::ScratchDir scratch;
    const auto file = scratch.path() / "blocked.fbk";
    std::filesystem::create_directory(scratch.path() / "blocked.fbk.sha256");
    try {
        LocalBackupWriter writer(file.string(), kDatabase);
        // Reached only if the constructor accepts the name; FAIL also leaves the test at once.
        FAIL() << "the writer took a name whose checksum file is a folder";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Cannot write the backup to " + file.string() +
                                   ": its checksum file " + file.string() +
                                   ".sha256 is no regular file");
    }
    // Only the folder made above is there, so the refusal left neither a backup nor a temporary
    // file.
    EXPECT_EQ(FilesIn(scratch.path()), std::vector<std::string>{"blocked.fbk.sha256"});
}

TEST(BackupDigestWriterTest, AFifoGetsTheDigestAndNoChecksumFile) {
    test::ScratchDir scratch;
    const auto fifo = scratch.path() / "pipe.fbk";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string bytes = test::PatternBytes(300000);
    std::string received;
    // The reader has to run beside the writer: opening a FIFO for reading waits for a writer, and
    // 300000 bytes are more than a pipe holds by default, so writing without a reader would block.
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char buffer[65536];
        // read returns 0 once no writer has the FIFO open, which ends the loop.
        for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;)
            received.append(buffer, static_cast<std::size_t>(got));
        close(fd);
    });
    {
        // The writer lives in its own block so that it is destroyed before the join; a descriptor
        // it still held would keep the reading thread waiting for the end.
        LocalBackupWriter writer(fifo.string(), kDatabase);
        WriteAll(writer, bytes, 65536).Commit();
        EXPECT_EQ(writer.Digest(), Sha256Hex(bytes));
        EXPECT_TRUE(writer.DigestFile().empty());
        EXPECT_EQ(writer.KeptLine(), "The backup is on this computer: " + fifo.string() + " (" +
                                         std::to_string(bytes.size()) + " bytes), SHA-256 " +
                                         Sha256Hex(bytes) +
                                         " (no checksum file beside a FIFO or a device)");
    }
    // `received` is filled by the thread without a lock and may be looked at only after the join.
    reader.join();
    EXPECT_EQ(received, bytes);
    EXPECT_EQ(FilesIn(scratch.path()), std::vector<std::string>{"pipe.fbk"});
    // Nor does its check look for one.
    EXPECT_EQ(CheckLocalBackupDigest("/dev/null").result, TDigestResult::NoSidecar);
}

}  // namespace
}  // namespace vendrill
