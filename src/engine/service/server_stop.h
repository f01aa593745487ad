#pragma once

#include <string>

#include "engine/service/services_api.h"

namespace vendrill {

// What an attempt to end a service's work on its database came to.
enum class TServerStopOutcome {
    Ended,       // the service's own attachment was deleted
    NotFound,    // no attachment of the service was there
    CannotTell,  // the server shows our connections under other addresses
    Refused,     // the server would not (rights, an older server)
    Unreachable  // no attachment of our own could be made
};
struct TServerStopResult {
    TServerStopOutcome outcome = TServerStopOutcome::Unreachable;
    std::string detail;  // the server's text, for Refused and Unreachable
};

// The parts of a service run that the stop needs.
struct TServerStopTarget {
    std::string libraryName;
    std::string databaseLocation;  // as the client library takes it
    std::string userName;
    std::string password;
    // Our service connection's own address ("127.0.0.1/38858"): the server
    // writes it as MON$REMOTE_ADDRESS of the attachment the service makes
    // for us, and of no other.
    std::string serviceAddress;
    int timeLimitSeconds = 10;
};

// Ends the work of our own service and nobody else's: through an attachment
// of our own, with the same user, it deletes from MON$ATTACHMENTS the
// attachments whose remote address is our service connection's. The
// server's process items (isc_spb_process_id, isc_spb_process_name) do not
// reach the service's attachment on Firebird 3 and 4, so the address is what
// tells ours apart. It does so only when the server shows our own
// attachment under the address our side gives it: behind a proxy or address
// translation the server sees other addresses, and nothing is deleted.
// The database is attached as the service's other clients do, so a client
// that only reads is not disturbed.
TServerStopResult EndServiceWork(const ServicesApi& services, const TServerStopTarget& target);

}  // namespace vendrill
