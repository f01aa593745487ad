/*
 * Stands in for the client library's service calls: answers come from a script held in one object,
 * and what callers send is recorded there. The entry points are static functions that get no
 * object, so they reach script and record through current_, set by the constructor and cleared by
 * the destructor. Attach, Detach, Start and Query note the call first and then succeed or let Fail
 * write an error status. A caller turns that status into text through SqlCode, SqlInterprete and
 * Interpret.
 */
#include "fake_services_api.h"

#include "engine/service/library_text.h"

#include <cstring>
#include <stdexcept>

namespace vendrill::test {

FakeServicesManager* FakeServicesManager::current_ = nullptr;

FakeServicesManager::FakeServicesManager() {
    // Thrown before current_ changes; the destructor of a half-built object does not run, so the
    // first instance stays current.
    if (current_) throw std::logic_error("one FakeServicesManager at a time");
    current_ = this;
    api_.service_attach = &Attach;
    api_.service_detach = &Detach;
    api_.service_query = &Query;
    api_.service_start = &Start;
    api_.vax_integer = &VaxInteger;
    api_.sqlcode = &SqlCode;
    api_.sql_interprete = &SqlInterprete;
    api_.fb_interpret = &Interpret;
}

FakeServicesManager::~FakeServicesManager() {
    current_ = nullptr;
}

// An error status: the error code, then one string argument per text.
IscStatus FakeServicesManager::Fail(IscStatus* status) {
    // One text gives the vector 1, errorCode, 2, pointer, 0. The pointers lead into errorTexts,
    // which must stay unchanged while the status is read.
    int i = 0;
    status[i++] = 1;
    status[i++] = errorCode;
    for (const std::string& text : errorTexts) {
        // A text takes two slots and the closing zero one more; texts that do not fit are dropped.
        if (i + 3 >= kStatusVectorLength) break;
        status[i++] = 2;
        status[i++] = reinterpret_cast<IscStatus>(text.c_str());
    }
    status[i] = 0;
    // Success is 0, so errorCode must be nonzero for a failure to show.
    return status[1];
}

IscStatus FakeServicesManager::Attach(IscStatus* status, unsigned short nameLength,
                                      const char* name, IscServiceHandle* handle,
                                      unsigned short spbLength, const char* spb) {
    auto& self = *current_;
    self.calls.push_back("attach");
    self.attachName.assign(name, nameLength);
    self.attachBuffer.assign(spb, spbLength);
    // The record is already made, so a refused attach can still be examined; the handle stays
    // untouched.
    if (self.failAttach) return self.Fail(status);
    *handle = 77;
    ++self.attachedHandles;
    return 0;
}

IscStatus FakeServicesManager::Detach(IscStatus* status, IscServiceHandle* handle) {
    auto& self = *current_;
    self.calls.push_back("detach");
    ++self.detachCalls;
    // A repeated detach with the zeroed handle raises detachCalls only, so attachedHandles does
    // not fall below zero.
    if (*handle != 0) --self.attachedHandles;
    *handle = 0;
    if (self.failDetach) return self.Fail(status);
    return 0;
}

IscStatus FakeServicesManager::Start(IscStatus* status, IscServiceHandle*, IscReservedHandle*,
                                     unsigned short length, const char* request) {
    auto& self = *current_;
    self.calls.push_back("start");
    self.startRequests.emplace_back(request, length);
    if (self.failStart || (self.refuseStart && self.refuseStart(self.startRequests.back())))
        return self.Fail(status);
    return 0;
}

IscStatus FakeServicesManager::Query(IscStatus* status, IscServiceHandle*, IscReservedHandle*,
                                     unsigned short sendLength, const char* sendItems,
                                     unsigned short requestLength, const char* requestItems,
                                     unsigned short bufferLength, char* buffer) {
    auto& self = *current_;
    // Answered before the query counter moves, so output queries are numbered from 0 with or
    // without a version query.
    if (requestLength == 1 && requestItems[0] == 55) {
        self.calls.push_back("version");
        if (!self.serverVersion) return self.Fail(status);
        const std::string& text = *self.serverVersion;
        // The length goes low byte first: the default 29-character version gives 55, 29, 0, the
        // text, 1.
        std::string reply = {55, char(text.size() & 0xFF), char(text.size() >> 8)};
        reply += text;
        reply += char(1);
        std::memcpy(buffer, reply.data(), std::min<std::size_t>(reply.size(), bufferLength));
        return 0;
    }
    self.calls.push_back("query");
    const int index = self.queries++;
    // A null sendItems must come with length 0, as sendLength bytes are read either way.
    self.querySendItems.emplace_back(sendItems ? sendItems : "", sendLength);
    self.queryRequestItems.emplace_back(requestItems, requestLength);
    const char item = requestLength > 0 ? requestItems[requestLength - 1] : 0;
    if (item != 62 && item != 63) throw std::logic_error("unexpected query");
    const bool fail = index == self.failQueryAt;
    if (fail && !self.replyWithFailure) return self.Fail(status);
    // Bytes after the reply are then nonzero, so a reader that runs past its end does not meet
    // convenient zeros.
    std::memset(buffer, 0x55, bufferLength);
    std::string reply;
    if (auto raw = self.rawReply ? self.rawReply(index) : std::nullopt) {
        reply = *raw;
    } else {
        const auto at = static_cast<std::size_t>(index);
        std::string data;
        // Past the last chunk or line, data stays empty and the reply carries length 0.
        if (item == 63 && !self.bulkChunks.empty()) {
            if (at < self.bulkChunks.size()) data = self.bulkChunks[at];
        } else if (at < self.outputLines.size()) {
            // The script is the program's text; the library speaks its own.
            data = ToLibraryText(self.outputLines[at]);
            if (item == 63) data += '\n';
        }
        // Chunk "abc" for item 63 becomes 63, 3, 0, 'a', 'b', 'c', 1. Two length bytes hold at
        // most 65535.
        reply = {item, char(data.size() & 0xFF), char(data.size() >> 8)};
        reply += data;
        reply += char(1);
    }
    std::memcpy(buffer, reply.data(), std::min<std::size_t>(reply.size(), bufferLength));
    if (fail) return self.Fail(status);
    return 0;
}

IscLong FakeServicesManager::SqlCode(const IscStatus*) {
    return current_->sqlCode;
}

void FakeServicesManager::SqlInterprete(short, char* buffer, short length) {
    std::strncpy(buffer, current_->sqlText.c_str(), static_cast<std::size_t>(length) - 1);
    buffer[length - 1] = '\0';
}

IscLong FakeServicesManager::Interpret(char* buffer, unsigned int length,
                                       const IscStatus** cursor) {
    const IscStatus* p = *cursor;
    // The first call skips the leading 1 and the code; later calls start at the next text. With
    // one text, the second call finds the closing 0 and returns 0.
    if (p[0] == 1) p += 2;
    if (p[0] != 2) return 0;
    const char* text = reinterpret_cast<const char*>(p[1]);
    std::strncpy(buffer, text, length - 1);
    buffer[length - 1] = '\0';
    *cursor = p + 2;
    return static_cast<IscLong>(std::strlen(buffer));
}

void FakeServicesManager::UseIscInterprete() {
    // Api() hands out a pointer to this same table, so a service that already holds it sees the
    // change too.
    api_.fb_interpret = nullptr;
    api_.isc_interprete = &IscInterprete;
}

// isc_interprete takes no buffer size; its callers give at least 1024 bytes.
IscLong FakeServicesManager::IscInterprete(char* buffer, IscStatus** cursor) {
    return Interpret(buffer, 1024, const_cast<const IscStatus**>(cursor));
}

}  // namespace vendrill::test
