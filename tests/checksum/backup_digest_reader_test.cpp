// A backup kept here checked against its checksum file: by the reader a
// restore takes its bytes from, which holds the last of them back until the
// digest is seen to match, and by CheckLocalBackupDigest.
#include <gtest/gtest.h>

#include "checksum/sha256.h"
#include "digest_test_support.h"
#include "engine/service/run_stop.h"
#include "local_backup/backup_digest.h"
#include "local_backup/local_backup_file.h"

namespace vendrill {
namespace {

// Follows a kept backup from the disk to whoever reads it, with its checksum file matching,
// differing, absent or malformed. The fixture writes 500000 pattern bytes and their checksum file
// into a scratch folder; a test that needs another state rewrites or removes one of the two before
// it opens a reader. ReadThrough drains the reader and turns what it raises into text, so that the
// bytes given before a failure can still be compared. CheckLocalBackupDigest is run on the same
// files, as it reports a mismatch in its result instead of raising.
struct TReadOutcome {
    std::string bytes;  // what the reader gave before it ended or raised
    std::string error;  // what it raised, if anything
};

TReadOutcome ReadThrough(LocalBackupReader& reader, std::size_t piece) {
    TReadOutcome outcome;
    std::string buffer(piece, '\0');
    try {
        // Only a read of zero ends the loop, not a short one. Just `got` bytes are appended, since
        // the rest of the buffer may still hold an earlier read.
        for (std::size_t got; (got = reader.Read(buffer.data(), piece)) > 0;)
            outcome.bytes.append(buffer.data(), got);
    } catch (const Exception& e) {
        // The bytes gathered before the exception stay in the outcome. Exceptions of other types
        // are not caught and fail the test.
        outcome.error = e.Message();
    }
    return outcome;
}

class BackupDigestReaderTest : public testing::Test {
  protected:
    // The checksum line is 64 hex digits, two blanks, the bare file name and a line feed, as
    // sha256sum writes it.
    void SetUp() override {
        original = test::PatternBytes(500000);
        test::WriteBytes(file, original);
        test::WriteBytes(sidecar, Sha256Hex(original) + "  kept.fbk\n");
    }
    // Declared before `file` and `sidecar`, whose initializers call scratch.path(): members are
    // initialized in the order of their declaration.
    test::ScratchDir scratch;
    const std::filesystem::path file = scratch.path() / "kept.fbk";
    const std::filesystem::path sidecar = scratch.path() / "kept.fbk.sha256";
    std::string original;
};

TEST_F(BackupDigestReaderTest, AWholeBackupComesWholeInPiecesOfAnySize) {
    // 1000 divides the 500000 bytes evenly, 32757 leaves a last piece of 8645, 500000 is the exact
    // size and 1 << 20 asks for more than there is.
    for (const std::size_t piece : {1u, 1000u, 32757u, 500000u, 1u << 20}) {
        SCOPED_TRACE(piece);
        LocalBackupReader reader(file.string());
        EXPECT_EQ(reader.DigestFile(), sidecar.string());
        const TReadOutcome outcome = ReadThrough(reader, piece);
        EXPECT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.bytes, original);
    }
}

TEST_F(BackupDigestReaderTest, ADamagedBackupNeverComesWholeAndIsNamed) {
    std::string changed = original;
    // Flipping a bit changes the byte whatever the pattern put there, while the size stays the
    // same.
    changed[250000] = static_cast<char>(changed[250000] ^ 0x20);
    std::string lastChanged = original;
    // Damage in the last byte shows only once the whole file is digested, so a reader that held
    // nothing back would already have given everything.
    lastChanged.back() = static_cast<char>(lastChanged.back() ^ 0x01);
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"a changed byte", changed}, Case{"the last byte changed", lastChanged},
          Case{"truncated", original.substr(0, 300000)},
          Case{"a byte short", original.substr(0, original.size() - 1)},
          Case{"a byte more", original + "x"}, Case{"empty", ""}}) {
        SCOPED_TRACE(c.name);
        test::WriteBytes(file, c.bytes);
        const std::string actual = Sha256Hex(c.bytes);
        // 1 << 20 exceeds the longest case of 500001 bytes, so a single call asks for the whole
        // file; 4096 takes many calls.
        for (const std::size_t piece : {4096u, 1u << 20}) {
            LocalBackupReader reader(file.string());
            const TReadOutcome outcome = ReadThrough(reader, piece);
            EXPECT_EQ(outcome.error,
                      "The backup " + file.string() + " does not match its checksum file " +
                          sidecar.string() + " (SHA-256 " + actual + ", expected " +
                          Sha256Hex(original) + "): it has changed since it was written");
            // The reader of the bytes never got the whole file.
            EXPECT_LT(outcome.bytes.size(), std::max<std::size_t>(c.bytes.size(), 1));
            // What was given must be an unaltered beginning of the file. The empty case gives 0
            // bytes, which is why the limit above is at least 1.
            EXPECT_EQ(outcome.bytes, c.bytes.substr(0, outcome.bytes.size()));
            // Nor does it once the mismatch is known.
            char more[16];
            // A second read has to raise again: a zero here would look like the regular end of a
            // backup.
            EXPECT_THROW(reader.Read(more, sizeof more), Exception);
        }
        const TDigestCheck check = CheckLocalBackupDigest(file.string());
        EXPECT_EQ(check.result, TDigestResult::Mismatch);
        EXPECT_EQ(check.actual, actual);
        EXPECT_EQ(check.expected, Sha256Hex(original));
    }
}

TEST_F(BackupDigestReaderTest, ACallerThatAsksEndsTheBytesShortOnAMismatch) {
    test::WriteBytes(file, original + "x");
    LocalBackupReader reader(file.string());
    // From here on a mismatch ends the bytes with a zero read instead of an exception, so the
    // caller has to ask Mismatch() to tell it from a good end.
    reader.EndShortOnMismatch();
    const TReadOutcome outcome = ReadThrough(reader, 65536);
    EXPECT_EQ(outcome.error, "");
    // The last bytes read were held back, and are never given.
    EXPECT_LT(outcome.bytes.size(), original.size() + 1);
    // At most 500000 of the 500001 bytes can have come, so they are compared with the original,
    // without the added "x".
    EXPECT_EQ(outcome.bytes, original.substr(0, outcome.bytes.size()));
    EXPECT_TRUE(reader.Ended());
    EXPECT_NE(reader.Mismatch().find("does not match its checksum file"), std::string::npos);
    // After a restore that failed early, the rest is read for the digest.
    LocalBackupReader early(file.string());
    char first[100];
    ASSERT_EQ(early.Read(first, sizeof first), sizeof first);
    // This reader was not told to end short, yet ReadToEnd returns and leaves the mismatch to be
    // asked for.
    EXPECT_TRUE(early.ReadToEnd());
    EXPECT_EQ(early.Mismatch(), reader.Mismatch());
}

TEST_F(BackupDigestReaderTest, NoChecksumFileIsNoErrorAndAMalformedOneIsRefusedAtOnce) {
    std::filesystem::remove(sidecar);
    {
        LocalBackupReader reader(file.string());
        EXPECT_EQ(reader.DigestFile(), "");
        EXPECT_EQ(ReadThrough(reader, 65536).bytes, original);
        const TDigestCheck check = CheckLocalBackupDigest(file.string());
        EXPECT_EQ(check.result, TDigestResult::NoSidecar);
        // The digest of the bytes is worked out even with nothing to compare it with.
        EXPECT_EQ(check.actual, Sha256Hex(original));
        EXPECT_EQ(check.expected, "");
    }
    const std::string digest = Sha256Hex(original);
    // In turn: no text, an empty line, 63 digits, no separator, one blank instead of two, a digit
    // that is not hexadecimal, two lines, and 70000 characters without a line end.
    for (const std::string& text :
         {std::string(), std::string("\n"), digest.substr(1) + "  kept.fbk\n",
          digest + "kept.fbk\n", digest + " kept.fbk\n", "z" + digest.substr(1) + "  kept.fbk\n",
          digest + "  kept.fbk\n" + digest + "  kept.fbk\n", std::string(70000, 'a')}) {
        SCOPED_TRACE(text.substr(0, 80));
        test::WriteBytes(sidecar, text);
        const std::string message = "The checksum file " + sidecar.string() +
                                    " is not one line of a SHA-256 and a file name, as sha256sum "
                                    "writes it";
        try {
            // The constructor itself has to raise, before a byte of the backup can be asked for.
            LocalBackupReader reader(file.string());
            ADD_FAILURE() << "the reader took a malformed checksum file";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
        try {
            CheckLocalBackupDigest(file.string());
            ADD_FAILURE() << "the check took a malformed checksum file";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), message);
        }
    }
    // What sha256sum itself accepts is taken: upper case, a binary mark, a
    // CR LF line end.
    std::string upper = digest;
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& text : {upper + "  kept.fbk\n", digest + " *kept.fbk\n",
                                    digest + "  kept.fbk\r\n", digest + "  kept.fbk"}) {
        SCOPED_TRACE(text);
        test::WriteBytes(sidecar, text);
        // sha256sum is asked first, so that the list of accepted forms rests on its word. The
        // backup itself is unchanged throughout this test.
        EXPECT_TRUE(test::Sha256sumAccepts(sidecar));
        EXPECT_EQ(CheckLocalBackupDigest(file.string()).result, TDigestResult::Match);
    }
    // One that cannot be read.
    std::filesystem::remove(sidecar);
    // A folder under the checksum file's name exists but cannot be read as a file; that must raise
    // and not pass for an absent checksum file.
    std::filesystem::create_directory(sidecar);
    EXPECT_THROW(LocalBackupReader reader(file.string()), Exception);
}

TEST_F(BackupDigestReaderTest, TheCheckEndsWithTheStop) {
    TRunStop stop;
    // The stop is requested before the check begins. The files match, so a check that ignored it
    // would return a result and raise nothing.
    stop.Request();
    EXPECT_THROW(CheckLocalBackupDigest(file.string(), &stop), ERunStopped);
}

}  // namespace
}  // namespace vendrill
