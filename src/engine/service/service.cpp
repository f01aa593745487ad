/*
 * Runs backups and restores through the Services API: it attaches to a service manager, sends the
 * start request a derived class builds, and queries until the server reports the end of its
 * output. Attach comes first, then ServiceStart, which either reads the whole run itself or leaves
 * the lines to GetNextLine. Replies become lines in pending_, with next_ at the first one not yet
 * handed out; for a backup file on this machine the same queries carry its data. Stop requests are
 * looked at between server calls, and a server error raised here leaves the object without a
 * handle.
 */
#include "engine/service/service.h"

#include <chrono>
#include <limits>

#include "engine/service/library_text.h"
#include "engine/service/server_error.h"
#include "engine/service/server_stop.h"
#include "engine/service/switch_versions.h"

namespace vendrill {
namespace {

// 65535: request, send item and reply lengths are all passed as unsigned 16-bit numbers.
constexpr std::size_t kMaxShortLength = std::numeric_limits<unsigned short>::max();

// The size is checked before it is narrowed, since the cast alone would turn 65537 into 1.
unsigned short ShortLength(std::size_t size, const char* what) {
    CheckTextItemLength(size, what);
    return static_cast<unsigned short>(size);
}

void CheckFileListLengths(const TStrings& lines, const char* what) {
    for (const FileListEntry& entry : FileListEntries(lines))
        CheckTextItemLength(entry.name.size(), what);
}

std::uint32_t Bit(bool chosen, std::uint32_t bit) {
    return chosen ? bit : 0;
}

TBackupOptions BackupOptionBits(TBackupOptions options, const TBackupSwitches& s) {
    // This switch clears a bit, because the bit means that garbage is not collected; it wins over
    // the same bit in the options. The other switches only add bits, so one already set in the
    // options stays set when its switch is off.
    if (s.collectGarbage) options &= ~spb::bkp_no_garbage_collect;
    return options | Bit(s.ignoreLimbo, spb::bkp_ignore_limbo) |
           Bit(s.oldDescriptions, spb::bkp_old_descriptions) |
           Bit(s.nonTransportable, spb::bkp_non_transportable) |
           Bit(s.convertExternalTables, spb::bkp_convert) | Bit(s.noCompression, spb::bkp_expand) |
           Bit(s.noDatabaseTriggers, spb::bkp_no_triggers) | Bit(s.zip, spb::bkp_zip) |
           Bit(s.directIo, spb::bkp_direct_io);
}

TRestoreOptions RestoreOptionBits(TRestoreOptions options, const TRestoreSwitches& s) {
    return options | Bit(s.deactivateIndexes, spb::res_deactivate_idx) |
           Bit(s.noShadow, spb::res_no_shadow) | Bit(s.noValidity, spb::res_no_validity) |
           Bit(s.oneAtATime, spb::res_one_at_a_time) | Bit(s.useAllSpace, spb::res_use_all_space) |
           Bit(s.directIo, spb::res_direct_io);
}

// The verbose output item: a line every N records replaces the verbose item,
// as the server takes only one of them.
void AddVerbosity(RequestBuilder& request, bool verbose, int interval) {
    // An interval of 500 is sent whether or not verbose is set; with an interval of 0, verbose
    // alone decides between the single byte and nothing.
    if (interval > 0)
        request.AddInteger(spb::verbint, interval);
    else if (verbose)
        request.AddByte(spb::verbose);
}

// The items a backup and a restore share, after their own.
template <typename Switches>
void AddSharedItems(RequestBuilder& request, const Switches& s, bool withOutputLines) {
    request.AddText(spb::bkp_skip_data, s.skipData, "skip data expression");
    request.AddText(spb::bkp_include_data, s.includeData, "include data expression");
    if (withOutputLines) request.AddText(spb::bkp_stat, s.statistics, "list of statistics columns");
    request.AddText(spb::bkp_keyholder, s.keyHolder, "key holder");
    request.AddText(spb::bkp_keyname, s.keyName, "key name");
    request.AddText(spb::bkp_crypt, s.cryptPlugin, "crypt plugin");
}

// Covers the same texts under the same names as AddSharedItems. A text added there belongs here
// too, or its length is not checked until the request is built, when the connection already
// exists.
template <typename Switches>
void CheckSharedTexts(const Switches& s) {
    CheckTextItemLength(s.skipData.size(), "skip data expression");
    CheckTextItemLength(s.includeData.size(), "include data expression");
    CheckTextItemLength(s.statistics.size(), "list of statistics columns");
    CheckTextItemLength(s.keyHolder.size(), "key holder");
    CheckTextItemLength(s.keyName.size(), "key name");
    CheckTextItemLength(s.cryptPlugin.size(), "crypt plugin");
}

}  // namespace

TServiceObject::TServiceObject(std::string name, std::string ownerPath)
    : name_(std::move(name)), ownerPath_(std::move(ownerPath)) {}

TServiceObject::~TServiceObject() {
    // The status is not looked at, as a destructor has no caller to report an error to.
    if (Active() && api_) {
        IscStatus status[kStatusVectorLength] = {};
        api_->service_detach(status, &handle_);
    }
}

// An owner path "Main" and a name "Backup" give "Main.Backup"; when one is empty the other stands
// alone, without the dot.
std::string TServiceObject::QualifiedName() const {
    if (ownerPath_.empty()) return name_;
    if (name_.empty()) return ownerPath_;
    return ownerPath_ + "." + name_;
}

const ServicesApi& TServiceObject::Api() {
    // The library is loaded at the first call. Once api_ is set, a changed LibraryName has no
    // effect here.
    if (!api_) api_ = &LoadClientLibrary(LibraryName);
    return *api_;
}

void TServiceObject::RequireAttached() const {
    if (!Active()) throw Exception("Cannot perform operation -- service is not attached");
}

// Message and code are read from the status before the handle is given up. Callers pass false for
// dropHandle when there is no handle left to drop, after a failed attach or a detach. Either way
// handle_ ends as 0, so the object has to be attached again before further work. It uses api_
// directly and so relies on the library being loaded.
void TServiceObject::RaiseServerError(const IscStatus* status, bool dropHandle) {
    std::string message = BuildServerErrorMessage(*api_, status, QualifiedName());
    IscStatus code = status[1];
    if (dropHandle) DropHandle();
    handle_ = 0;
    watchdog_.Disarm();
    throw EServerError(std::move(message), code);
}

// Checks the settings without contacting the server, so that bad ones show before a connection is
// made. The attach buffer is built and thrown away here, and Attach builds its own.
// CheckStartTexts brings in the derived class, which checks the texts of a start request that will
// be sent only later.
void TServiceObject::CheckBeforeAttach() const {
    if (SilenceLimitSeconds != 0 && SilenceLimitSeconds < kMinSilenceLimitSeconds)
        throw Exception("The silence limit of " + std::to_string(SilenceLimitSeconds) +
                        " seconds is too short: a busy server can leave a query unanswered for "
                        "seconds. Give 0 (no limit) or at least " +
                        std::to_string(kMinSilenceLimitSeconds) + " seconds.");
    if (ServerName.empty() && Protocol != TProtocol::Local) throw Exception("Server Name Missing");
    BuildAttachBuffer(Params);
    CheckTextItemLength(ServiceManagerName(ServerName, Protocol).size(), "server name");
    CheckStartTexts();
}

void TServiceObject::Attach() {
    if (Active()) throw Exception("Cannot perform operation -- service is attached");
    CheckBeforeAttach();
    stopReport_.clear();
    started_ = false;
    startSent_ = false;
    const std::string parameters = BuildAttachBuffer(Params);
    const std::string managerName = ToLibraryText(ServiceManagerName(ServerName, Protocol));
    const unsigned short nameLength = ShortLength(managerName.size(), "server name");
    const ServicesApi& api = Api();
    // A stop asked for before this point ends the run without a connection being made.
    if (StopWanted()) StopRun();

    IscStatus status[kStatusVectorLength] = {};
    IscServiceHandle handle = 0;
    // Must come before the call, so that the silence limit covers the attach itself.
    watchdog_.Arm(SilenceLimitSeconds);
    {
        const TServiceWatchdog::TCall call(watchdog_, StopRequest);
        api.service_attach(status, nameLength, managerName.data(), &handle,
                           static_cast<unsigned short>(parameters.size()), parameters.data());
    }
    if (HasError(status)) {
        // RaiseCutCall gets its turn while the watchdog is still armed. If it returns, the
        // server's own status is raised; there is no handle to drop, as handle_ has not been set.
        RaiseCutCall();
        watchdog_.Disarm();
        RaiseServerError(status, false);
    }
    // Set only after a successful attach, and before the stop check, so that a stop that came
    // during the call finds the handle in place.
    handle_ = handle;
    watchdog_.FindOwnSocket();
    if (StopWanted()) StopRun();
}

// Starts a run on an existing attachment. What an earlier run left behind is cleared first, so one
// attachment can serve several runs. With a local sink, a local source or a line handler the call
// returns only after the output has ended; otherwise it returns once the service has started, and
// GetNextLine reads the output.
void TServiceObject::ServiceStart() {
    RequireAttached();
    eof_ = false;
    pending_.clear();
    next_ = 0;
    splitter_.Reset();
    stdinWanted_ = 0;
    sourceEnded_ = false;
    inputComplete_ = false;
    failed_ = false;
    startItemRefused_ = false;
    startRefusedByClient_ = false;
    endInput_ = false;
    const std::string request = BuildStartRequest();
    const unsigned short length = ShortLength(request.size(), "start request");
    if (StopWanted()) StopRun();

    IscStatus status[kStatusVectorLength] = {};
    // Set before the call, because a call that is cut off may already have reached the server.
    // Only an error that came as a real answer takes it back.
    startSent_ = true;
    {
        const TServiceWatchdog::TCall call(watchdog_, StopRequest);
        api_->service_start(status, &handle_, nullptr, length, request.data());
    }
    if (HasError(status)) {
        // An answer that came refused the request: nothing runs.
        if (!watchdog_.CutForStop() && !watchdog_.SilenceReached()) startSent_ = false;
        RaiseCutCall();
        // Both flags are members so that they outlast the exception raised next and can still tell
        // why the start was refused.
        startItemRefused_ = RefusesAnUnknownItem(status);
        startRefusedByClient_ = ClientLibraryRefusesAnUnknownItem(status);
        RaiseServerError(status, true);
    }
    started_ = true;
    if (StopWanted()) StopRun();

    if (LocalSink()) {
        ReceiveLocalBackup();
        return;
    }
    // A restore from this machine needs its queries to feed the server, with
    // or without a line handler.
    if (!OnTextNotify && !LocalSource()) return;
    // The lines a failed query still brought go to the handler first, and its error is raised
    // after them. As next_ moves on only after the handler returns, a line whose handler throws
    // still counts as not handed out.
    while (!Eof()) {
        if (StopWanted()) StopRun();
        FetchLines();
        for (; next_ < pending_.size(); ++next_)
            if (OnTextNotify) OnTextNotify(*this, pending_[next_]);
        // A failed query that brought no lines is no reply.
        if (OnReplyEnd && !(failed_ && pending_.empty())) OnReplyEnd(*this);
        if (failed_) RaiseServerError(queryStatus_, true);
    }
}

// Gives one line at a time and queries only when the fetched ones are used up. An empty text is
// given for an empty line as well as after the end, so it does not mark the end by itself.
std::string TServiceObject::GetNextLine() {
    // A bulk reply may complete no line; ask until one comes.
    while (next_ == pending_.size()) {
        // Tested only when no line is left, so the server's last text comes out before its error.
        if (failed_) RaiseServerError(queryStatus_, true);
        if (eof_) return {};
        RequireAttached();
        if (StopWanted()) StopRun();
        FetchLines();
    }
    return std::move(pending_[next_++]);
}

// Gives false on an error instead of raising, so the caller can still read what the reply holds.
// The status is kept in queryStatus_, where it lasts until the next query.
bool TServiceObject::TryQuery(const std::string& sendItems, std::string_view requestItems) {
    // The buffer gets its size at the first query and keeps it; a BufferSize above 65535 is cut to
    // that, the most the reply length can express.
    if (replyBuffer_.empty())
        replyBuffer_.resize(
            std::min<std::size_t>(static_cast<std::size_t>(BufferSize), kMaxShortLength));
    // No item at all: a failed query that brings no reply reads as none.
    replyBuffer_[0] = 0;
    std::fill(std::begin(queryStatus_), std::end(queryStatus_), 0);
    // Without a time-out the server answers only when it has a line.
    {
        const TServiceWatchdog::TCall call(
            watchdog_, StopRequest, sendItems.size() >= 7 && sendItems[0] == svc_info::timeout);
        api_->service_query(queryStatus_, &handle_, nullptr,
                            static_cast<unsigned short>(sendItems.size()),
                            sendItems.empty() ? nullptr : sendItems.data(),
                            static_cast<unsigned short>(requestItems.size()), requestItems.data(),
                            static_cast<unsigned short>(replyBuffer_.size()), replyBuffer_.data());
    }
    return !HasError(queryStatus_);
}

// For queries whose failed reply holds nothing worth keeping: an error is raised at once.
void TServiceObject::Query(const std::string& sendItems, std::string_view requestItems) {
    if (TryQuery(sendItems, requestItems)) return;
    RaiseCutCall();
    RaiseServerError(queryStatus_, true);
}

std::string TServiceObject::NextSendItems(bool withTimeout) {
    std::string items;
    // The item takes seven bytes: the code, the length 4 in two bytes and the seconds in four,
    // lowest byte first. TryQuery recognises it by the first byte and this size, so it has to stay
    // at the front.
    if (withTimeout) {
        // One second: a quiet server still answers about once a second.
        items = {svc_info::timeout, 4, 0, 1, 0, 0, 0};
    }
    const TBackupDataSource* source = LocalSource();
    // Data is sent only when the last reply asked for it. The count is reset below, so one request
    // is not answered twice.
    if (source && stdinWanted_ > 0) {
        // Never more than the service asked for; an empty item tells it the
        // file has ended.
        // All the send items must fit their 16-bit length: the time-out item
        // and the data item's own three bytes.
        constexpr std::size_t kMaxChunk = kMaxShortLength - 7 - 3;
        // At most 65535 - 7 - 3 = 65525 bytes go out at once. If the service asks for 100000, the
        // source is asked for 65525 and nothing more is sent until another request comes.
        inputChunk_.resize(std::min<std::size_t>(stdinWanted_, kMaxChunk));
        std::size_t got = 0;
        // Once the source has ended it is not read again; later requests get the empty item.
        if (endInput_) sourceEnded_ = true;
        if (!sourceEnded_) {
            got = (*source)(inputChunk_.data(), inputChunk_.size());
            if (got > inputChunk_.size()) throw Exception("The backup source read past its buffer");
            if (got == 0) sourceEnded_ = true;
            // A source ends early for a stop.
            if (got == 0 && !StopWanted()) inputComplete_ = true;
        }
        items.push_back(svc_info::line);
        // The length goes out lowest byte first: 300 bytes give 2C 01.
        items.push_back(static_cast<char>(got & 0xFF));
        items.push_back(static_cast<char>(got >> 8));
        items.append(inputChunk_.data(), got);
        stdinWanted_ = 0;
    }
    return items;
}

void TServiceObject::FetchLines() {
    pending_.clear();
    next_ = 0;
    FetchReplyLines();
    // The library's text becomes the program's (UTF-8) line by line.
    if constexpr (!kLibraryTextIsProgramText)
        for (std::string& line : pending_) line = FromLibraryText(line);
}

// Gets one reply and adds its lines to pending_. Reading line by line without a local source takes
// one line per query and waits for it; the other ways go through NextSendItems, which can feed a
// restore in the same query. Here a failure only sets failed_, so that the callers can hand out
// the last lines before they raise it.
void TServiceObject::FetchReplyLines() {
    const bool local = LocalSource() != nullptr;
    if (OutputReading == TOutputReading::LineByLine && !local) {
        const char request = svc_info::line;
        Query({}, std::string_view(&request, 1));
        LineReply reply =
            ParseLineReply(replyBuffer_.data(), replyBuffer_.size(), api_->vax_integer);
        eof_ = reply.endOfOutput;
        // Each query adds exactly one line here, even when it is empty.
        pending_.push_back(std::move(reply.line));
        return;
    }
    const bool bulk = OutputReading == TOutputReading::Bulk;
    const char dataItem = bulk ? svc_info::to_eof : svc_info::line;
    // The request for input comes first. Without a local source the view starts at the second
    // byte, so only the data item is asked for.
    const char withInput[] = {svc_info::stdin_request, dataItem};
    const std::string_view request =
        local ? std::string_view(withInput, 2) : std::string_view(&withInput[1], 1);
    if (!TryQuery(NextSendItems(bulk), request)) {
        RaiseCutCall();
        // The text the server wrote before it failed may come with the error:
        // it goes to the view before the error does.
        failed_ = true;
        // A reply that cannot be parsed is passed over, so that the error raised later is the
        // server's own from queryStatus_.
        try {
            const BulkReply last = ParseBulkReply(replyBuffer_.data(), replyBuffer_.size(),
                                                  dataItem, api_->vax_integer);
            splitter_.Feed(last.data, pending_);
            splitter_.Finish(pending_);
            pending_.pop_back();  // no final empty line: the run did not end
        } catch (const Exception&) {
        }
        return;
    }
    const BulkReply reply =
        ParseBulkReply(replyBuffer_.data(), replyBuffer_.size(), dataItem, api_->vax_integer);
    // No request in the reply counts as 0, and the next query then carries no data.
    stdinWanted_ = reply.stdinRequest.value_or(0);
    if (bulk) {
        splitter_.Feed(reply.data, pending_);
        // Finish is called only at the end of the output. Until then, text without a line break
        // waits in the splitter for the next reply.
        if (reply.endOfOutput) splitter_.Finish(pending_);
    } else if (!reply.data.empty() || reply.endOfOutput) {
        // The line ends at the first zero byte. A reply with neither text nor end, such as one
        // that only asks for input, adds no line.
        pending_.emplace_back(reply.data.substr(0, reply.data.find('\0')));
    }
    eof_ = reply.endOfOutput;
}

// Passes the output to the sink as raw bytes, without splitting lines or converting text, because
// it is the backup itself. The time-out item makes each query return after about a second at the
// latest, so a stop is noticed even when no data comes. eof_ is set only after the end was
// reported, not when a query or the sink throws.
void TServiceObject::ReceiveLocalBackup() {
    const TBackupDataSink& sink = *LocalSink();
    const char request = svc_info::to_eof;
    for (;;) {
        if (StopWanted()) StopRun();
        Query(NextSendItems(true), std::string_view(&request, 1));
        const BulkReply reply = ParseBulkReply(replyBuffer_.data(), replyBuffer_.size(),
                                               svc_info::to_eof, api_->vax_integer);
        if (!reply.data.empty()) sink(reply.data);
        if (reply.endOfOutput) break;
    }
    eof_ = true;
}

// A failed query gives no version and raises nothing, so the attachment is kept and can still be
// used.
std::optional<std::string> TServiceObject::QueryServerVersion() {
    RequireAttached();
    const char request = svc_info::server_version;
    if (!TryQuery({}, std::string_view(&request, 1))) return std::nullopt;
    return ParseServerVersionReply(replyBuffer_.data(), replyBuffer_.size(), api_->vax_integer);
}

void TServiceObject::Detach() {
    RequireAttached();
    IscStatus status[kStatusVectorLength] = {};
    {
        const TServiceWatchdog::TCall call(watchdog_, StopRequest);
        api_->service_detach(status, &handle_);
    }
    watchdog_.Disarm();
    // The handle is cleared before the status is looked at: even after a failed detach the object
    // counts as no longer attached.
    handle_ = 0;
    if (HasError(status)) RaiseServerError(status, false);
}

// The action byte leads the request and the items follow it. The switches are first fitted to
// ServerVersion, and counts that are not above zero are left out, so the server uses its own
// values.
std::string TpFIBBackupService::BuildStartRequest() const {
    if (DatabaseName.empty()) throw Exception("Start Parameters missing or incorrect");
    const TBackupSwitches switches = SwitchesFor(Switches, ServerVersion);
    RequestBuilder request;
    request.AddByte(spb::action_backup);
    request.AddText(spb::dbname, DatabaseName, "database name");
    request.AddInteger(spb::options,
                       static_cast<std::int32_t>(BackupOptionBits(Options, switches)));
    if (LocalBackupSink) {
        // The output channel carries the backup itself: no verbose output,
        // and no statistics the server could mix into it.
        request.AddText(spb::bkp_file, "stdout", "backup file name");
    } else {
        AddVerbosity(request, Verbose, switches.verboseInterval);
        request.AddFileList(spb::bkp_file, spb::bkp_length, BackupFile, "backup file name");
    }
    if (BlockingFactor > 0) request.AddInteger(spb::bkp_factor, BlockingFactor);
    if (const int workers = WorkersToSend()) request.AddInteger(spb::bkp_parallel_workers, workers);
    AddSharedItems(request, switches, !LocalBackupSink);
    return request.bytes();
}

// Runs before the attach and looks at all the switches as set, not at those SwitchesFor gives for
// a server version.
void TpFIBBackupService::CheckStartTexts() const {
    CheckTextItemLength(DatabaseName.size(), "database name");
    CheckFileListLengths(BackupFile, "backup file name");
    CheckSharedTexts(Switches);
}

// With several database files the first one stands for the database; an empty list gives an empty
// text.
std::string TpFIBRestoreService::UnfinishedDatabase() const {
    const std::vector<FileListEntry> files = FileListEntries(DatabaseName);
    return files.empty() ? std::string() : std::string(files.front().name);
}

std::string TpFIBRestoreService::BuildStartRequest() const {
    const TRestoreSwitches switches = SwitchesFor(Switches, ServerVersion);
    RequestBuilder request;
    request.AddByte(spb::action_restore);
    request.AddInteger(spb::options,
                       static_cast<std::int32_t>(RestoreOptionBits(Options, switches)));
    AddVerbosity(request, Verbose, switches.verboseInterval);
    if (PageSize > 0) request.AddInteger(spb::res_page_size, PageSize);
    // PageBuffers wins over the switch: 0 and a switch of 2048 send 2048, and when neither is
    // above zero the item is left out.
    if (const int buffers = PageBuffers > 0 ? PageBuffers : switches.pageBuffers; buffers > 0)
        request.AddInteger(spb::res_buffers, buffers);
    // With "stdin" as the file name the server asks for the backup's bytes in its replies, and
    // NextSendItems answers from the source.
    if (LocalBackupSource)
        request.AddText(spb::bkp_file, "stdin", "backup file name");
    else
        request.AddFileList(spb::bkp_file, spb::bkp_length, BackupFile, "backup file name");
    request.AddFileList(spb::dbname, spb::res_length, DatabaseName, "database name");
    if (const int workers = WorkersToSend()) request.AddInteger(spb::res_parallel_workers, workers);
    // Unset sends nothing. Otherwise the code byte and its value byte must follow each other
    // directly; the replica mode below works the same way.
    if (switches.accessMode != TAccessMode::Unset) {
        request.AddByte(spb::res_access_mode);
        request.AddByte(switches.accessMode == TAccessMode::ReadOnly ? spb::res_am_readonly
                                                                     : spb::res_am_readwrite);
    }
    if (switches.replicaMode != TReplicaMode::Unset) {
        request.AddByte(spb::res_replica_mode);
        request.AddByte(switches.replicaMode == TReplicaMode::None       ? spb::res_rm_none
                        : switches.replicaMode == TReplicaMode::ReadOnly ? spb::res_rm_readonly
                                                                         : spb::res_rm_readwrite);
    }
    request.AddText(spb::res_fix_fss_data, switches.fixFssData, "character set");
    request.AddText(spb::res_fix_fss_metadata, switches.fixFssMetadata, "character set");
    AddSharedItems(request, switches, true);
    return request.bytes();
}

// Both file lists are checked name by name. The two character sets exist only for a restore, so
// they are checked here and not with the shared texts.
void TpFIBRestoreService::CheckStartTexts() const {
    CheckFileListLengths(BackupFile, "backup file name");
    CheckFileListLengths(DatabaseName, "database name");
    CheckSharedTexts(Switches);
    CheckTextItemLength(Switches.fixFssData.size(), "character set");
    CheckTextItemLength(Switches.fixFssMetadata.size(), "character set");
}

}  // namespace vendrill
