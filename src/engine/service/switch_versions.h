#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/run_switches.h"
#include "errors/exceptions.h"

namespace vendrill {

// The Firebird release a server's version text names.
struct TFirebirdVersion {
    int major = 0;
    int minor = 0;
    auto operator<=>(const TFirebirdVersion&) const = default;
};

// "LI-V4.0.5.3140 Firebird 4.0" gives 4.0; none for another product
// (InterBase numbers its versions its own way) or a text that names none.
std::optional<TFirebirdVersion> ReadFirebirdVersion(std::string_view serverVersion);

// "Firebird 4.0".
std::string FirebirdVersionName(TFirebirdVersion version);

// A chosen switch that only newer servers have.
struct TSwitchNeed {
    const char* name;  // as the log and the errors name it: "zip"
    TFirebirdVersion firstVersion;
    // Going on without it would give the user something other than what was
    // asked: a run stops before the start instead.
    bool stopsRun;
    // It goes as an item of its own, which a client library older than the
    // server may refuse; an option bit passes through any.
    bool isItem;
};

// The chosen switches that not every server has, with the first version that
// has each.
std::vector<TSwitchNeed> VersionedSwitches(const TBackupSwitches& switches);
std::vector<TSwitchNeed> VersionedSwitches(const TRestoreSwitches& switches);

// Of those, the ones a server with this version text lacks: all of them when
// the text names no Firebird version.
std::vector<TSwitchNeed> MissingSwitches(const TBackupSwitches& switches,
                                         std::string_view serverVersion);
std::vector<TSwitchNeed> MissingSwitches(const TRestoreSwitches& switches,
                                         std::string_view serverVersion);

// The switches as the start request sends them to such a server: without
// those it lacks.
TBackupSwitches SwitchesFor(TBackupSwitches switches, std::string_view serverVersion);
TRestoreSwitches SwitchesFor(TRestoreSwitches switches, std::string_view serverVersion);

// A run asked for a switch that its server, or the client library, lacks and
// cannot go on without; raised before the server starts any work.
class ESwitchNeedsNewerServer : public EMyException {
  public:
    using EMyException::EMyException;
};

// The one log line of a switch a run goes on without.
std::string SkippedSwitchLine(const TSwitchNeed& need, std::string_view serverVersion);
// The message of that error for the switches the server lacks; `runNoun` is
// "backup" or "restore".
std::string SwitchesNeedNewerServerMessage(const std::vector<TSwitchNeed>& needs,
                                           std::string_view serverVersion,
                                           std::string_view runNoun);
// Its message when the client library refused the start request (its own
// words in `refusal`) that carried these switches.
std::string SwitchesRefusedByClientMessage(const std::vector<TSwitchNeed>& sent,
                                           std::string_view refusal, std::string_view runNoun);

}  // namespace vendrill
