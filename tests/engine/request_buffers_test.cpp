#include <gtest/gtest.h>

#include "engine/service/request_buffers.h"
#include "engine/service/run.h"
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
    EXPECT_EQ(BuildAttachBuffer({"user_name=SYSDBA", "password=pw"}),
              std::string("\x02\x02\x1c\x06SYSDBA\x1d\x02pw"));
    EXPECT_EQ(BuildAttachBuffer({"user_name=", "password="}),
              std::string("\x02\x02\x1c\x00\x1d\x00", 6));
    // Names are case-blind, may carry the isc_spb_ prefix; the value is all
    // after the first "="; nameless and unknown lines are skipped.
    EXPECT_EQ(BuildAttachBuffer({"ISC_SPB_USER_NAME=a=b", "=x", "noequals", "role=r", " =y"}),
              std::string("\x02\x02\x1c\x03"
                          "a=b"));
}

TEST(AttachBufferTest, RefusesCredentialsLongerThanTheirLengthByte) {
    EXPECT_NO_THROW(BuildAttachBuffer({"user_name=" + std::string(255, 'u')}));
    EXPECT_THROW(BuildAttachBuffer({"user_name=" + std::string(256, 'u')}), Exception);
    try {
        BuildAttachBuffer({"user_name=u", "password=" + std::string(300, 'p')});
        ADD_FAILURE();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "The password is longer than 255 bytes");
    }
}

TEST(RequestBuilderTest, RefusesTextItemsLongerThanTheirLength) {
    RequestBuilder ok;
    ok.AddText(5, std::string(65535, 'f'), "backup file name");
    EXPECT_EQ(ok.bytes().size(), 3u + 65535u);
    EXPECT_EQ(ok.bytes().substr(0, 3), std::string("\x05\xff\xff"));
    RequestBuilder tooLong;
    EXPECT_THROW(tooLong.AddText(5, std::string(65536, 'f'), "backup file name"), Exception);
}

std::string Reply(std::string bytes, std::size_t size = 32) {
    bytes.resize(size, '\x55');
    return bytes;
}

TEST(ParseLineReplyTest, ReadsLinesAndTheEnd) {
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
    EXPECT_EQ(ParseLineReply(zero.data(), zero.size(), &test::VaxInteger).line, "a");

    std::string end = Reply(std::string("\x3e\x00\x00\x01", 4));
    reply = ParseLineReply(end.data(), end.size(), &test::VaxInteger);
    EXPECT_TRUE(reply.endOfOutput);
    EXPECT_EQ(reply.line, "");
}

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

#ifdef _WIN32
// The Windows tests run where no Firebird client is installed (the cross
// build's Wine prefix): a run with the default library name fails at the
// attach and leaves the service, the log and the cursor as they were.
TEST(ClientLibraryTest, MissingDefaultLibraryLeavesTheServiceDetached) {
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
    EXPECT_TRUE(view.calls.empty());
}
#else
TEST(ClientLibraryTest, LibraryWithoutAnEntryPointIsReleased) {
    const std::string path = VENDRILL_PARTIAL_CLIENT;
    for (int attempt = 1; attempt <= 2; ++attempt) {
        try {
            LoadClientLibrary(path);
            ADD_FAILURE() << "a library without isc_service_detach was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Entry point isc_service_detach not found in " + path);
        }
        EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr)
            << "the library is still loaded after attempt " << attempt;
    }
}

TEST(ClientLibraryTest, SqlTableOfALibraryWithoutItsEntryPointsIsNothingAndReleased) {
    const std::string path = VENDRILL_PARTIAL_CLIENT;
    EXPECT_EQ(LoadSqlApi(path), nullptr);
    EXPECT_EQ(dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr);
}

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
        EXPECT_EQ(e.Message(), "Can't load library libvendrill-no-such-client.so ");
#endif
    }
}

}  // namespace
}  // namespace vendrill
