// How a run reads the server's output in bulk, one line at a time, and how it
// carries a backup kept on this machine, against a scripted Services Manager.
#include <gtest/gtest.h>

#include "engine/service/run.h"
#include "engine/service/server_error.h"
#include "errors/exceptions.h"
#include "fake_services_api.h"
#include "recording_view.h"

namespace vendrill {
namespace {

using test::FakeServicesManager;

// One item with its data: the item byte, a two-byte length with the low byte first, then the data.
// Item(63, "abc") gives 3F 03 00 61 62 63. A length above 65535 would not fit.
std::string Item(char item, const std::string& data) {
    return std::string{item, char(data.size() & 0xFF), char(data.size() >> 8)} + data;
}
// Low byte first: 4096 becomes 00 10 00 00.
std::string Int32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// Item 40, length 4, value 1. The explicit size of 7 is needed because the constructor would
// otherwise stop at the first zero byte.
const std::string kTimeoutItem("\x40\x04\x00\x01\x00\x00\x00", 7);

// Both services talk to one fake and report to one view, so view.calls gives a single order of
// events. Only backup records the end of a reply, which is why the restore test expects no such
// entries.
class BulkRunTest : public testing::Test {
  protected:
    BulkRunTest() {
        backup.SetApi(fake.Api());
        restore.SetApi(fake.Api());
        ForwardOutputTo(backup, view);
        ForwardOutputTo(restore, view);
        backup.OnReplyEnd = [this](TServiceObject&) { view.calls.push_back("reply end"); };
    }
    void Backup() {
        RunBackup(backup, view, "srv:/db/emp.fdb", "b.fbk", "SYSDBA", "pw", false, false);
    }
    void Restore() {
        RunRestore(restore, view, "srv:/db/new.fdb", "b.fbk", "SYSDBA", "pw", false, "4096");
    }

    // The fake and the view are declared before the services that use them, and so outlive them at
    // destruction.
    FakeServicesManager fake;
    test::RecordingView view;
    TpFIBBackupService backup{"pFIBBackupService1", "VendrillMain"};
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
};

// The text is cut inside two lines. The first reply completes nothing, the second completes the
// readied line and leaves gbak:wri, the third is empty, and the fourth finishes that line and
// drops its CR. A fifth query finds the end and adds the empty last line.
TEST_F(BulkRunTest, LinesSplitAcrossRepliesReachTheViewOnceEachInOrder) {
    fake.bulkChunks = {"gbak:readied da", "tabase\ngbak:wri", "", "ting X\r\ngbak:closing file\n"};
    // A quiet server: the third reply comes back at the time-out with nothing.
    // The end of every reply is told, with lines or without.
    fake.rawReply = [](int q) -> std::optional<std::string> {
        // The 40 mark tells this reply from the end of the output; without it, a reply with no
        // data would mean that the run is over.
        if (q == 2) return Item(63, "") + "\x40\x01";
        return std::nullopt;
    };
    Backup();
    EXPECT_EQ(view.calls, (std::vector<std::string>{
                              "ClearLog", "ShowLog", "SetBusyCursor:true", "reply end",
                              "AddLine:gbak:readied database", "reply end", "reply end",
                              "AddLine:gbak:writing X", "AddLine:gbak:closing file", "reply end",
                              "AddLine:", "reply end", "SetBusyCursor:false"}));
    ASSERT_EQ(fake.queries, 5);
    for (int q = 0; q < fake.queries; ++q) {
        EXPECT_EQ(fake.queryRequestItems[q], "\x3f") << q;
        EXPECT_EQ(fake.querySendItems[q], kTimeoutItem) << q;
    }
    EXPECT_FALSE(backup.Active());
}

// Two lines take three queries, since the end is learnt only from one more reply. The trailing
// blank of each line reaches the view unchanged.
TEST_F(BulkRunTest, LineByLineAsksOneLineAtATimeWithoutSendItems) {
    fake.outputLines = {"gbak:readied database ", "gbak:closing file "};
    backup.OutputReading = TOutputReading::LineByLine;
    Backup();
    EXPECT_EQ(view.calls,
              (std::vector<std::string>{"ClearLog", "ShowLog", "SetBusyCursor:true",
                                        "AddLine:gbak:readied database ", "reply end",
                                        "AddLine:gbak:closing file ", "reply end",
                                        "AddLine:", "reply end", "SetBusyCursor:false"}));
    ASSERT_EQ(fake.queries, 3);
    for (int q = 0; q < 3; ++q) {
        EXPECT_EQ(fake.queryRequestItems[q], "\x3e");
        EXPECT_EQ(fake.querySendItems[q], "");
    }
}

// The first call needs two queries, because the first reply holds no line break. The second reply
// also brings b, so the next call asks nothing. Eof stays false until a third query finds the end,
// and the last call sends no query.
TEST_F(BulkRunTest, GetNextLineReadsBulkRepliesTooAndWaitsOutEmptyOnes) {
    fake.bulkChunks = {"a", "\nb\n"};
    backup.ServerName = "srv";
    backup.Protocol = TProtocol::TCP;
    backup.DatabaseName = "db";
    backup.Attach();
    backup.OnTextNotify = nullptr;
    backup.ServiceStart();
    EXPECT_EQ(backup.GetNextLine(), "a");
    EXPECT_EQ(backup.GetNextLine(), "b");
    EXPECT_FALSE(backup.Eof());
    EXPECT_EQ(backup.GetNextLine(), "");
    EXPECT_TRUE(backup.Eof());
    EXPECT_EQ(backup.GetNextLine(), "");
    EXPECT_EQ(fake.queries, 3);
    backup.Detach();
}

// The first reply is good and the second malformed. The line already read stays in the view, the
// bad reply gives neither a line nor a reply end, and the run still restores the cursor and
// detaches before the exception gets out.
TEST_F(BulkRunTest, MalformedBulkRepliesStopTheRunAndDetach) {
    const std::string replies[] = {
        Item(63, "abc"),                     // no end item anywhere in the buffer
        std::string("\x3f\xff\x7f\x01", 4),  // a length past the buffer
        Item(63, "a\n") + "\x09\x01",        // an item nobody asked for
    };
    for (const std::string& bad : replies) {
        fake.calls.clear();
        view.calls.clear();
        // rawReply chooses the bad answer by query number, so the count has to start again at 0
        // for each case.
        fake.queries = 0;
        fake.bulkChunks = {"one\n", "two\n"};
        fake.rawReply = [&](int q) -> std::optional<std::string> {
            if (q != 1) return std::nullopt;
            // Fill the whole buffer so nothing past the reply looks like an end item.
            std::string filled = bad;
            filled.resize(TServiceObject::kDefaultBufferSize, '\x55');
            return filled;
        };
        try {
            Backup();
            ADD_FAILURE() << "accepted a malformed reply";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unexpected Output buffer value");
        }
        EXPECT_EQ(view.calls,
                  (std::vector<std::string>{"ClearLog", "ShowLog", "SetBusyCursor:true",
                                            "AddLine:one", "reply end", "SetBusyCursor:false"}));
        EXPECT_EQ(fake.calls.back(), "detach");
        EXPECT_FALSE(backup.Active());
    }
}

TEST_F(BulkRunTest, LinesThatComeWithAnErrorReachTheViewBeforeIt) {
    fake.bulkChunks = {"gbak:opened file b.fbk\n", "gbak:started\ngbak:fail", "never\n"};
    // Queries count from 0, so the second one fails, and with replyWithFailure it still brings its
    // text.
    fake.failQueryAt = 1;
    fake.replyWithFailure = true;
    try {
        Backup();
        ADD_FAILURE() << "the run succeeded";
    } catch (const EServerError& e) {
        EXPECT_TRUE(e.Message().starts_with("VendrillMain.pFIBBackupService1:\r\n"));
    }
    // The unfinished last line too, but no final empty line: the run did not end.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"ClearLog", "ShowLog", "SetBusyCursor:true",
                                                    "AddLine:gbak:opened file b.fbk", "reply end",
                                                    "AddLine:gbak:started", "AddLine:gbak:fail",
                                                    "reply end", "SetBusyCursor:false"}));
    EXPECT_FALSE(backup.Active());
    EXPECT_EQ(fake.attachedHandles, 0);
    EXPECT_EQ(fake.queries, 2);

    // A failed query that brings no reply gives no line.
    view.calls.clear();
    fake.queries = 0;
    fake.replyWithFailure = false;
    EXPECT_THROW(Backup(), EServerError);
    EXPECT_EQ(view.calls, (std::vector<std::string>{"ClearLog", "ShowLog", "SetBusyCursor:true",
                                                    "AddLine:gbak:opened file b.fbk", "reply end",
                                                    "SetBusyCursor:false"}));
}

// The backup travels over the output channel, so its bytes go to the sink and must skip all line
// handling. The image holds zero, CR and LF bytes, which splitting into lines would lose.
TEST_F(BulkRunTest, LocalBackupAsksForStdoutWithoutVerboseAndKeepsEveryByte) {
    std::string received;
    int pieces = 0;
    backup.LocalBackupSink = [&](std::string_view bytes) {
        received.append(bytes);
        ++pieces;
    };
    // The length 10 keeps the zero bytes of the literal; with the 3000 bytes behind it the image
    // has 3010.
    const std::string image = std::string("\x00\x01\x02gbak\n\r\0", 10) + std::string(3000, '\xee');
    fake.bulkChunks = {image.substr(0, 7), image.substr(7)};
    fake.rawReply = [](int q) -> std::optional<std::string> {
        if (q == 1) return Item(63, "") + "\x40\x01";  // a time-out between the pieces
        return std::nullopt;
    };
    // The time-out takes query 1, so an empty chunk goes in there and the second piece answers
    // query 2.
    fake.bulkChunks.insert(fake.bulkChunks.begin() + 1, "");
    Backup();
    EXPECT_EQ(received, image);
    // The empty time-out reply is not passed to the sink.
    EXPECT_EQ(pieces, 2);
    EXPECT_EQ(fake.startRequests.at(0), std::string("\x01") + Item(106, "/db/emp.fdb") + "\x6c" +
                                            Int32(0x08) + Item(5, "stdout"));
    // No output line reaches the view: the output channel carries the backup.
    EXPECT_EQ(view.calls, (std::vector<std::string>{"ClearLog", "ShowLog", "SetBusyCursor:true",
                                                    "SetBusyCursor:false"}));
    EXPECT_FALSE(backup.Active());
}

// The sink's exception comes out of the run with its message unchanged, and the call list shows
// that the second chunk is not asked for: one query, then the detach.
TEST_F(BulkRunTest, LocalBackupSinkErrorStopsTheRunAndDetaches) {
    backup.LocalBackupSink = [](std::string_view) { throw Exception("No space left on device"); };
    fake.bulkChunks = {"data", "more"};
    try {
        Backup();
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "No space left on device");
    }
    EXPECT_EQ(fake.calls, (std::vector<std::string>{"attach", "start", "query", "detach"}));
    EXPECT_FALSE(backup.Active());
}

TEST_F(BulkRunTest, LocalRestoreSendsNoMoreThanTheServerAsksFor) {
    const std::string file = "0123456789abcdefghij";  // 20 bytes
    std::size_t offset = 0;
    std::vector<std::size_t> asked;
    // Returns the number of bytes copied, at most what is left, and 0 once the file is used up.
    // offset never passes the file's size, so the subtraction cannot wrap.
    restore.LocalBackupSource = [&](char* buffer, std::size_t size) {
        asked.push_back(size);
        const std::size_t n = std::min(size, file.size() - offset);
        std::copy_n(file.data() + offset, n, buffer);
        offset += n;
        return n;
    };
    const std::string kStdin = "\x4e";
    // The server asks for 8 bytes, then 100 (gets the other 12), then once
    // more (gets the end of the file), then writes its lines and ends.
    fake.rawReply = [&](int q) -> std::optional<std::string> {
        // Each reply opens with the number of bytes wanted. Mark 04 (not ready) or 02 (more
        // waiting) keeps a reply from counting as the end; the last one has neither, wants 0 bytes
        // and holds no data.
        switch (q) {
            case 0:
                return kStdin + Int32(8) + Item(63, "") + "\x04\x01";
            case 1:
                return kStdin + Int32(100) + Item(63, "gbak:opened\n") + "\x02\x01";
            case 2:
                return kStdin + Int32(100) + Item(63, "") + "\x04\x01";
            case 3:
                return kStdin + Int32(0) + Item(63, "gbak:done\n") + "\x02\x01";
            default:
                return kStdin + Int32(0) + Item(63, "") + "\x01";
        }
    };
    Restore();
    // The page size, given to RunRestore as text, travels as a four-byte number.
    EXPECT_EQ(fake.startRequests.at(0), std::string("\x02\x6c") + Int32(0x2000) + "\x6b" + "\x0a" +
                                            Int32(4096) + Item(5, "stdin") +
                                            Item(106, "/db/new.fdb"));
    ASSERT_EQ(fake.queries, 5);
    // Input asked for in one reply travels with the next query, so the first query carries the
    // time-out alone.
    EXPECT_EQ(fake.querySendItems[0], kTimeoutItem);
    EXPECT_EQ(fake.querySendItems[1], kTimeoutItem + Item(62, "01234567"));
    EXPECT_EQ(fake.querySendItems[2], kTimeoutItem + Item(62, "89abcdefghij"));
    EXPECT_EQ(fake.querySendItems[3], kTimeoutItem + Item(62, ""));  // the end of the file
    EXPECT_EQ(fake.querySendItems[4], kTimeoutItem);
    for (const std::string& items : fake.queryRequestItems) EXPECT_EQ(items, "\x4e\x3f");
    // The two replies that want 0 bytes do not call the source.
    EXPECT_EQ(asked, (std::vector<std::size_t>{8, 100, 100}));
    EXPECT_EQ(view.calls, (std::vector<std::string>{"ClearLog", "ShowLog", "SetBusyCursor:true",
                                                    "AddLine:gbak:opened", "AddLine:gbak:done",
                                                    "AddLine:", "SetBusyCursor:false"}));
}

}  // namespace
}  // namespace vendrill
