#pragma once

#include <string>

#include "engine/service/run_stop.h"

// The SHA-256 of a backup kept on this machine, kept beside it as FILE.sha256
// in the form `sha256sum -c` reads: "<64 hex digits>  <base name>\n".
namespace vendrill {

// The sidecar of the backup at `backupPath`: its name with ".sha256".
std::string DigestFileName(const std::string& backupPath);

enum class TDigestResult { Match, Mismatch, NoSidecar };

struct TDigestCheck {
    TDigestResult result = TDigestResult::NoSidecar;
    // Lowercase hex; `actual` is always set, `expected` only from a sidecar.
    std::string expected, actual;
    std::string sidecarPath;
};

// Reads the backup once and compares its digest with the sidecar's, when
// there is one (the sidecar of the file a link points to). Raises with a
// clear text on a read error or a malformed sidecar, and ERunStopped when
// `stop` comes.
TDigestCheck CheckLocalBackupDigest(const std::string& backupPath, const TRunStop* stop = nullptr);

}  // namespace vendrill
