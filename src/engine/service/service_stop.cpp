// How a service run ends when it is asked to stop, or when the server has
// gone silent: the server's own work is ended where that can be done, and
// the lines of StopReport say what was done.
#include <chrono>

#include "engine/service/server_error.h"
#include "engine/service/server_stop.h"
#include "engine/service/service.h"

namespace vendrill {
namespace {

// After its attachment is gone the server ends a backup at once; a restore
// fed from here ends once it reads the end of its input.
constexpr int kDrainSeconds = 10;
// How long the stop's own attachment may wait on the server.
constexpr int kStopAttachSeconds = 10;
// Enough of the drained output to find the lines of its end in.
constexpr std::size_t kDrainedTextLimit = 1 << 20;

}  // namespace

void TServiceObject::DropHandle() noexcept {
    if (handle_ == 0 || !api_) return;
    // Releasing the handle on the server as well keeps failed runs from
    // leaving attachments behind.
    IscStatus ignored[kStatusVectorLength] = {};
    {
        const TServiceWatchdog::TCall call(watchdog_, StopRequest);
        api_->service_detach(ignored, &handle_);
    }
    handle_ = 0;
}

void TServiceObject::StopRun() {
    EndServerWork(true);
    DropHandle();
    watchdog_.Disarm();
    throw ERunStopped(std::string("The ") + RunNoun() + " was stopped.");
}

void TServiceObject::RaiseSilence() {
    const int seconds = SilenceLimitSeconds;
    EndServerWork(false);
    DropHandle();
    watchdog_.Disarm();
    throw EServerSilent("The server has sent nothing for " + std::to_string(seconds) +
                        (seconds == 1 ? " second" : " seconds") +
                        ": the connection to it is taken as lost.");
}

void TServiceObject::RaiseCutCall() {
    if (watchdog_.SilenceReached()) RaiseSilence();
    if (watchdog_.CutForStop() || StopWanted()) StopRun();
}

void TServiceObject::ReportOnlyOurConnection(const std::string& reason) {
    stopReport_.push_back("Stopped our connection only: " + reason + ".");
    stopReport_.push_back(std::string("The server may finish the ") + RunNoun() + " on its own.");
}

bool TServiceObject::DrainOutput(int seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    const char items[] = {svc_info::stdin_request, svc_info::to_eof};
    const std::string_view request =
        LocalSource() ? std::string_view(items, 2) : std::string_view(&items[1], 1);
    drained_.clear();
    while (!eof_ && std::chrono::steady_clock::now() < until) {
        if (!TryQuery(NextSendItems(true), request)) return true;
        try {
            const BulkReply reply = ParseBulkReply(replyBuffer_.data(), replyBuffer_.size(),
                                                   svc_info::to_eof, api_->vax_integer);
            stdinWanted_ = reply.stdinRequest.value_or(0);
            // A backup kept here sends its bytes, no text.
            if (!LocalSink() && drained_.size() < kDrainedTextLimit) drained_.append(reply.data);
            eof_ = reply.endOfOutput;
        } catch (const Exception&) {
            return false;
        }
    }
    return eof_;
}

bool TServiceObject::DrainedANormalEnd() const {
    // A failed query is the server's error of a run it ended.
    if (!eof_) return false;
    // The lines a service writes of its work being ended, whatever the
    // release: "gbak: ERROR:connection shutdown", "gbak:Exiting before
    // completion due to errors".
    for (const char* mark : {"ERROR:", "Exiting before completion"})
        if (drained_.find(mark) != std::string::npos) return false;
    return true;
}

void TServiceObject::EndServerWork(bool linkAlive) {
    // Calls from here on are the stop's own: a stop no longer cuts them.
    watchdog_.IgnoreStop();
    stopReport_.clear();
    const std::string noun = RunNoun();
    if (!Active() || !startSent_) {
        stopReport_.push_back("Stopped before the " + noun + " started.");
        return;
    }
    // A socket shut down for the stop carries nothing more.
    linkAlive = linkAlive && !watchdog_.CutForStop();
    if (!started_)
        stopReport_.push_back(
            "The stop came after the start request had left, before the "
            "server's answer: the " +
            noun + " may have begun on the server.");
    // The output ended as a finished run's: the stop came too late to end it.
    const auto reportFinished = [&] {
        std::string line = "The " + noun + " had already ended on the server when the stop came";
        if (!LocalSink() && !LocalSource()) line += ": its file on the server is complete";
        stopReport_.push_back(line + ".");
    };
    const std::string unfinished = UnfinishedDatabase();
    const auto reportUnfinished = [&] {
        if (!unfinished.empty())
            stopReport_.push_back("It leaves the unfinished database " + unfinished +
                                  " on the server, which cannot be used: delete it there.");
    };
    if (LocalSource()) {
        // The server reads the backup from us: the end of its input ends it.
        if (linkAlive) {
            endInput_ = true;
            if (DrainOutput(kDrainSeconds)) {
                // Only a restore that had all its input can have finished.
                if (inputComplete_ && DrainedANormalEnd()) {
                    reportFinished();
                    return;
                }
                stopReport_.push_back("Stopped: the server has ended the " + noun + ".");
                reportUnfinished();
                return;
            }
        }
        ReportOnlyOurConnection("the server did not answer the end of its input");
        return;
    }
    const std::string path = StopDatabasePath();
    if (path.empty()) {
        ReportOnlyOurConnection("the server lets no one else into a database while it restores it");
        return;
    }
    const std::optional<TSocketMark> socket = watchdog_.Socket();
    std::string location;
    if (Protocol == TProtocol::TCP) location = ServerName + ":" + path;
    if (location.empty()) {
        ReportOnlyOurConnection(
            "the server is reached without TCP, and only a TCP connection's "
            "address tells this " +
            noun + "'s work there apart from other clients'");
        return;
    }
    if (!socket) {
        const std::string miss = watchdog_.SocketMiss();
        ReportOnlyOurConnection(
            "this program's connection to the server could not be told apart "
            "from this computer's other connections, so neither can this " +
            noun + "'s work on the server" + (miss.empty() ? "" : " (" + miss + ")"));
        return;
    }
    TServerStopTarget target;
    target.libraryName = LibraryName;
    target.databaseLocation = location;
    const TCredentials credentials = ReadCredentials(Params);
    target.userName = credentials.userName.value_or("");
    target.password = credentials.password.value_or("");
    target.serviceAddress = socket->localAddress;
    target.timeLimitSeconds = kStopAttachSeconds;
    const TServerStopResult result = EndServiceWork(*api_, target);
    switch (result.outcome) {
        case TServerStopOutcome::Ended:
            if (linkAlive && DrainOutput(kDrainSeconds) && DrainedANormalEnd()) {
                reportFinished();
                return;
            }
            stopReport_.push_back("Stopped: the server has ended the " + noun + ".");
            return;
        case TServerStopOutcome::NotFound:
            // Its work may have ended by itself just before the stop.
            if (linkAlive && DrainOutput(kDrainSeconds) && DrainedANormalEnd()) {
                reportFinished();
                return;
            }
            ReportOnlyOurConnection("the server showed no work of this " + noun +
                                    " on the database");
            return;
        case TServerStopOutcome::CannotTell:
            ReportOnlyOurConnection(
                "the server sees this program's connections under other addresses (a proxy or "
                "address translation lies between), so this " +
                noun + "'s work there cannot be told apart from other clients'");
            return;
        case TServerStopOutcome::Refused:
            ReportOnlyOurConnection("the server refused to end the " + noun + " (" + result.detail +
                                    ")");
            return;
        case TServerStopOutcome::Unreachable:
            ReportOnlyOurConnection("the server could not be reached to end the " + noun + " (" +
                                    result.detail + ")");
            return;
    }
}

}  // namespace vendrill
