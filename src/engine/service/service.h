#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/library_text.h"
#include "engine/service/location.h"
#include "engine/service/output_reply.h"
#include "engine/service/request_buffers.h"
#include "engine/service/run_stop.h"
#include "engine/service/run_switches.h"
#include "engine/service/service_watchdog.h"
#include "engine/service/services_api.h"

namespace vendrill {

class TServiceObject;
// Receives each output line of a running service.
using TServiceGetTextNotify = std::function<void(TServiceObject& sender, const std::string& text)>;
// Told when the lines of one reply have all passed through OnTextNotify, and
// after a reply with none: while a bulk-read run lasts, about once a second
// even when the server writes nothing, so a front end can show that the run
// goes on.
using TServiceReplyNotify = std::function<void(TServiceObject& sender)>;

// How the output is fetched: as much as the reply buffer holds per query
// (isc_info_svc_to_eof, with a time-out so a reply comes at least about once a
// second), or one line per query for a server without bulk reads.
enum class TOutputReading { Bulk, LineByLine };

// The bytes of a backup kept on this machine, as the server sends them.
using TBackupDataSink = std::function<void(std::string_view bytes)>;
// Fills `buffer` with up to `size` bytes of a backup kept on this machine and
// returns how many; 0 at the end of the file.
using TBackupDataSource = std::function<std::size_t(char* buffer, std::size_t size)>;

// A run ended because the server sent nothing for the silence limit.
class EServerSilent : public EMyException {
  public:
    using EMyException::EMyException;
};

// A Services Manager connection that runs one backup or restore request and
// streams its verbose output. Holds a handle only while attached.
class TServiceObject {
  public:
    static constexpr int kDefaultBufferSize = 32000;

    TServiceObject(std::string name, std::string ownerPath);
    virtual ~TServiceObject();
    TServiceObject(const TServiceObject&) = delete;
    TServiceObject& operator=(const TServiceObject&) = delete;

    std::string ServerName;
    TProtocol Protocol = TProtocol::Local;
    // name=value lines; the credentials always come from here, since no
    // login dialog is ever shown.
    TStrings Params;
    bool Verbose = true;
    TServiceGetTextNotify OnTextNotify;
    TServiceReplyNotify OnReplyEnd;
    TOutputReading OutputReading = TOutputReading::Bulk;
    int BufferSize = kDefaultBufferSize;
    std::string LibraryName = DefaultClientLibraryName();
    // Workers a backup or restore asks for, sent above 1 and only when
    // ServerVersion (this run's server) knows the item: an older server
    // refuses the whole request.
    int ParallelWorkers = 0;
    std::string ServerVersion;
    // Whether workers, or the items of a newer server's switches, that the
    // client library refuses, being older than the server, are asked for
    // again on an attachment marked UTF-8, which the
    // library passes on unchecked. Only where the library's text is UTF-8
    // anyway: on Windows the mark would misname every non-ASCII file.
    bool WorkersPastAnOlderClient = kLibraryTextIsProgramText;
    // Asked for from any thread while the object runs: the run then ends the
    // server's own work (not only our connection), tells what it did in
    // StopReport, detaches and raises ERunStopped.
    TRunStop* StopRequest = nullptr;
    // After this many seconds without any answer the link is taken as dead,
    // the run ends with EServerSilent, and the server's work is stopped as
    // for a stop where the server can still be reached. A bulk read carries
    // a 1-second time-out, but a busy server answers it later: up to 2 s
    // were measured on loopback while Firebird 3, 4 and 5 restored a table of
    // 2.5 million rows (bench/silence_bench.py), and more on a loaded machine
    // or a slow link. A limit below kMinSilenceLimitSeconds would take such a
    // server for a lost link, and is refused before the attach. Ten minutes
    // is longer than the client library's own connect time-out (180 s) and
    // than the outages TCP rides out by itself. 0 counts no silence.
    // Line-by-line reading waits as long as the server takes to write a line
    // and is never timed.
    static constexpr int kDefaultSilenceLimitSeconds = 600;
    static constexpr int kMinSilenceLimitSeconds = 10;
    int SilenceLimitSeconds = kDefaultSilenceLimitSeconds;
    // What the last stop (or silence) did on the server, in lines for the
    // log; empty when the run was not stopped.
    const std::vector<std::string>& StopReport() const noexcept { return stopReport_; }

    bool Active() const noexcept { return handle_ != 0; }

    // Refuses what the attach or the start request would refuse for its
    // length or a missing server name, and a silence limit below the
    // minimum, without sending anything; Attach makes the same checks first.
    void CheckBeforeAttach() const;

    void Attach();
    void ServiceStart();
    void Detach();
    // The Services Manager's version text; none, and still attached, when it
    // gives none.
    std::optional<std::string> QueryServerVersion();
    // The last ServiceStart's request was refused for an item the server or
    // the client library does not know.
    bool StartItemRefused() const noexcept { return startItemRefused_; }
    // That refusal came from the client library, before the server saw it.
    bool StartRefusedByClientLibrary() const noexcept { return startRefusedByClient_; }

    // Fetches one output line; empty once the output has ended.
    std::string GetNextLine();
    bool Eof() const noexcept { return eof_ && next_ == pending_.size(); }

    // Owners and the object itself, outermost first, joined by "."; this is
    // the prefix of the object's server error messages.
    std::string QualifiedName() const;

    // Uses the given entry points instead of loading LibraryName.
    void SetApi(const ServicesApi* api) noexcept { api_ = api; }

  protected:
    // Workers the start request asks for; 0 for none.
    int WorkersToSend() const {
        return ParallelWorkers > 1 && KnowsParallelWorkers(ServerVersion) ? ParallelWorkers : 0;
    }
    // The start request of this kind of service.
    virtual std::string BuildStartRequest() const = 0;
    // Where a backup kept on this machine goes or comes from; empty when the
    // backup file lies on the server.
    virtual const TBackupDataSink* LocalSink() const { return nullptr; }
    virtual const TBackupDataSource* LocalSource() const { return nullptr; }
    // Refuses a text of the start request too long for its item.
    virtual void CheckStartTexts() const = 0;
    // "backup" or "restore", for the lines of a stop.
    virtual const char* RunNoun() const = 0;
    // The database that the server's service works on through an attachment
    // others can reach; empty when there is none.
    virtual std::string StopDatabasePath() const { return {}; }
    // The database a stopped run leaves unfinished on the server; empty when
    // it leaves none.
    virtual std::string UnfinishedDatabase() const { return {}; }

  private:
    const ServicesApi& Api();
    [[noreturn]] void RaiseServerError(const IscStatus* status, bool dropHandle);
    void RequireAttached() const;
    // One output query; its reply's bytes are left in replyBuffer_. Query
    // raises a failure; TryQuery leaves it in queryStatus_ and says false.
    void Query(const std::string& sendItems, std::string_view requestItems);
    bool TryQuery(const std::string& sendItems, std::string_view requestItems);
    // The send items of the next query: the time-out of a bulk read and the
    // input the service asked for.
    std::string NextSendItems(bool withTimeout);
    // Fetches one reply's lines into pending_.
    void FetchLines();
    void FetchReplyLines();
    void ReceiveLocalBackup();

    bool StopWanted() const noexcept { return StopRequest && StopRequest->Requested(); }
    // Ends the server's work, fills stopReport_, detaches and raises
    // ERunStopped; the silent variant raises EServerSilent.
    [[noreturn]] void StopRun();
    [[noreturn]] void RaiseSilence();
    // After a failed call: a stop or the silence limit that cut it wins.
    void RaiseCutCall();
    void EndServerWork(bool linkAlive);
    void ReportOnlyOurConnection(const std::string& reason);
    // Reads on until the server ends the output, or for `seconds` at most;
    // true when it ended. The text read is kept in drained_.
    bool DrainOutput(int seconds);
    // The drained output has ended as the output of a run that finished.
    bool DrainedANormalEnd() const;
    void DropHandle() noexcept;

    std::vector<std::string> stopReport_;
    TServiceWatchdog watchdog_;
    bool started_ = false;
    // The start request has left: the server's work may have begun, even
    // while its answer has not come.
    bool startSent_ = false;
    bool endInput_ = false;
    // The output read after the stop, for what the server says of its end.
    std::string drained_;

    std::string name_;
    std::string ownerPath_;
    const ServicesApi* api_ = nullptr;
    IscServiceHandle handle_ = 0;
    bool eof_ = false;
    std::vector<char> replyBuffer_;
    std::vector<std::string> pending_;
    std::size_t next_ = 0;
    OutputLineSplitter splitter_;
    std::uint32_t stdinWanted_ = 0;
    bool sourceEnded_ = false;
    bool inputComplete_ = false;
    std::vector<char> inputChunk_;
    // A bulk query failed: its lines go to the view first, then the error.
    bool failed_ = false;
    bool startItemRefused_ = false;
    bool startRefusedByClient_ = false;
    IscStatus queryStatus_[kStatusVectorLength] = {};
};

enum TBackupOption : std::uint32_t {
    IgnoreChecksums = 0x01,
    MetadataOnly = 0x04,
    NoGarbageCollection = 0x08,
};
using TBackupOptions = std::uint32_t;

enum TRestoreOption : std::uint32_t {
    OnlyMetadata = 0x04,
    CreateNewDB = 0x2000,
};
using TRestoreOptions = std::uint32_t;

class TpFIBBackupService : public TServiceObject {
  public:
    using TServiceObject::TServiceObject;

    std::string DatabaseName;
    TStrings BackupFile;
    // Sent when greater than 0.
    int BlockingFactor = 0;
    TBackupOptions Options = NoGarbageCollection;
    TBackupSwitches Switches;
    // When set, the backup is kept on this machine: the server is asked to
    // write it to "stdout", its bytes come here through the output queries,
    // and BackupFile is not sent. The server allows no verbose output with
    // it, so none is asked for.
    TBackupDataSink LocalBackupSink;

  protected:
    std::string BuildStartRequest() const override;
    const TBackupDataSink* LocalSink() const override {
        return LocalBackupSink ? &LocalBackupSink : nullptr;
    }
    void CheckStartTexts() const override;
    const char* RunNoun() const override { return "backup"; }
    std::string StopDatabasePath() const override { return DatabaseName; }
};

class TpFIBRestoreService : public TServiceObject {
  public:
    using TServiceObject::TServiceObject;

    TStrings DatabaseName;
    TStrings BackupFile;
    // Each sent when greater than 0.
    int PageSize = 0;
    int PageBuffers = 0;
    TRestoreOptions Options = CreateNewDB;
    // Switches.pageBuffers is sent when PageBuffers is 0.
    TRestoreSwitches Switches;
    // Whether the log of a restore the server leaves offline says how to
    // bring the database online; a scratch database is dropped instead.
    bool AdviseOnline = true;
    // When set, the backup comes from this machine: the server reads "stdin",
    // fed from here as it asks, and BackupFile is not sent.
    TBackupDataSource LocalBackupSource;

  protected:
    std::string BuildStartRequest() const override;
    const TBackupDataSource* LocalSource() const override {
        return LocalBackupSource ? &LocalBackupSource : nullptr;
    }
    void CheckStartTexts() const override;
    const char* RunNoun() const override { return "restore"; }
    std::string UnfinishedDatabase() const override;
};

}  // namespace vendrill
