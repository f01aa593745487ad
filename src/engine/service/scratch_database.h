#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "engine/service/location.h"
#include "engine/service/services_api.h"
#include "engine/service/sql_api.h"

namespace vendrill {

// The folder a scratch database goes to on the server: `folder` when given
// (with a separator at its end), else that of the database's own path;
// nothing for a path without a folder (an alias).
std::optional<std::string> ScratchFolder(const std::string& databasePath,
                                         const std::string& folder);

// A new name in that folder nobody else knows: the database's own name, a
// mark, and random hexadecimal digits ("/data/shop.proof-9f2c61d04ab7.fdb").
std::string ScratchDatabasePath(const std::string& folder, const std::string& databasePath);

// A path on the same server as `database`, as a location for its clients.
std::string LocationOnServer(const DatabaseLocation& database, const std::string& path);

// The server's answer to a restore into a name that is taken.
bool SaysDatabaseExists(const std::string& message);

// An attachment to a scratch database as its owner. Every call raises
// Exception with the server's texts.
class TScratchAttachment {
  public:
    TScratchAttachment(const SqlApi& sql, const ServicesApi& services);
    TScratchAttachment(const TScratchAttachment&) = delete;
    TScratchAttachment& operator=(const TScratchAttachment&) = delete;

    // False, with nothing attached, when no file of that name is there.
    bool Attach(const std::string& location, const std::string& userName,
                const std::string& password);
    // The records of each user table (no views, external or temporary tables).
    std::map<std::string, std::int64_t> CountTableRecords();
    // Drops the database; nothing is attached afterwards.
    void Drop();

  private:
    [[noreturn]] void Raise(const ISC_STATUS* status) const;
    void Check(const ISC_STATUS* status) const;
    // The first column of each row of a statement, as text or a BIGINT.
    std::vector<std::string> Column(const std::string& statement);

    const SqlApi& sql_;
    const ServicesApi& services_;
    TSqlHandles handles_;
};

// What the removal of a scratch database came to.
struct TScratchRemoval {
    bool removed = false;  // dropped, or no file of that name was there
    bool existed = false;  // a file of that name was there to drop
    std::string detail;    // the server's last text when it was not removed
};

// Drops a scratch database, trying again for up to `waitSeconds` while the
// server's own work on it (a restore or validation a stop left running)
// keeps others out; told the server's text once, when the first try fails.
TScratchRemoval RemoveScratchDatabase(const SqlApi& sql, const ServicesApi& services,
                                      const std::string& location, const std::string& userName,
                                      const std::string& password, int waitSeconds,
                                      const std::function<void(const std::string&)>& onWait = {});

}  // namespace vendrill
