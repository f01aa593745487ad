/*
 * Takes one Services Manager connection through attach, start, reading of output lines and detach,
 * and builds the start requests for backup and restore. A non-zero handle_ marks the attached
 * state that the steps share: Attach sets it, while Detach and a server error reset it.
 * ServiceStart needs an earlier Attach and clears eof_, which GetNextLine sets again from the
 * server's reply. The derived classes supply the request bytes and the length checks of their
 * texts; the base class makes the library calls.
 */
#include "engine/service.h"

#include <limits>

#include "engine/server_error.h"

namespace vendrill {
namespace {

// The library takes buffer lengths as unsigned short, so 65535 is the most that one call can
// describe.
constexpr std::size_t kMaxShortLength = std::numeric_limits<unsigned short>::max();

// The check has to come before the cast, which would turn a size of 65537 into 1.
unsigned short ShortLength(std::size_t size, const char* what) {
    CheckTextItemLength(size, what);
    return static_cast<unsigned short>(size);
}

void CheckFileListLengths(const TStrings& lines, const char* what) {
    for (const FileListEntry& entry : FileListEntries(lines))
        CheckTextItemLength(entry.name.size(), what);
}

}  // namespace

TServiceObject::TServiceObject(std::string name, std::string ownerPath)
    : name_(std::move(name)), ownerPath_(std::move(ownerPath)) {}

// Calls the library directly instead of Detach, which throws on a server error; a destructor must
// not throw, so the status is ignored.
TServiceObject::~TServiceObject() {
    if (Active() && api_) {
        IscStatus status[kStatusVectorLength] = {};
        api_->service_detach(status, &handle_);
    }
}

// Owner path "Main" and name "Backup" give "Main.Backup"; with either one empty, the other stands
// alone without a dot.
std::string TServiceObject::QualifiedName() const {
    if (ownerPath_.empty()) return name_;
    if (name_.empty()) return ownerPath_;
    return ownerPath_ + "." + name_;
}

// The table is looked up at the first use and kept, so a later change of LibraryName has no effect
// while api_ is set. After SetApi with a table, no library is loaded.
const ServicesApi& TServiceObject::Api() {
    if (!api_) api_ = &LoadClientLibrary(LibraryName);
    return *api_;
}

void TServiceObject::RequireAttached() const {
    if (!Active()) throw Exception("Cannot perform operation -- service is not attached");
}

// Reads the message and the code out of the status before anything else, and detaches with a
// status vector of its own so that the original error is what gets thrown. Callers pass dropHandle
// as false where no usable handle is left, after a failed attach or detach. The object is inactive
// in either case when the exception reaches the caller.
void TServiceObject::RaiseServerError(const IscStatus* status, bool dropHandle) {
    std::string message = BuildServerErrorMessage(*api_, status, QualifiedName());
    IscStatus code = status[1];
    if (dropHandle && handle_ != 0) {
        // The handle is given up at once; releasing it on the server as well
        // keeps failed runs from leaving attachments behind.
        IscStatus ignored[kStatusVectorLength] = {};
        api_->service_detach(ignored, &handle_);
    }
    handle_ = 0;
    throw EServerError(std::move(message), code);
}

void TServiceObject::CheckBeforeAttach() const {
    if (ServerName.empty() && Protocol != TProtocol::Local) throw Exception("Server Name Missing");
    // Built just for the checks made on the way; the result is dropped and Attach builds the
    // buffer again.
    BuildAttachBuffer(Params);
    CheckTextItemLength(ServiceManagerName(ServerName, Protocol).size(), "server name");
    CheckStartTexts();
}

void TServiceObject::Attach() {
    if (Active()) throw Exception("Cannot perform operation -- service is attached");
    // Comes before Api(), so bad input is reported without loading the client library. It also
    // covers the narrowing of the name length below, since it measures the same name.
    CheckBeforeAttach();
    const std::string parameters = BuildAttachBuffer(Params);
    const std::string managerName = ServiceManagerName(ServerName, Protocol);
    const auto nameLength = static_cast<unsigned short>(managerName.size());
    const ServicesApi& api = Api();

    IscStatus status[kStatusVectorLength] = {};
    IscServiceHandle handle = 0;
    api.service_attach(status, nameLength, managerName.data(), &handle,
                       static_cast<unsigned short>(parameters.size()), parameters.data());
    if (HasError(status)) RaiseServerError(status, false);
    // Taken over only after success, so a failed attach leaves the object inactive.
    handle_ = handle;
}

void TServiceObject::ServiceStart() {
    RequireAttached();
    // Without this reset a second run on the same object would end before its first line, because
    // eof_ is still true from the run before.
    eof_ = false;
    const std::string request = BuildStartRequest();
    const unsigned short length = ShortLength(request.size(), "start request");

    IscStatus status[kStatusVectorLength] = {};
    api_->service_start(status, &handle_, nullptr, length, request.data());
    if (HasError(status)) RaiseServerError(status, true);

    // Without a callback the call returns as soon as the service has started, and the caller
    // fetches the lines with GetNextLine until Eof.
    if (!OnTextNotify) return;
    // The line of the reply that ends the output is passed on too, since eof_ is tested again only
    // after the callback.
    while (!eof_) {
        std::string line = GetNextLine();
        OnTextNotify(*this, line);
    }
}

std::string TServiceObject::GetNextLine() {
    // Tested before the attachment, so that asking again after the end gives an empty line even
    // once the service is detached.
    if (eof_) return {};
    RequireAttached();
    // Sized at the first call and then kept, so a later change of BufferSize has no effect. The
    // default of 32000 lies below the cap of 65535.
    if (replyBuffer_.empty())
        replyBuffer_.resize(
            std::min<std::size_t>(static_cast<std::size_t>(BufferSize), kMaxShortLength));
    const char request = spb::info_svc_line;
    IscStatus status[kStatusVectorLength] = {};
    api_->service_query(status, &handle_, nullptr, 0, nullptr, 1, &request,
                        static_cast<unsigned short>(replyBuffer_.size()), replyBuffer_.data());
    if (HasError(status)) RaiseServerError(status, true);
    LineReply reply = ParseLineReply(replyBuffer_.data(), replyBuffer_.size(), api_->vax_integer);
    eof_ = reply.endOfOutput;
    return std::move(reply.line);
}

void TServiceObject::Detach() {
    RequireAttached();
    IscStatus status[kStatusVectorLength] = {};
    api_->service_detach(status, &handle_);
    // Reset before the status is looked at: the object counts as detached even when the server
    // reports an error, and a new Attach is possible.
    handle_ = 0;
    if (HasError(status)) RaiseServerError(status, false);
}

// The action byte comes first, as it tells the server how to read the items after it. Options are
// sent even when they are 0, unlike the blocking factor.
std::string TpFIBBackupService::BuildStartRequest() const {
    if (DatabaseName.empty()) throw Exception("Start Parameters missing or incorrect");
    RequestBuilder request;
    request.AddByte(spb::action_backup);
    request.AddText(spb::dbname, DatabaseName, "database name");
    request.AddInteger(spb::options, static_cast<std::int32_t>(Options));
    if (Verbose) request.AddByte(spb::verbose);
    request.AddFileList(spb::bkp_file, spb::bkp_length, BackupFile, "backup file name");
    if (BlockingFactor > 0) request.AddInteger(spb::bkp_factor, BlockingFactor);
    return request.bytes();
}

// Measures the texts that BuildStartRequest adds, so that one too long is refused before the
// attach. A text newly added to the request needs its check here as well.
void TpFIBBackupService::CheckStartTexts() const {
    CheckTextItemLength(DatabaseName.size(), "database name");
    CheckFileListLengths(BackupFile, "backup file name");
}

// Unlike in a backup, the database is a file list here, so it goes out through AddFileList with
// res_length as the item for lengths, while the backup files use bkp_length.
std::string TpFIBRestoreService::BuildStartRequest() const {
    RequestBuilder request;
    request.AddByte(spb::action_restore);
    request.AddInteger(spb::options, static_cast<std::int32_t>(Options));
    if (Verbose) request.AddByte(spb::verbose);
    if (PageSize > 0) request.AddInteger(spb::res_page_size, PageSize);
    if (PageBuffers > 0) request.AddInteger(spb::res_buffers, PageBuffers);
    request.AddFileList(spb::bkp_file, spb::bkp_length, BackupFile, "backup file name");
    request.AddFileList(spb::dbname, spb::res_length, DatabaseName, "database name");
    return request.bytes();
}

void TpFIBRestoreService::CheckStartTexts() const {
    CheckFileListLengths(BackupFile, "backup file name");
    CheckFileListLengths(DatabaseName, "database name");
}

}  // namespace vendrill
