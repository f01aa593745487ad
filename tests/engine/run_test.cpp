/*
 * Drives RunBackup, RunRestore and the two service classes against a fake Services API and a
 * recording view, so no server is needed. A run takes the location apart, attaches, makes its
 * first view calls, builds and starts the request, queries for output until the end, and detaches;
 * the fake and the view each log their side of this. The tests compare those logs, the attach
 * buffer and the start request byte by byte. Failure cases check at which step a run stops and
 * that the cursor, the service and the handle are still released.
 */
#include <gtest/gtest.h>

#include "engine/service/run.h"
#include "engine/service/server_error.h"
#include "errors/exceptions.h"
#include "fake_services_api.h"
#include "recording_view.h"

namespace vendrill {
namespace {

using test::FakeServicesManager;
using test::RecordingView;

// Lowest byte first, whatever the machine's own order: 2048 (0x0800) becomes 00 08 00 00. The
// braces build the string from four chars, so zero bytes stay in it.
std::string Int32(std::uint32_t v) {
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}
// The length takes two bytes, low byte first, and no terminator follows the text: Text(5,
// "b1.fbk") is 05 06 00 and then the six characters.
std::string Text(char code, const std::string& text) {
    return std::string{code, char(text.size() & 0xFF), char(text.size() >> 8)} + text;
}

// The message of the error a call raises, or a failure when it raises none.
template <typename Call>
std::string ErrorOf(Call call) {
    try {
        call();
    } catch (const Exception& e) {
        return e.Message();
    }
    // ADD_FAILURE marks the test failed but does not leave the function, so an empty string still
    // has to be returned to the caller's comparison.
    ADD_FAILURE() << "no error raised";
    return {};
}

// GoogleTest builds a new fixture for each test, so the call logs start empty. The backup and the
// restore share one fake and one view, and their calls land in the same lists in the order made.
class RunTest : public testing::Test {
  protected:
    RunTest() {
        backup.SetApi(fake.Api());
        restore.SetApi(fake.Api());
        ForwardOutputTo(backup, view);
        ForwardOutputTo(restore, view);
    }

    void Backup(const std::string& location, const std::string& files = "b.fbk",
                bool ignoreChecksums = false, bool metadataOnly = false,
                const std::string& password = "pw") {
        RunBackup(backup, view, location, files, "SYSDBA", password, ignoreChecksums, metadataOnly);
    }
    void Restore(const std::string& location, const std::string& pageSize = "8192",
                 bool metadataOnly = false, const std::string& files = "b.fbk") {
        // RunRestore takes metadataOnly before the page size, the reverse of this helper. Keep the
        // order in mind when editing, since a string literal passed for a bool converts without an
        // error.
        RunRestore(restore, view, location, files, "SYSDBA", "pw", metadataOnly, pageSize);
    }

    // Members are destroyed in reverse order, so the fake and the view, declared first, outlive
    // the services connected to them.
    FakeServicesManager fake;
    RecordingView view;
    TpFIBBackupService backup{"pFIBBackupService1", "VendrillMain"};
    TpFIBRestoreService restore{"pFIBRestoreService1", "VendrillMain"};
};

// The view calls that open a run once the attach has succeeded; a run refused at the attach or
// earlier makes none of them.
const std::vector<std::string> kStartedView = {"ClearLog", "ShowLog", "SetBusyCursor:true"};
// Both lists are taken by value, so appending leaves kStartedView unchanged for the next test.
std::vector<std::string> Then(std::vector<std::string> calls, std::vector<std::string> more) {
    calls.insert(calls.end(), more.begin(), more.end());
    return calls;
}

TEST_F(RunTest, BackupSendsTheExactRequest) {
    fake.outputLines = {"gbak:readied database", "gbak:closing file"};
    // One backup file per line, with an optional length after "=". The line of blanks must give no
    // item, and a length is expected on the last file too when one is written.
    Backup("srv:/db/emp.fdb", "b1.fbk=2048\r\nb2.fbk\r\n   \r\nb3.fbk=123456");
    EXPECT_EQ(fake.attachName, "srv:service_mgr");
    // After the two leading bytes each item is a code, a one-byte length and the text: 06 for
    // SYSDBA, 02 for pw.
    EXPECT_EQ(fake.attachBuffer, std::string("\x02\x02\x1c\x06SYSDBA\x1d\x02pw"));
    // An ASSERT, because the next check reads element 0 and must not run on an empty list.
    ASSERT_EQ(fake.startRequests.size(), 1u);
    // The database comes first, then the option value, then the files in the order typed. The 0x07
    // item belongs to the file before it, so b2.fbk, typed without a length, has none.
    EXPECT_EQ(fake.startRequests[0], std::string("\x01") + Text(106, "/db/emp.fdb") + "\x6c" +
                                         Int32(0x08) + "\x6b" + Text(5, "b1.fbk") + "\x07" +
                                         Int32(2048) + Text(5, "b2.fbk") + Text(5, "b3.fbk") +
                                         "\x07" + Int32(123456));
    // The empty AddLine is the end of the output, not a line the fake was given.
    EXPECT_EQ(view.calls,
              Then(kStartedView, {"AddLine:gbak:readied database", "AddLine:gbak:closing file",
                                  "AddLine:", "SetBusyCursor:false"}));
    EXPECT_FALSE(backup.Active());
    // Two output lines take three queries: one for each line and a last one that finds the end.
    EXPECT_EQ(fake.calls,
              (std::vector<std::string>{"attach", "start", "query", "query", "query", "detach"}));
}

TEST_F(RunTest, BackupOptionValueFollowsTheFlags) {
    struct Case {
        bool ignoreChecksums, metadataOnly;
        std::uint32_t options;
    };
    // The value starts at 0x08; ignoring checksums adds 0x01 and metadata only adds 0x04, so both
    // give 0x0D. The first case is repeated at the end because all runs use the same service
    // object: flags left over from the run before would show there.
    for (Case c : {Case{false, false, 0x08}, Case{true, false, 0x09}, Case{false, true, 0x0C},
                   Case{true, true, 0x0D}, Case{false, false, 0x08}}) {
        Backup("srv:db", "b.fbk", c.ignoreChecksums, c.metadataOnly);
        const std::string head = "\x01" + Text(106, "db");
        ASSERT_TRUE(fake.startRequests.back().starts_with(head));
        // Five bytes are the item code and its four-byte value.
        EXPECT_EQ(fake.startRequests.back().substr(head.size(), 5), "\x6c" + Int32(c.options));
    }
}

TEST_F(RunTest, RestoreSendsTheExactRequest) {
    Restore("srv:/db/new.fdb=500", "4096", true, "a.fbk\nb.fbk=100");
    // A restore puts the files before the database, the reverse of a backup. Metadata only adds
    // 0x04 to 0x2000, and the "=500" is cut from the database path and sent as an item of its own
    // after it.
    EXPECT_EQ(fake.startRequests.at(0), std::string("\x02\x6c") + Int32(0x2004) + "\x6b" + "\x0a" +
                                            Int32(4096) + Text(5, "a.fbk") + Text(5, "b.fbk") +
                                            "\x07" + Int32(100) + Text(106, "/db/new.fdb") +
                                            "\x0b" + Int32(500));
    // The same path in a backup goes whole, "=" and all.
    Backup("srv:/db/new.fdb=500");
    // Skips the leading 0x01, then takes the code and two length bytes (3) and the 15 characters
    // of the path.
    EXPECT_EQ(fake.startRequests.at(1).substr(1, 3 + 15), Text(106, "/db/new.fdb=500"));
}

TEST_F(RunTest, RestorePageSizeFollowsItsText) {
    struct Case {
        std::string text;
        std::string item;
    };
    // Empty text, text that is no number and 4294967296, which is 2^32 and one too large for 32
    // bits, all fall back to 8192. Zero is different: it sends no page size item at all.
    const Case cases[] = {{"4096", "\x0a" + Int32(4096)},
                          {"", "\x0a" + Int32(8192)},
                          {"abc", "\x0a" + Int32(8192)},
                          {"4294967296", "\x0a" + Int32(8192)},
                          {"0", ""}};
    for (const Case& c : cases) {
        Restore("srv:x.fdb", c.text);
        const std::string head = std::string("\x02\x6c") + Int32(0x2000) + "\x6b";
        EXPECT_EQ(fake.startRequests.back(), head + c.item + Text(5, "b.fbk") + Text(106, "x.fdb"))
            << c.text;
    }
}

TEST_F(RunTest, IgnoreChecksumsNeverReachesARestore) {
    Restore("srv:x.fdb", "0", false);
    // RunRestore has no parameter for checksums. The option value must be exactly 0x2000, without
    // the 0x01 that a backup adds for them.
    EXPECT_EQ(fake.startRequests.back().substr(1, 5), "\x6c" + Int32(0x2000));
}

TEST_F(RunTest, EmptyPasswordStillSendsItsItem) {
    Backup("srv:db", "b.fbk", false, false, "");
    // The length 12 is given because the buffer ends in a zero byte, the password's length.
    // Without it the string would stop before that byte: 2 + 2 + 6 + 2 = 12.
    EXPECT_EQ(fake.attachBuffer, std::string("\x02\x02\x1c\x06SYSDBA\x1d\x00", 12));
}

TEST_F(RunTest, AttachesToTheManagerOfEachProtocol) {
    // The server part of the location is kept in its own notation and service_mgr takes the place
    // of the database path. A local path has no server part and leaves the bare name.
    const std::pair<std::string, std::string> cases[] = {
        {"srv:db", "srv:service_mgr"},
        {"srv@db", "srv@service_mgr"},
        {R"(\\srv\C:\db)", R"(\\srv\service_mgr)"},
        {R"(C:\db\x.fdb)", "service_mgr"},
#ifndef _WIN32
        {"/var/db/x.fdb", "service_mgr"},
#endif
    };
    // One service attaches to a different manager on each pass, which works only if every run
    // before it has detached.
    for (const auto& [location, manager] : cases) {
        Backup(location);
        EXPECT_EQ(fake.attachName, manager) << location;
    }
}

// The same restore object is used twice, so the second attach depends on the first run having
// released its handle.
TEST_F(RunTest, TwoRestoresInARowBothRun) {
    Restore("srv:a.fdb");
    Restore("srv:b.fdb");
    EXPECT_EQ(fake.startRequests.size(), 2u);
    EXPECT_EQ(fake.detachCalls, 2);
    EXPECT_EQ(fake.attachedHandles, 0);
}

TEST(ServerErrorTest, MessageCarriesTheServiceNameAndStatusTexts) {
    struct Case {
        const char* name;
        const char* owner;
        bool iscInterprete;  // the library has no fb_interpret
        std::string sqlText;
        std::vector<std::string> texts;
        std::string message;
    };
    // The SQL texts below hold a backslash and an "n" as two characters, not a line break. Both
    // are dropped from the message, which joins the words as "errorthat", and a period and line
    // end are added.
    const std::string sqlLine =
        "Unsuccessful execution caused by a system errorthat precludes it.\r\n";
    // Each status text gets a capital first letter and a closing period unless it already has one,
    // so "second text." keeps a single period. With name and owner both empty the heading line is
    // left out, and an empty SQL text adds no line.
    const Case cases[] = {
        {"pFIBBackupService1",
         "VendrillMain",
         false,
         "Unsuccessful execution caused by a system error\\nthat precludes it",
         {"your user name and password are not defined", "second text."},
         "VendrillMain.pFIBBackupService1:\r\n" + sqlLine +
             "Your user name and password are not defined.\r\nSecond text.\r\n"},
        {"",
         "",
         false,
         "Unsuccessful execution caused by a system error\\nthat precludes it",
         {"x"},
         sqlLine + "X.\r\n"},
        // The older entry point, and no SQL text to show.
        {"pFIBRestoreService1",
         "VendrillMain",
         true,
         "",
         {"first", "second"},
         "VendrillMain.pFIBRestoreService1:\r\nFirst.\r\nSecond.\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        FakeServicesManager fake;
        if (c.iscInterprete) fake.UseIscInterprete();
        fake.failAttach = true;
        fake.sqlText = c.sqlText;
        fake.errorTexts = c.texts;
        TpFIBBackupService service(c.name, c.owner);
        service.SetApi(fake.Api());
        // Attach is called directly here, so the server and protocol that a run would take from
        // the location are set by hand.
        service.ServerName = "srv";
        service.Protocol = TProtocol::TCP;
        EXPECT_EQ(ErrorOf([&] { service.Attach(); }), c.message);
    }
}

// Each way a run can fail: its message, the view calls made, the Services API
// calls made, and the service left detached with no handle left on the server.
struct FailureCase {
    const char* name;
    std::function<void(FakeServicesManager&, TpFIBBackupService&)> arrange;
    std::string location;
    std::string files;
    std::string message;  // empty: a server error
    std::vector<std::string> viewCalls;
    std::vector<std::string> apiCalls;
};

TEST(RunFailureTest, FailuresStopTheRunAsDescribed) {
    auto none = [](FakeServicesManager&, TpFIBBackupService&) {};
    // What the view sees when a run fails after the attach but before any output: the opening
    // calls and the cursor set back.
    const std::vector<std::string> cleaned = Then(kStartedView, {"SetBusyCursor:false"});
    const FailureCase cases[] = {
        {"undecomposable", none, "emp.fdb", "b.fbk", "Database name decomposition error", {}, {}},
        {"no server name", none, R"(:C:\db\emp.fdb)", "b.fbk", "Server Name Missing", {}, {}},
        {"attach refused",
         [](auto& f, auto&) { f.failAttach = true; },
         "srv:db",
         "b.fbk",
         "",
         {},
         {"attach"}},
        {"empty path",
         none,
         "srv:",
         "b.fbk",
         "Start Parameters missing or incorrect",
         cleaned,
         {"attach", "detach"}},
        {"bad length",
         none,
         "srv:db",
         "b.fbk=x",
         "'x' is not a valid integer value",
         cleaned,
         {"attach", "detach"}},
        {"start refused",
         [](auto& f, auto&) { f.failStart = true; },
         "srv:db",
         "b.fbk",
         "",
         cleaned,
         {"attach", "start", "detach"}},
        {"query fails",
         [](auto& f, auto&) {
             f.outputLines = {"one", "two"};
             // Queries count from 0, so the first line still reaches the view and the second query
             // fails.
             f.failQueryAt = 1;
         },
         "srv:db",
         "b.fbk",
         "",
         Then(kStartedView, {"AddLine:one", "SetBusyCursor:false"}),
         {"attach", "start", "query", "query", "detach"}},
        {"malformed reply",
         [](auto& f, auto&) {
             f.outputLines = {"one"};
             // Replaces the reply to the second query only; for the others nullopt leaves the fake
             // to answer from outputLines.
             f.rawReply = [](int q) -> std::optional<std::string> {
                 if (q == 1) return std::string("\x3e\xff\xff\x01", 4);
                 return std::nullopt;
             };
         },
         "srv:db",
         "b.fbk",
         "Unexpected Output buffer value",
         Then(kStartedView, {"AddLine:one", "SetBusyCursor:false"}),
         {"attach", "start", "query", "query", "detach"}},
        {"detach fails",
         [](auto& f, auto&) { f.failDetach = true; },
         "srv:db",
         "b.fbk",
         "",
         Then(kStartedView, {"AddLine:", "SetBusyCursor:false"}),
         {"attach", "start", "query", "detach"}},
        {"library missing",
         [](auto&, auto& service) {
             // Without an API set, the service has to load its library by name. The load fails
             // before any attach, so neither the view nor the fake sees a call.
             service.SetApi(nullptr);
             service.LibraryName = "libvendrill-missing.so";
         },
         "srv:db",
         "b.fbk",
         "Can't load library libvendrill-missing.so ",
         {},
         {}},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeServicesManager f;
        RecordingView view;
        TpFIBBackupService service("pFIBBackupService1", "VendrillMain");
        service.SetApi(f.Api());
        ForwardOutputTo(service, view);
        // Must come after SetApi, since one case takes the API away again.
        c.arrange(f, service);
        std::string message;
        try {
            RunBackup(service, view, c.location, c.files, "SYSDBA", "pw", false, false);
            ADD_FAILURE() << "the run succeeded";
        } catch (const EServerError& e) {
            // This handler has to stand before the one for Exception, which would also catch a
            // server error. A case with a message of its own fails if it ends up here.
            EXPECT_TRUE(c.message.empty()) << e.Message();
            EXPECT_TRUE(e.Message().starts_with("VendrillMain.pFIBBackupService1:\r\n"));
        } catch (const Exception& e) {
#ifdef _WIN32
            // Windows gives the loader's reason after the library's name.
            if (c.message.starts_with("Can't load library "))
                EXPECT_TRUE(e.Message().starts_with(c.message + "(")) << e.Message();
            else
                EXPECT_EQ(e.Message(), c.message);
#else
            EXPECT_EQ(e.Message(), c.message);
#endif
        }
        EXPECT_EQ(view.calls, c.viewCalls);
        EXPECT_EQ(f.calls, c.apiCalls);
        // Holds for every case, including the one whose detach itself fails: the service must not
        // go on believing it is attached.
        EXPECT_FALSE(service.Active());
        EXPECT_EQ(f.attachedHandles, 0);
    }
}

TEST_F(RunTest, ServiceOperationsCheckTheirState) {
    EXPECT_EQ(ErrorOf([&] { backup.ServiceStart(); }),
              "Cannot perform operation -- service is not attached");
    EXPECT_EQ(ErrorOf([&] { backup.Detach(); }),
              "Cannot perform operation -- service is not attached");
    backup.ServerName = "srv";
    backup.Protocol = TProtocol::TCP;
    backup.Attach();
    EXPECT_TRUE(backup.Active());
    // The refused second attach leaves the first one intact, which the Detach below relies on.
    EXPECT_EQ(ErrorOf([&] { backup.Attach(); }), "Cannot perform operation -- service is attached");
    backup.Detach();
    EXPECT_FALSE(backup.Active());
}

TEST_F(RunTest, LongTextsAreRefusedBeforeTheAttach) {
    // Past 65535, the most a two-byte length can state. User name and password have a one-byte
    // length, so 256 characters are already one too many for them.
    const std::string longText(70000, 'f');
    struct Case {
        const char* name;
        std::function<void()> run;
        std::string message;
    };
    // Two cases put the long name on the second line, behind a valid first one, to show that the
    // check goes through the whole list and not just its first entry.
    const Case cases[] = {
        {"password", [&] { Backup("srv:db", "b.fbk", false, false, std::string(256, 'p')); },
         "The password is longer than 255 bytes"},
        {"backup file", [&] { Backup("srv:db", "a.fbk\n" + longText + "=100"); },
         "The backup file name is longer than 65535 bytes"},
        {"backup database", [&] { Backup("srv:" + longText); },
         "The database name is longer than 65535 bytes"},
        {"server name", [&] { Backup(longText + ":db"); },
         "The server name is longer than 65535 bytes"},
        {"restore file", [&] { Restore("srv:x.fdb", "8192", false, longText); },
         "The backup file name is longer than 65535 bytes"},
        {"restore database", [&] { Restore("srv:a.fdb\n" + longText + "=5"); },
         "The database name is longer than 65535 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Put back for each case; a run that got as far as ClearLog or any other view call would
        // change this list.
        view.calls = {"earlier line"};
        EXPECT_EQ(ErrorOf(c.run), c.message);
        // Nothing sent, and the log as it was.
        EXPECT_TRUE(fake.calls.empty());
        EXPECT_EQ(view.calls, std::vector<std::string>{"earlier line"});
    }
}

TEST_F(RunTest, ChecksBeforeThePasswordGiveTheRunsOwnErrors) {
    const std::string longText(70000, 'f');
    struct Case {
        std::string location, files, message;  // message empty: nothing to refuse yet
    };
    // Backup and restore input must give the same result for each row. An empty path and a bad
    // length pass here because the run itself reports them only after attaching.
    const Case cases[] = {
        {"emp.fdb", "b.fbk", "Database name decomposition error"},
        {R"(:C:\db\emp.fdb)", "b.fbk", "Server Name Missing"},
        {"srv:db", longText, "The backup file name is longer than 65535 bytes"},
        {"srv:db", "b.fbk", ""},
        // Refused only once attached, as the run does.
        {"srv:", "b.fbk", ""},
        {"srv:db", "b.fbk=x", ""},
    };
    for (const Case& c : cases) {
        // Only ten characters of the file text, to keep the 70000-character name out of the trace.
        SCOPED_TRACE(c.location + " " + c.files.substr(0, 10));
        for (auto check : {&CheckBackupInput, &CheckRestoreInput}) {
            if (c.message.empty()) {
                EXPECT_NO_THROW(check(c.location, c.files, "SYSDBA"));
            } else {
                EXPECT_EQ(ErrorOf([&] { check(c.location, c.files, "SYSDBA"); }), c.message);
            }
        }
    }
    EXPECT_EQ(ErrorOf([&] { CheckBackupInput("srv:db", "b.fbk", std::string(256, 'u')); }),
              "The user name is longer than 255 bytes");
    EXPECT_TRUE(fake.calls.empty());
}

// Whatever the view throws, the cursor call is made, the service is detached
// and no handle is left; the first error is the one raised.
TEST(RunViewFailureTest, ViewErrorsStillDetach) {
    struct Case {
        // The recorded text of the call at which the view throws.
        std::string throwAt;
        bool replyMalformed;
        std::string message;
    };
    // In the last case two errors occur: the malformed reply first, then the view's throw while
    // the cursor is set back. The second must not replace the first.
    const Case cases[] = {
        {"ClearLog", false, "the view failed"},
        {"ShowLog", false, "the view failed"},
        {"SetBusyCursor:true", false, "the view failed"},
        {"AddLine:one", false, "the view failed"},
        {"SetBusyCursor:false", false, "the view failed"},
        {"SetBusyCursor:false", true, "Unexpected Output buffer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.throwAt);
        FakeServicesManager fake;
        fake.outputLines = {"one"};
        if (c.replyMalformed)
            fake.rawReply = [](int) { return std::optional<std::string>("\x3e\xff\xff\x01"); };
        RecordingView view;
        view.throwAt = c.throwAt;
        TpFIBBackupService service("pFIBBackupService1", "VendrillMain");
        service.SetApi(fake.Api());
        ForwardOutputTo(service, view);
        EXPECT_EQ(ErrorOf([&] {
                      RunBackup(service, view, "srv:db", "b.fbk", "SYSDBA", "pw", false, false);
                  }),
                  c.message);
        EXPECT_EQ(view.calls.back(), "SetBusyCursor:false");
        EXPECT_FALSE(service.Active());
        EXPECT_EQ(fake.attachedHandles, 0);
        EXPECT_EQ(fake.calls.back(), "detach");
        // The next run is not refused as "service is attached".
        view.throwAt.clear();
        fake.rawReply = nullptr;
        // The query count goes back to zero so that the next run starts a new sequence of replies.
        fake.queries = 0;
        EXPECT_NO_THROW(RunBackup(service, view, "srv:db", "b.fbk", "SYSDBA", "pw", false, false));
    }
}

TEST_F(RunTest, BlockingFactorAndPageBuffersAreSentWhenSet) {
    // Set on the service itself, as RunBackup has no parameter for it. Left unset, it adds no
    // item, which is why the exact requests above do not show one.
    backup.BlockingFactor = 5;
    Backup("srv:db", "b.fbk");
    EXPECT_EQ(fake.startRequests.back(), "\x01" + Text(106, "db") + "\x6c" + Int32(0x08) + "\x6b" +
                                             Text(5, "b.fbk") + "\x06" + Int32(5));
    restore.PageBuffers = 100;
    Restore("srv:x.fdb", "4096");
    // Page buffers go between the page size and the files, while a backup's blocking factor
    // follows its file.
    EXPECT_EQ(fake.startRequests.back(), std::string("\x02\x6c") + Int32(0x2000) + "\x6b" + "\x0a" +
                                             Int32(4096) + "\x09" + Int32(100) + Text(5, "b.fbk") +
                                             Text(106, "x.fdb"));
}

}  // namespace
}  // namespace vendrill
