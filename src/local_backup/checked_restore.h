#pragma once

#include <functional>
#include <string>

#include "local_backup/local_backup_file.h"

namespace vendrill {

// The database a restore from this machine makes, and how to reach it.
struct TRestoredDatabase {
    std::string libraryName;
    // As the restore was given it; its first file is the one attached.
    std::string location;
    std::string userName;
    std::string password;
};

// Runs `restore`, a restore that `reader` feeds. When the backup does not
// match its checksum file (seen at its end, or, when the server failed
// first, by reading the rest), the database the server made of it is
// dropped and the error names the file, with what the server said after
// it; a database that was there before the restore (the server's "already
// exists") is left alone. Without a checksum file, or when it matches, the
// restore's own end stands. A stop or a silent server ends it as any run.
void RunCheckedRestore(LocalBackupReader& reader, const TRestoredDatabase& database,
                       const std::function<void()>& restore);

}  // namespace vendrill
