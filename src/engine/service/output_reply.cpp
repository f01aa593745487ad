/*
 * Takes the reply to a bulk output query apart into its items and cuts the output text into lines.
 * ParseBulkReply returns a view into the caller's buffer, so the data must be used before that
 * buffer is filled again. OutputLineSplitter keeps an unfinished line in partial_ from one Feed to
 * the next, and Finish hands on what is left.
 */
#include "engine/service/output_reply.h"

#include "errors/exceptions.h"

namespace vendrill {

BulkReply ParseBulkReply(const char* buffer, std::size_t size, char dataItem,
                         VaxIntegerFunction vaxInteger) {
    auto fail = [] { throw Exception("Unexpected Output buffer value"); };
    BulkReply reply;
    bool haveData = false;
    std::size_t pos = 0;
    for (;;) {
        if (pos >= size) fail();  // no end item inside the buffer
        const char item = buffer[pos++];
        if (item == svc_info::end) break;
        if (item == dataItem) {
            // A second data item is refused, and the two length bytes must lie inside the buffer.
            if (haveData || size - pos < 2) fail();
            // Lengths are unsigned 16-bit; the library sign-extends the high byte.
            const auto length =
                static_cast<std::size_t>(static_cast<std::uint16_t>(vaxInteger(buffer + pos, 2)));
            pos += 2;
            // Compared with the bytes that remain, so that the view cannot reach past the buffer.
            // A length of 40000 arrives as -25536 and is 40000 again after the 16-bit cast above.
            if (length > size - pos) fail();
            reply.data = std::string_view(buffer + pos, length);
            pos += length;
            haveData = true;
        } else if (item == svc_info::stdin_request) {
            if (reply.stdinRequest || size - pos < 4) fail();
            reply.stdinRequest = static_cast<std::uint32_t>(vaxInteger(buffer + pos, 4));
            pos += 4;
        } else if (item == svc_info::timeout) {
            // This item and the two below carry no value, so pos stays just behind the item byte.
            reply.timedOut = true;
        } else if (item == svc_info::data_not_ready) {
            reply.notReady = true;
        } else if (item == svc_info::truncated) {
            reply.truncated = true;
        } else {
            fail();
        }
    }
    if (!haveData) fail();
    // Empty data alone does not mean the end: with a timeout or a not-ready item the server is
    // merely still at work. A stdin request of 0 counts as none.
    reply.endOfOutput = reply.data.empty() && !reply.timedOut && !reply.notReady &&
                        !reply.truncated && reply.stdinRequest.value_or(0) == 0;
    return reply;
}

void OutputLineSplitter::Complete(std::string_view line, std::vector<std::string>& lines) {
    // Drops one carriage return, then cuts the line at its first null character, if it has one.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line.substr(0, line.find('\0')));
}

void OutputLineSplitter::Feed(std::string_view text, std::vector<std::string>& lines) {
    while (!text.empty()) {
        // partial_ is shorter than the limit at this point, so room is at least 1 and the loop
        // moves on. With a limit of 10 and 7 characters kept, "abcdef" completes a piece with
        // "abc" and keeps "def".
        const std::size_t room = kMaxLineLength - partial_.size();
        const std::size_t lf = text.substr(0, room).find('\n');
        if (lf == std::string_view::npos) {
            if (text.size() < room) {
                partial_.append(text);
                return;
            }
            // No break within the longest line: hand on a piece.
            partial_.append(text.substr(0, room));
            text.remove_prefix(room);
            Complete(partial_, lines);
            partial_.clear();
            continue;
        }
        // A line that lies wholly in this text skips the copy through partial_.
        if (partial_.empty()) {
            Complete(text.substr(0, lf), lines);
        } else {
            partial_.append(text.substr(0, lf));
            Complete(partial_, lines);
            partial_.clear();
        }
        text.remove_prefix(lf + 1);
    }
}

void OutputLineSplitter::Finish(std::vector<std::string>& lines) {
    if (!partial_.empty()) Complete(partial_, lines);
    partial_.clear();
    // An empty line closes the output each time, even when no text was left over.
    lines.emplace_back();
}

}  // namespace vendrill
