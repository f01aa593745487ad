/*
 * Checks the two steps that turn server replies into lines of output. ParseBulkReply decodes one
 * raw buffer into its data, its marks and the number of input bytes wanted, or throws if the
 * buffer is malformed. OutputLineSplitter joins the data of successive replies and cuts it at line
 * breaks, so it keeps an unfinished line between calls to Feed until Finish or Reset. The helpers
 * build reply buffers byte by byte.
 */
#include <gtest/gtest.h>

#include "engine/service/output_reply.h"
#include "errors/exceptions.h"
#include "fake_services_api.h"

namespace vendrill {
namespace {

// A reply buffer of `size` bytes that starts with `bytes`; the rest is filler
// that must never be read as part of the reply.
std::string Buffer(const std::string& bytes, std::size_t size = 64) {
    std::string buffer = bytes;
    // Taking the larger size means that the reply is never cut, only padded.
    buffer.resize(std::max(size, bytes.size()), '\x55');
    return buffer;
}
// The length is two bytes, low one first: 40000 is 9C40 in hex and is written as 40 9C.
std::string Data(char item, const std::string& text) {
    return std::string{item, char(text.size() & 0xFF), char(text.size() >> 8)} + text;
}
const std::string kEnd(1, '\x01');

// The item is the kind of data item that the query asked for; a data item of the other kind is
// refused.
BulkReply Parse(const std::string& buffer, char item = svc_info::to_eof) {
    return ParseBulkReply(buffer.data(), buffer.size(), item, &test::VaxInteger);
}

// The end of output has no mark of its own. It follows from a reply with no data, no time-out,
// not-ready or more-waiting mark, and no input wanted: a request for 0 bytes still allows the end,
// one for 16 does not.
TEST(ParseBulkReplyTest, ReadsDataMarksAndInputRequests) {
    struct Case {
        const char* name;
        std::string bytes;
        std::string data;
        bool timedOut, notReady, truncated, end;
        std::optional<std::uint32_t> stdinRequest;
    };
    const Case cases[] = {
        {"text", Data(63, "a\nb\n") + kEnd, "a\nb\n", false, false, false, false, {}},
        {"end", Data(63, "") + kEnd, "", false, false, false, true, {}},
        {"time-out", Data(63, "par") + "\x40" + kEnd, "par", true, false, false, false, {}},
        {"quiet time-out", Data(63, "") + "\x40" + kEnd, "", true, false, false, false, {}},
        {"not ready", Data(63, "") + "\x04" + kEnd, "", false, true, false, false, {}},
        {"more waiting", Data(63, "x") + "\x02" + kEnd, "x", false, false, true, false, {}},
        {"input wanted", std::string("\x4e\x00\x80\x00\x00", 5) + Data(63, "") + "\x04" + kEnd, "",
         false, true, false, false, 0x8000u},
        {"no input wanted", std::string("\x4e\0\0\0\0", 5) + Data(63, "") + kEnd, "", false, false,
         false, true, 0u},
        {"input still wanted", std::string("\x4e\x10\0\0\0", 5) + Data(63, "") + kEnd, "", false,
         false, false, false, 16u},
        {"zero bytes kept",
         Data(63, std::string("a\0b", 3)) + kEnd,
         std::string("a\0b", 3),
         false,
         false,
         false,
         false,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string buffer = Buffer(c.bytes);
        BulkReply reply = Parse(buffer);
        EXPECT_EQ(reply.data, c.data);
        EXPECT_EQ(reply.timedOut, c.timedOut);
        EXPECT_EQ(reply.notReady, c.notReady);
        EXPECT_EQ(reply.truncated, c.truncated);
        EXPECT_EQ(reply.endOfOutput, c.end);
        EXPECT_EQ(reply.stdinRequest, c.stdinRequest);
    }
}

// 40000 read as a signed 16-bit number would be -25536. The reply takes 3 + 40000 + 1 bytes, which
// the buffer of 40010 holds.
TEST(ParseBulkReplyTest, LengthsAboveSignedRangeAreRead) {
    const std::string text(40000, 'q');
    const std::string buffer = Buffer(Data(63, text) + kEnd, 40010);
    EXPECT_EQ(Parse(buffer).data.size(), 40000u);
}

// Every case must throw the same message. The cases built without Buffer end exactly where their
// bytes do, so reading on for a missing byte would leave the buffer.
TEST(ParseBulkReplyTest, RefusesMalformedReplies) {
    struct Case {
        const char* name;
        std::string buffer;
    };
    const Case cases[] = {
        {"empty buffer", ""},
        {"only the item", "\x3f"},
        {"half a length", "\x3f\x01"},
        {"length past the buffer", Buffer("\x3f\x20\x00", 32)},
        {"length far past", Buffer("\x3f\xff\xff", 32)},
        {"no end item", Data(63, "abc")},
        {"mark, then no end", Data(63, "abc") + "\x40"},
        {"unknown item", Buffer(Data(63, "a") + "\x07" + kEnd)},
        {"one-line item in a bulk reply", Buffer(Data(62, "a") + kEnd)},
        {"two data items", Buffer(Data(63, "a") + Data(63, "b") + kEnd)},
        {"no data item", Buffer("\x40" + kEnd)},
        {"end only", Buffer(kEnd)},
        {"input request cut short", std::string("\x4e\x00\x01", 3)},
        {"two input requests",
         Buffer(std::string("\x4e\1\0\0\0\x4e\1\0\0\0", 10) + Data(63, "") + kEnd)},
    };
    for (const Case& c : cases) {
        try {
            Parse(c.buffer);
            ADD_FAILURE() << "accepted: " << c.name;
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), "Unexpected Output buffer value") << c.name;
        }
    }
    // The end item may be the buffer's last byte.
    const std::string full = Data(63, std::string(28, 'x')) + kEnd;
    // 3 + 28 + 1 bytes make 32, with no filler behind the end item.
    EXPECT_EQ(Parse(full).data.size(), 28u);
    // The one-line item is the data item when the query asked for it.
    EXPECT_EQ(Parse(Buffer(Data(62, "a") + kEnd), svc_info::line).data, "a");
}

// Finish hands over a line still waiting for its break and then adds one empty line, so even no
// replies give one line. A CR before the break is dropped even when it came in an earlier reply
// than its LF.
TEST(OutputLineSplitterTest, GivesTheLinesOfSuccessiveReplies) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;
        std::vector<std::string> lines;  // after Finish
    };
    const Case cases[] = {
        {"whole lines", {"a\nb\n"}, {"a", "b", ""}},
        {"line across replies",
         {"gbak:wri", "ting ", "table X\nnext\n"},
         {"gbak:writing table X", "next", ""}},
        {"break at a reply's start", {"abc", "\ndef\n"}, {"abc", "def", ""}},
        {"unfinished last line", {"a\nb"}, {"a", "b", ""}},
        {"CR LF", {"a\r", "\nb\r\n"}, {"a", "b", ""}},
        {"empty lines kept", {"\n\na\n"}, {"", "", "a", ""}},
        {"zero byte cuts the line", {std::string("a\0junk\nb\n", 9)}, {"a", "b", ""}},
        {"nothing at all", {}, {""}},
        {"empty replies", {"", "a", "", "\n"}, {"a", ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new splitter for each case, so no unfinished text carries over.
        OutputLineSplitter splitter;
        std::vector<std::string> lines;
        for (const std::string& reply : c.replies) splitter.Feed(reply, lines);
        splitter.Finish(lines);
        EXPECT_EQ(lines, c.lines);
    }
}

// Feed adds to the vector instead of replacing its content, and adds nothing while the line has no
// break.
TEST(OutputLineSplitterTest, KeepsAnUnfinishedLineUntilItsBreak) {
    OutputLineSplitter splitter;
    std::vector<std::string> lines;
    splitter.Feed("one\ntw", lines);
    EXPECT_EQ(lines, std::vector<std::string>{"one"});
    splitter.Feed("o", lines);
    EXPECT_EQ(lines.size(), 1u);
    splitter.Feed("\n", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"one", "two"}));
    // Reset forgets an unfinished line of an earlier run.
    splitter.Feed("stale", lines);
    splitter.Reset();
    splitter.Feed("fresh\n", lines);
    EXPECT_EQ(lines.back(), "fresh");
}

// Without a bound, output that has no line break would make the kept line grow without end. 150000
// bytes give two pieces of kMax, the rest when the break comes, and the empty line from Finish;
// this count holds only while kMax lies between 50000 and 75000.
TEST(OutputLineSplitterTest, AnEndlessLineComesInBoundedPieces) {
    constexpr std::size_t kMax = OutputLineSplitter::kMaxLineLength;
    OutputLineSplitter splitter;
    std::vector<std::string> lines;
    const std::string chunk(30000, 'z');
    for (int i = 0; i < 5; ++i) splitter.Feed(chunk, lines);  // 150000 bytes, no break
    splitter.Feed("\n", lines);
    splitter.Finish(lines);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].size(), kMax);
    EXPECT_EQ(lines[1].size(), kMax);
    EXPECT_EQ(lines[2].size(), 150000 - 2 * kMax);
    EXPECT_EQ(lines[3], "");
}

}  // namespace
}  // namespace vendrill
