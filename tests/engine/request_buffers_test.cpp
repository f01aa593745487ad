/*
 * Checks the byte buffers exchanged with a Firebird services manager and the backup and restore
 * runs that send them. The first tests need no server: they compare built buffers byte for byte
 * and feed hand-made replies to the parsers, with test::VaxInteger as the length reader. The
 * ParallelWorkersTest cases then run whole backups and restores against a fake services manager,
 * which records calls and start requests while a recording view keeps the log lines. Their subject
 * is the workers item: when it is sent, who may refuse it, and how the run carries on without it.
 * The last tests load real or partial client libraries from disk, and differ between Windows and
 * other systems.
 */
#include <gtest/gtest.h>

#include "engine/service/request_buffers.h"
#include "engine/service/run.h"
#include "engine/service/server_error.h"
#include "engine/service/services_api.h"
#include "engine/service/sql_api.h"
#include "errors/exceptions.h"
#include "fake_services_api.h"
#include "recording_view.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vendrill {
namespace {

// A break ends a line rather than opening a new one, so "a\n" gives one line and "\n" gives one
// empty line. "\r\n" counts as a single break. The text stops at its first zero byte: the seven
// bytes of the last case give only "a" and "b".
TEST(SplitTextLinesTest, CutsAtEveryKindOfLineBreak) {
    struct Case {
        std::string text;
        TStrings lines;
    };
    const Case cases[] = {
        {"", {}},
        {"a", {"a"}},
        {"a\n", {"a"}},
        {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
        {"a\n\nb", {"a", "", "b"}},
        {"\n", {""}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitTextLines(c.text), c.lines) << c.text;
}

// Leading blanks and a sign are accepted, trailing blanks are not. Hexadecimal forms fill the 32
// bits as a pattern, so $FFFFFFFF reads as -1, while a decimal 2147483648 is out of range and
// gives no value. $100000000 needs a 33rd bit and is refused too.
TEST(ReadIntegerTest, ReadsThe32BitForms) {
    struct Case {
        std::string text;
        std::optional<std::int32_t> value;
    };
    const Case cases[] = {
        {"4096", 4096},
        {"  12", 12},
        {"+7", 7},
        {"-7", -7},
        {"$10", 16},
        {"0x1f", 31},
        {"0XFF", 255},
        {"$FFFFFFFF", -1},
        {"2147483647", 2147483647},
        {"-2147483648", INT32_MIN},
        {"2147483648", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"$100000000", std::nullopt},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"-", std::nullopt},
        {"$", std::nullopt},
        {"12 ", std::nullopt},
        {"1a", std::nullopt},
        {"x", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadInteger(c.text), c.value) << '"' << c.text << '"';
}

TEST(AttachBufferTest, BuildsCredentialItems) {
    // After the two leading bytes each item is a code, one length byte and the text: 1c 06 SYSDBA,
    // then 1d 02 pw.
    EXPECT_EQ(BuildAttachBuffer({"user_name=SYSDBA", "password=pw"}),
              std::string("\x02\x02\x1c\x06SYSDBA\x1d\x02pw"));
    // An empty value still makes an item, with length 0. The expected string needs its explicit
    // size, since a plain literal would end at the first zero byte.
    EXPECT_EQ(BuildAttachBuffer({"user_name=", "password="}),
              std::string("\x02\x02\x1c\x00\x1d\x00", 6));
    // Names are case-blind, may carry the isc_spb_ prefix; the value is all
    // after the first "="; nameless and unknown lines are skipped.
    EXPECT_EQ(BuildAttachBuffer({"ISC_SPB_USER_NAME=a=b", "=x", "noequals", "role=r", " =y"}),
              std::string("\x02\x02\x1c\x03"
                          "a=b"));
}

// One byte holds the length, so 255 is the longest value that fits; 256 would wrap to 0 and shift
// the meaning of the bytes after it.
TEST(AttachBufferTest, RefusesCredentialsLongerThanTheirLengthByte) {
    EXPECT_NO_THROW(BuildAttachBuffer({"user_name=" + std::string(255, 'u')}));
    EXPECT_THROW(BuildAttachBuffer({"user_name=" + std::string(256, 'u')}), Exception);
    try {
        BuildAttachBuffer({"user_name=u", "password=" + std::string(300, 'p')});
        ADD_FAILURE();
    } catch (const Exception& e) {
        // The message names the item and the limit and leaves the value out, so a password does
        // not reach the log this way.
        EXPECT_EQ(e.Message(), "The password is longer than 255 bytes");
    }
}

TEST(RequestBuilderTest, RefusesTextItemsLongerThanTheirLength) {
    RequestBuilder ok;
    // Text items of a request have a two-byte length, so the limit is 65535 bytes, written as ff
    // ff. The item takes 3 bytes of code and length before the text.
    ok.AddText(5, std::string(65535, 'f'), "backup file name");
    EXPECT_EQ(ok.bytes().size(), 3u + 65535u);
    EXPECT_EQ(ok.bytes().substr(0, 3), std::string("\x05\xff\xff"));
    RequestBuilder tooLong;
    // One byte more would need a third length byte. The third argument is there to name the item
    // in the error.
    EXPECT_THROW(tooLong.AddText(5, std::string(65536, 'f'), "backup file name"), Exception);
}

// Fills a reply up to the buffer size with 0x55, which is neither zero nor the end item 0x01. A
// parser that looks in the wrong place therefore meets a wrong byte instead of one that passes by
// luck.
std::string Reply(std::string bytes, std::size_t size = 32) {
    bytes.resize(size, '\x55');
    return bytes;
}

TEST(ParseLineReplyTest, ReadsLinesAndTheEnd) {
    // A line reply is the item 0x3e, a two-byte length with the low byte first, the text, and the
    // end item 0x01. Here the length is 3, so the end item stands at offset 6.
    std::string line =
        Reply(std::string("\x3e\x03\x00"
                          "abc\x01",
                          7));
    LineReply reply = ParseLineReply(line.data(), line.size(), &test::VaxInteger);
    EXPECT_EQ(reply.line, "abc");
    EXPECT_FALSE(reply.endOfOutput);

    std::string zero =
        Reply(std::string("\x3e\x03\x00"
                          "a\0c\x01",
                          7));
    // The length still covers all three bytes, and the end item is looked for after them, but the
    // line itself stops at the zero byte.
    EXPECT_EQ(ParseLineReply(zero.data(), zero.size(), &test::VaxInteger).line, "a");

    // Length 0 is how the server says that the output is over, so the caller must look at
    // endOfOutput and not at the empty line.
    std::string end = Reply(std::string("\x3e\x00\x00\x01", 4));
    reply = ParseLineReply(end.data(), end.size(), &test::VaxInteger);
    EXPECT_TRUE(reply.endOfOutput);
    EXPECT_EQ(reply.line, "");
}

// The end item must stand at offset 3 + length and inside the buffer. With length 1 and the text
// "ab", offset 4 holds "b" and the reply is refused. Length 0x1d is 29, and 3 + 29 = 32 is one
// past the last byte of a 32-byte buffer. The length is signed, so 00 80 reads as -32768 and must
// be caught before it is used as an offset.
TEST(ParseLineReplyTest, RefusesMalformedReplies) {
    const std::string cases[] = {
        Reply(std::string("\x02\x00\x00\x01", 4)),  // not a line item
        Reply(std::string("\x3e\x01\x00"
                          "ab",
                          5)),                      // no end item after the line
        Reply(std::string("\x3e\x00\x80\x01", 4)),  // negative length
        Reply(std::string("\x3e\xff\xff\x01", 4)),  // -1
        Reply(std::string("\x3e\x1d\x00", 3), 32),  // end item would be byte 32
        Reply(std::string("\x3e\x10\x27", 3), 32),  // far outside
    };
    for (const std::string& reply : cases) {
        try {
            ParseLineReply(reply.data(), reply.size(), &test::VaxInteger);
            ADD_FAILURE() << "accepted a malformed reply";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unexpected Output buffer value");
        }
    }
    // The last byte of the buffer may hold the end item.
    std::string full = Reply(std::string("\x3e\x1c\x00", 3) + std::string(28, 'x') + "\x01", 32);
    EXPECT_EQ(ParseLineReply(full.data(), full.size(), &test::VaxInteger).line.size(), 28u);
}

// Same layout as a line reply, but with item 0x37, and a reply that does not fit gives no value
// instead of an exception. A run can then go on without knowing the version.
TEST(ServerVersionReplyTest, ReadsTheTextAndRefusesOtherReplies) {
    const std::string text = "LI-V5.0.4.1812 Firebird 5.0";
    // 0x1b is 27, the length of the version text, and must be changed along with it.
    const std::string good = Reply(std::string("\x37\x1b\x00", 3) + text + "\x01", 64);
    EXPECT_EQ(ParseServerVersionReply(good.data(), good.size(), &test::VaxInteger), text);
    const std::string cases[] = {
        Reply(std::string("\x3e\x03\x00"
                          "abc\x01",
                          7)),                      // another item
        Reply(std::string("\x37\x00\x00\x01", 4)),  // no text
        Reply(std::string("\x37\x03\x00"
                          "abcd",
                          7)),                                // no end item after it
        Reply(std::string("\x37\x1e\x00", 3), 32),            // its end would be byte 33
        Reply(std::string("\x37\xff\xff\x01", 4)),            // negative length
        Reply(std::string("\x37\x02\x00", 3) + "ab\x01", 6),  // end item in the last byte
    };
    // The last case is a valid reply and is left out of this loop: 3 + 2 = 5 is the last offset of
    // its six bytes. New malformed cases therefore belong before it.
    for (std::size_t i = 0; i + 1 < std::size(cases); ++i)
        EXPECT_EQ(ParseServerVersionReply(cases[i].data(), cases[i].size(), &test::VaxInteger),
                  std::nullopt)
            << "case " << i;
    const std::string& last = cases[std::size(cases) - 1];
    EXPECT_EQ(ParseServerVersionReply(last.data(), last.size(), &test::VaxInteger), "ab");
}

// The major number is read after "-V", must be followed by a dot, and counts only when the text
// also names Firebird. It is compared as a number, so V10 is later than V5 even though "1" sorts
// before "5".
TEST(KnowsParallelWorkersTest, FirebirdFiveAndLater) {
    const std::pair<const char*, bool> cases[] = {
        {"LI-V3.0.11.33703 Firebird 3.0", false},
        {"WI-V4.0.5.3140 Firebird 4.0", false},
        {"LI-V5.0.4.1812 Firebird 5.0", true},
        {"WI-T6.0.0.1 Firebird 6.0", false},  // no "-V" to read
        {"LI-V6.0.0.520 Firebird 6.0", true},
        {"LI-V10.1.0.1 Firebird 10.1", true},
        {"WI-V14.0.0.100 InterBase", false},  // another product's numbers
        {"LI-V5 Firebird 5.0", false},
        {"Firebird 5.0", false},
        {"", false},
    };
    for (const auto& [text, knows] : cases)
        EXPECT_EQ(KnowsParallelWorkers(text), knows) << '"' << text << '"';
}

// Four bytes with the low one first, whatever the byte order of the machine: 8192, or 0x2000,
// becomes 00 20 00 00.
std::string Int32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// A code, a two-byte length with the low byte first, then the text, as RequestBuilder writes it:
// Text(5, "a.fbk") is 05 05 00 and the five characters.
std::string Text(char code, const std::string& text) {
    return std::string{code, char(text.size() & 0xFF), char(text.size() >> 8)} + text;
}

// The start requests with parallel workers, through the runs, against a
// fake server of each version.
class ParallelWorkersTest : public testing::Test {
  protected:
    // Both services talk to the one fake and the one view, so what a backup and a following
    // restore send and log lands in the same lists, in the order of the runs.
    ParallelWorkersTest() {
        backup.SetApi(fake.Api());
        restore.SetApi(fake.Api());
        ForwardOutputTo(backup, view);
        ForwardOutputTo(restore, view);
        fake.outputLines = {"gbak:use up to 4 parallel workers"};
    }
    // The server part "srv" is used to attach; only "/db/a.fdb" goes into the start request, as
    // kPlainBackup shows.
    void Backup() {
        RunBackup(backup, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, false);
    }
    // The page size is given as text and arrives in the request as a four-byte number after the
    // byte 0x0a.
    void Restore() {
        RunRestore(restore, view, "srv:/db/a.fdb", "a.fbk", "SYSDBA", "pw", false, "8192");
    }

    // Members are destroyed in reverse order, so the fake and the view, declared first, outlive
    // the two services that were set up with them.
    test::FakeServicesManager fake;
    test::RecordingView view;
    TpFIBBackupService backup{"pFIBBackupService1", "VendrillMain"};
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
};

// The start requests without workers, byte for byte. The orders differ: a backup has the database
// path first and the backup file last, a restore has the file before the database. The workers
// item is expected behind these bytes, so the tests can simply append it.
const std::string kPlainBackup =
    std::string("\x01") + Text(106, "/db/a.fdb") + "\x6c" + Int32(0x08) + "\x6b" + Text(5, "a.fbk");
const std::string kPlainRestore = std::string("\x02\x6c") + Int32(0x2000) + "\x6b" + "\x0a" +
                                  Int32(8192) + Text(5, "a.fbk") + Text(106, "/db/a.fdb");

TEST_F(ParallelWorkersTest, TheItemGoesOnlyToAServerThatKnowsIt) {
    struct Case {
        const char* version;
        int workers;
        std::string item;  // after the plain request
    };
    // Two conditions must hold for the item: more than one worker, and a version text that passes
    // KnowsParallelWorkers. For 16 workers it is 15 10 00 00 00.
    const Case cases[] = {
        {"LI-V3.0.11.33703 Firebird 3.0", 4, ""},
        {"WI-V4.0.5.3140 Firebird 4.0", 4, ""},
        {"LI-V5.0.4.1812 Firebird 5.0", 4, "\x15" + Int32(4)},
        {"LI-V5.0.4.1812 Firebird 5.0", 16, "\x15" + Int32(16)},
        {"LI-V6.0.0.520 Firebird 6.0", 2, "\x15" + Int32(2)},
        {"LI-V5.0.4.1812 Firebird 5.0", 1, ""},
        {"LI-V5.0.4.1812 Firebird 5.0", 0, ""},
        {"WI-V14.0.0.100 InterBase", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + ", " + std::to_string(c.workers) + " workers");
        fake.serverVersion = c.version;
        fake.startRequests.clear();
        fake.calls.clear();
        backup.ParallelWorkers = restore.ParallelWorkers = c.workers;
        // Set back before each run, since the backup and the restore are both expected to log the
        // fake's output from its first line.
        fake.queries = 0;
        Backup();
        fake.queries = 0;
        Restore();
        ASSERT_EQ(fake.startRequests.size(), 2u);
        EXPECT_EQ(fake.startRequests[0], kPlainBackup + c.item);
        EXPECT_EQ(fake.startRequests[1], kPlainRestore + c.item);
        // The version is asked for only when workers are wanted, after the
        // attach and before the start; nothing goes to the log.
        const std::vector<std::string> head =
            c.workers > 1 ? std::vector<std::string>{"attach", "version", "start"}
                          : std::vector<std::string>{"attach", "start"};
        // Only the beginning of the list is compared; the backup's queries and the whole restore
        // follow it.
        EXPECT_EQ(std::vector<std::string>(fake.calls.begin(), fake.calls.begin() + head.size()),
                  head);
        // The same service object serves every case, so the cases with 1 and 0 workers also show
        // that a version learned by an earlier run is dropped.
        EXPECT_EQ(backup.ServerVersion, c.workers > 1 ? c.version : "");
        EXPECT_EQ(view.lines, (std::vector<std::string>{"gbak:use up to 4 parallel workers", "",
                                                        "gbak:use up to 4 parallel workers", ""}));
        view = {};
    }
}

// A status vector is a row of arguments, each led by its kind: 1 before an error code, 2 before a
// text, 18 before a warning, 0 at the end. Code 335544562 counts as a refusal wherever it stands.
// Code 335544382 carries free text, so it counts only with the clumplet wording, and that is the
// one form blamed on the client library.
TEST(RefusesAnUnknownItemTest, TheRefusalsOfServerAndClientLibrary) {
    const char clumplet[] =
        "Invalid clumplet buffer structure: unknown parameter for backup/restore";
    const char file[] = "/no folder/x.fbk";
    // A text is stored in the vector as its address, so the characters must outlive the checks;
    // here they are local arrays and literals.
    const auto text = [](const char* t) { return reinterpret_cast<IscStatus>(t); };
    struct Case {
        const char* what;
        std::vector<IscStatus> status;
        bool refused;
        bool byClientLibrary;
    };
    // A counted text takes three places (3, length, address) where other arguments take two. In
    // the fourth case a reader stepping by two would go out of step after it, take the address for
    // a kind and miss 335544562.
    const Case cases[] = {
        {"older server", {1, 335544562, 1, 335545037, 0}, true, false},
        {"older client library", {1, 335544382, 2, text(clumplet), 0}, true, true},
        {"as a warning", {1, 335544382, 18, 335544562, 0}, true, false},
        {"after a counted text", {1, 335544382, 3, 3, text("abc"), 1, 335544562, 0}, true, false},
        {"another random text", {1, 335544382, 2, text(file), 0}, false, false},
        {"the clumplet text of another code", {1, 336330817, 2, text(clumplet), 0}, false, false},
        {"the backup file", {1, 336330817, 2, text(file), 0}, false, false},
        {"no error", {0, 0, 0}, false, false},
    };
    for (const Case& c : cases) {
        std::vector<IscStatus> status = c.status;
        // The checks get only a pointer and no length, so the array is given the full size of a
        // status vector, with zeros behind the end mark.
        status.resize(kStatusVectorLength, 0);
        EXPECT_EQ(RefusesAnUnknownItem(status.data()), c.refused) << c.what;
        EXPECT_EQ(ClientLibraryRefusesAnUnknownItem(status.data()), c.byClientLibrary) << c.what;
    }
}

// An older client library's refusal, as the real one words it.
void RefuseLikeAnOlderClient(test::FakeServicesManager& fake) {
    // Sets only the reason for a failure; which start fails is up to refuseStart, which the test
    // sets itself.
    fake.errorCode = 335544382;
    fake.errorTexts = {"Invalid clumplet buffer structure: unknown parameter for backup/restore"};
}

TEST_F(ParallelWorkersTest, ARefusedItemGivesThePlainRequestAndOneLine) {
    fake.serverVersion = "LI-V5.0.4.1812 Firebird 5.0";
    // Looks at the end of the request, where the workers item stands, so the plain request sent
    // afterwards is accepted.
    fake.refuseStart = [](const std::string& request) {
        return request.ends_with("\x15" + Int32(4));
    };
    RefuseLikeAnOlderClient(fake);
    // As on Windows, where the client library's text is not UTF-8.
    backup.WorkersPastAnOlderClient = false;
    backup.ParallelWorkers = 4;
    Backup();
    EXPECT_EQ(fake.startRequests,
              (std::vector<std::string>{kPlainBackup + "\x15" + Int32(4), kPlainBackup}));
    // The refused start dropped its attachment; the plain request goes on a
    // new one.
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"attach", "version", "start", "detach", "attach", "start",
                                        "query", "query", "detach"}));
    EXPECT_EQ(fake.attachedHandles, 0);
    // The notice, the fake's output line and the empty line that ends the output. The notice has
    // to come first, since it explains the run that follows.
    ASSERT_EQ(view.lines.size(), 3u);
    EXPECT_EQ(view.calls[3], "AddLine:" + view.lines[0]);
    EXPECT_EQ(view.lines[0],
              "Vendrill: 4 parallel workers were refused, so this run uses one "
              "(VendrillMain.pFIBBackupService1:; Unsuccessful execution caused by a system "
              "errorthat precludes it.; Invalid clumplet buffer structure: unknown parameter for "
              "backup/restore.); a Firebird 5 client library would take them");
    // The next run asks again.
    EXPECT_EQ(backup.ParallelWorkers, 4);
    // An empty function refuses nothing. The second run sends the item again because the fallback
    // changed only the request and not the ParallelWorkers setting.
    fake.refuseStart = nullptr;
    Backup();
    EXPECT_EQ(fake.startRequests.back(), kPlainBackup + "\x15" + Int32(4));
}

// A client library older than the server refuses the workers item itself,
// as Firebird 3's does, but passes on unchecked the requests of an
// attachment marked UTF-8: the run asks again on such an attachment, and
// goes serial only when the server refuses that too.
TEST_F(ParallelWorkersTest, AnOlderClientLibraryIsAskedAgainOnAnAttachmentMarkedUtf8) {
    const std::string attach = std::string("\x02\x02\x1c\x06SYSDBA\x1d\x02pw");
    // The mark is the item 0x76 with length 0. Its size is given because the literal holds a zero
    // byte.
    const std::string marked = attach + std::string("\x76\x00", 2);
    const std::string workers = kPlainBackup + "\x15" + Int32(4);
    const std::string again =
        "Vendrill: the client library is older than the server and refused the 4 parallel "
        "workers, so the request goes again on a connection marked UTF-8, which the library "
        "passes on unchecked";
    const std::string serial =
        "Vendrill: 4 parallel workers were refused, so this run uses one "
        "(VendrillMain.pFIBBackupService1:; Unsuccessful execution caused by a system "
        "errorthat precludes it.; Unrecognized service parameter block.)";
    struct Case {
        const char* what;
        bool serverRefusesIt;  // the request that the client library passed on
        std::vector<std::string> requests;
        std::vector<std::string> attaches;  // the attach buffer of each start
        std::vector<std::string> lines;
    };
    // The first two requests are equal; only the attachments differ. When the server refuses as
    // well, the plain request goes out on a third, unmarked attachment, as a run without workers
    // would have sent it.
    const Case cases[] = {
        {"the server runs the workers",
         false,
         {workers, workers},
         {attach, marked},
         {again, "gbak:use up to 4 parallel workers", ""}},
        {"the server refuses them",
         true,
         {workers, workers, kPlainBackup},
         {attach, marked, attach},
         {again, serial, "gbak:use up to 4 parallel workers", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fake.serverVersion = "LI-V5.0.4.1812 Firebird 5.0";
        fake.startRequests.clear();
        fake.calls.clear();
        fake.queries = 0;
        std::vector<std::string> attaches;
        // Called for each start, so the attach buffer is noted before any return, accepted starts
        // included. It refers to locals of this loop pass, so each pass must set a new one before
        // its run.
        fake.refuseStart = [&](const std::string& request) {
            attaches.push_back(fake.attachBuffer);
            if (!request.ends_with("\x15" + Int32(4))) return false;
            const bool passedOn = fake.attachBuffer.ends_with(std::string("\x76\x00", 2));
            if (passedOn && !c.serverRefusesIt) return false;
            // The mark decides who answers: without it the client library refuses with its
            // clumplet text, with it the request has reached the server, which refuses with its
            // own code.
            fake.errorCode = passedOn ? 335544562 : 335544382;
            fake.errorTexts = {passedOn ? "unrecognized service parameter block"
                                        : "Invalid clumplet buffer structure: unknown parameter "
                                          "for backup/restore"};
            return true;
        };
        // As on Linux, where the client library's text is UTF-8 anyway.
        backup.WorkersPastAnOlderClient = true;
        backup.ParallelWorkers = 4;
        Backup();
        EXPECT_EQ(fake.startRequests, c.requests);
        EXPECT_EQ(attaches, c.attaches);
        EXPECT_EQ(view.lines, c.lines);
        EXPECT_EQ(fake.attachedHandles, 0);
        // The next run starts as this one did, with its own two credentials.
        EXPECT_EQ(backup.ParallelWorkers, 4);
        // The mark must not stay in Params, or the next run would attach with it from the start.
        EXPECT_EQ(backup.Params, (TStrings{"user_name=SYSDBA", "password=pw"}));
        view = {};
    }
}

TEST_F(ParallelWorkersTest, AStartRefusedWithoutTheItemToo) {
    fake.serverVersion = "LI-V5.0.4.1812 Firebird 5.0";
    fake.refuseStart = [](const std::string&) { return true; };
    // With the server's code there is no reason to try a marked attachment, so just two requests
    // are expected: with the item and without it.
    fake.errorCode = 335544562;  // the server's "unrecognized service parameter block"
    restore.ParallelWorkers = 4;
    // The second refusal cannot be due to the workers, so it goes to the caller as an ordinary
    // error.
    EXPECT_THROW(Restore(), EServerError);
    EXPECT_EQ(fake.startRequests,
              (std::vector<std::string>{kPlainRestore + "\x15" + Int32(4), kPlainRestore}));
    EXPECT_EQ(view.lines.size(), 1u);
    EXPECT_FALSE(restore.Active());
    EXPECT_EQ(fake.attachedHandles, 0);
    // The cleanup also happens when the run ends by an exception: the service is inactive, no
    // handle stays attached and the busy cursor is switched off last.
    EXPECT_EQ(view.calls.back(), "SetBusyCursor:false");
}

// A start that fails for its backup file, say, is no refusal of the item: it
// is not sent again, and the log says nothing of workers.
TEST_F(ParallelWorkersTest, AStartFailingForAnotherReasonIsNoRefusal) {
    fake.serverVersion = "LI-V5.0.4.1812 Firebird 5.0";
    fake.failStart = true;
    fake.errorCode = 336330817;
    fake.errorTexts = {"/no folder/x.fbk"};
    backup.ParallelWorkers = 4;
    EXPECT_THROW(Backup(), EServerError);
    EXPECT_EQ(fake.startRequests, std::vector<std::string>{kPlainBackup + "\x15" + Int32(4)});
    EXPECT_EQ(view.lines, std::vector<std::string>{});
    EXPECT_FALSE(backup.StartItemRefused());
}

TEST_F(ParallelWorkersTest, AFailureAfterTheStartIsNoRefusal) {
    fake.serverVersion = "LI-V5.0.4.1812 Firebird 5.0";
    // The start is accepted and the first query, number 0, fails. The work is already under way on
    // the server by then, so sending the request again would start it a second time.
    fake.failQueryAt = 0;
    backup.ParallelWorkers = 4;
    EXPECT_THROW(Backup(), EServerError);
    EXPECT_EQ(fake.startRequests, std::vector<std::string>{kPlainBackup + "\x15" + Int32(4)});
    EXPECT_EQ(view.lines, std::vector<std::string>{});
}

TEST_F(ParallelWorkersTest, AServerThatGivesNoVersionGetsThePlainRequest) {
    // No value stands for a server whose version reply cannot be had. Workers were wanted, so the
    // log must say why they are not used; for a known older version the run says nothing.
    fake.serverVersion = std::nullopt;
    backup.ParallelWorkers = 4;
    Backup();
    EXPECT_EQ(fake.startRequests, std::vector<std::string>{kPlainBackup});
    EXPECT_EQ(view.lines, (std::vector<std::string>{
                              "Vendrill: the server did not give its version, so this run asks "
                              "for no parallel workers",
                              "gbak:use up to 4 parallel workers", ""}));
    // The plain start goes on the same attachment that asked for the version. Two queries follow,
    // one for the output line and one that finds the end.
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"attach", "version", "start", "query", "query", "detach"}));
}

#ifdef _WIN32
// The Windows tests run where no Firebird client is installed (the cross
// build's Wine prefix): a run with the default library name fails at the
// attach and leaves the service, the log and the cursor as they were.
TEST(ClientLibraryTest, MissingDefaultLibraryLeavesTheServiceDetached) {
    // SearchPathA returns 0 when the file is not found. The check stands first because an
    // installed library would make the run try a real connection.
    ASSERT_EQ(SearchPathA(nullptr, "gds32.dll", nullptr, 0, nullptr, nullptr), 0u)
        << "gds32.dll is installed here; this test needs a system without the client library";

    test::RecordingView view;
    TpFIBBackupService backup{"pFIBBackupService1", "VendrillMain"};
    EXPECT_EQ(backup.LibraryName, "gds32.dll");

    // A second run meets the same failure.
    for (int run = 1; run <= 2; ++run) {
        try {
            RunBackup(backup, view, R"(localhost:C:\db\emp.fdb)", R"(C:\db\emp.fbk)", "SYSDBA",
                      "masterkey", false, false);
            ADD_FAILURE() << "run " << run << " found a client library";
        } catch (const Exception& e) {
            // The reason follows: neither gds32.dll nor fbclient.dll is here.
            EXPECT_TRUE(e.Message().starts_with("Can't load library gds32.dll (no such file"))
                << e.Message();
            EXPECT_NE(e.Message().find("; fbclient.dll (no such file"), std::string::npos)
                << e.Message();
        }
        EXPECT_FALSE(backup.Active()) << "run " << run;
    }
    // The library is loaded before the view is touched, so neither a log line nor a cursor change
    // is recorded.
    EXPECT_TRUE(view.calls.empty());
}
#else
TEST(ClientLibraryTest, LibraryWithoutAnEntryPointIsReleased) {
    // The build supplies the path of a small library that lacks at least isc_service_detach.
    const std::string path = VENDRILL_PARTIAL_CLIENT;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            LoadClientLibrary(path);
            ADD_FAILURE() << "a library without isc_service_detach was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Entry point isc_service_detach not found in " + path);
        }
        // RTLD_NOLOAD loads nothing and gives a handle only if the library is already in the
        // process. A null result thus proves that the failed load closed its own handle; the
        // second attempt shows that nothing was kept from the first.
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library is still loaded after attempt " << attempt;
    }
}

TEST(ClientLibraryTest, SqlTableOfALibraryWithoutItsEntryPointsIsNothingAndReleased) {
    const std::string path = VENDRILL_PARTIAL_CLIENT;
    // The SQL functions are optional to the caller: their absence is reported by a null pointer,
    // where LoadClientLibrary throws.
    EXPECT_EQ(LoadSqlApi(path), nullptr);
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

// Ties the fake's length reader, on which the parser tests rest, to the real isc_vax_integer. The
// pairs are 3, 32767, -32768, -1 and 10000, so the sign and the byte order are both covered. This
// test needs an installed client library.
TEST(ClientLibraryTest, FakeLengthRuleMatchesTheRealLibrary) {
    const ServicesApi& real = LoadClientLibrary(DefaultClientLibraryName());
    for (const char* bytes : {"\x03\x00", "\xff\x7f", "\x00\x80", "\xff\xff", "\x10\x27"})
        EXPECT_EQ(real.vax_integer(bytes, 2), test::VaxInteger(bytes, 2));
}
#endif

TEST(ClientLibraryTest, MissingLibraryIsReportedByName) {
    try {
        LoadClientLibrary("libvendrill-no-such-client.so");
        ADD_FAILURE();
    } catch (const Exception& e) {
#ifdef _WIN32
        // Windows gives its reason after the name.
        EXPECT_TRUE(e.Message().starts_with("Can't load library libvendrill-no-such-client.so ("))
            << e.Message();
#else
        // Without a reason the message still ends with a blank after the name, and the comparison
        // includes it.
        EXPECT_EQ(e.Message(), "Can't load library libvendrill-no-such-client.so ");
#endif
    }
}

}  // namespace
}  // namespace vendrill
