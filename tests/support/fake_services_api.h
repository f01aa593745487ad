#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/service/services_api.h"
#include "vax_integer.h"

namespace vendrill::test {

// A Services Manager that the real server cannot be made to imitate: it
// records every byte the services send, replies from a script, and fails the
// calls it is told to. One instance is current at a time.
class FakeServicesManager {
  public:
    FakeServicesManager();
    ~FakeServicesManager();
    FakeServicesManager(const FakeServicesManager&) = delete;
    FakeServicesManager& operator=(const FakeServicesManager&) = delete;

    // The entry-point table to hand to a service.
    const ServicesApi* Api() const { return &api_; }
    // From now on the table has no fb_interpret, only the older
    // isc_interprete, as some client libraries have.
    void UseIscInterprete();

    // Script.
    // One line per query; a bulk query (isc_info_svc_to_eof) gets the line
    // with its LF, or, when bulkChunks is set, chunk N as it stands.
    std::vector<std::string> outputLines;
    std::vector<std::string> bulkChunks;
    bool failAttach = false;
    bool failStart = false;
    // Start requests the server refuses, as one refuses an item it does not know.
    std::function<bool(const std::string& request)> refuseStart;
    // The reply to a server version query; none: the query fails.
    std::optional<std::string> serverVersion = "LI-V3.0.11.33703 Firebird 3.0";
    int failQueryAt = -1;           // index of the query that fails
    bool replyWithFailure = false;  // the failing query still fills the buffer
    bool failDetach = false;
    // Replaces the reply of query N with raw bytes (copied to the buffer's start).
    std::function<std::optional<std::string>(int query)> rawReply;
    std::int32_t sqlCode = -902;
    IscStatus errorCode = 335544472;  // followed by errorTexts
    std::string sqlText = "Unsuccessful execution caused by a system error\\nthat precludes it";
    std::vector<std::string> errorTexts = {"connection rejected by remote interface"};

    // Record.
    // "attach", "version", "start", "query", "detach" in call order; a version
    // query is no output query and counts in `queries` neither.
    std::vector<std::string> calls;
    std::string attachName;
    std::string attachBuffer;
    std::vector<std::string> startRequests;
    std::vector<std::string> querySendItems;
    std::vector<std::string> queryRequestItems;
    int queries = 0;
    int detachCalls = 0;
    int attachedHandles = 0;  // handles given out and not yet detached

  private:
    static FakeServicesManager* current_;
    static IscStatus Attach(IscStatus*, unsigned short, const char*, IscServiceHandle*,
                            unsigned short, const char*);
    static IscStatus Detach(IscStatus*, IscServiceHandle*);
    static IscStatus Query(IscStatus*, IscServiceHandle*, IscReservedHandle*, unsigned short,
                           const char*, unsigned short, const char*, unsigned short, char*);
    static IscStatus Start(IscStatus*, IscServiceHandle*, IscReservedHandle*, unsigned short,
                           const char*);
    static IscLong SqlCode(const IscStatus*);
    static void SqlInterprete(short, char*, short);
    static IscLong Interpret(char*, unsigned int, const IscStatus**);
    static IscLong IscInterprete(char*, IscStatus**);
    IscStatus Fail(IscStatus* status);

    ServicesApi api_;
};

}  // namespace vendrill::test
