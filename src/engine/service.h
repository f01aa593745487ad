#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/location.h"
#include "engine/request_buffers.h"
#include "engine/services_api.h"

namespace vendrill {

class TServiceObject;
// Receives each output line of a running service.
using TServiceGetTextNotify = std::function<void(TServiceObject& sender, const std::string& text)>;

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
    int BufferSize = kDefaultBufferSize;
    std::string LibraryName = DefaultClientLibraryName();

    bool Active() const noexcept { return handle_ != 0; }

    // Refuses what the attach or the start request would refuse for its
    // length or a missing server name, without sending anything; Attach
    // makes the same checks first.
    void CheckBeforeAttach() const;

    void Attach();
    void ServiceStart();
    void Detach();

    // Fetches one output line; empty once the output has ended.
    std::string GetNextLine();
    bool Eof() const noexcept { return eof_; }

    // Owners and the object itself, outermost first, joined by "."; this is
    // the prefix of the object's server error messages.
    std::string QualifiedName() const;

    // Uses the given entry points instead of loading LibraryName.
    void SetApi(const ServicesApi* api) noexcept { api_ = api; }

  protected:
    // The start request of this kind of service.
    virtual std::string BuildStartRequest() const = 0;
    // Refuses a text of the start request too long for its item.
    virtual void CheckStartTexts() const = 0;

  private:
    const ServicesApi& Api();
    [[noreturn]] void RaiseServerError(const IscStatus* status, bool dropHandle);
    void RequireAttached() const;

    std::string name_;
    std::string ownerPath_;
    const ServicesApi* api_ = nullptr;
    IscServiceHandle handle_ = 0;
    bool eof_ = false;
    std::vector<char> replyBuffer_;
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

  protected:
    std::string BuildStartRequest() const override;
    void CheckStartTexts() const override;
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

  protected:
    std::string BuildStartRequest() const override;
    void CheckStartTexts() const override;
};

}  // namespace vendrill
