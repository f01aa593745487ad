/*
 * Decides which chosen backup and restore switches a given server can take, and words the messages
 * about the rest. Two tables hold a row per versioned switch: what it needs, how to tell that it
 * is chosen, how to unset it. The same three templates walk either table, to list the chosen
 * switches, to list those the server lacks, or to clear those from a copy. The server's version is
 * parsed afresh from its text at each check. Nothing here acts on stopsRun; that is left to the
 * caller.
 */
#include "engine/service/switch_versions.h"

#include <algorithm>

namespace vendrill {
namespace {

constexpr TFirebirdVersion kFirebird4{4, 0};
constexpr TFirebirdVersion kFirebird5{5, 0};

// One table row. The function pointers let one loop treat flags, strings and the replica mode
// alike; after clear, chosen must answer false for the same switches.
template <typename Switches>
struct TVersionedSwitch {
    TSwitchNeed need;
    bool (*chosen)(const Switches&);
    void (*clear)(Switches&);
};

using TBackupSwitch = TVersionedSwitch<TBackupSwitches>;
using TRestoreSwitch = TVersionedSwitch<TRestoreSwitches>;

// Every switch of a backup or a restore that the oldest server Vendrill runs
// against (Firebird 3.0) lacks. A direct I/O switch only changes how the
// server writes, and a replica mode of none is what an older server makes
// anyway, so a run goes on without those two.
const TBackupSwitch kBackupSwitches[] = {
    {{"zip", kFirebird4, true, false},
     [](const TBackupSwitches& s) { return s.zip; },
     [](TBackupSwitches& s) { s.zip = false; }},
    {{"include data", kFirebird4, true, true},
     [](const TBackupSwitches& s) { return !s.includeData.empty(); },
     [](TBackupSwitches& s) { s.includeData.clear(); }},
    {{"key holder", kFirebird4, true, true},
     [](const TBackupSwitches& s) { return !s.keyHolder.empty(); },
     [](TBackupSwitches& s) { s.keyHolder.clear(); }},
    {{"key name", kFirebird4, true, true},
     [](const TBackupSwitches& s) { return !s.keyName.empty(); },
     [](TBackupSwitches& s) { s.keyName.clear(); }},
    {{"crypt plugin", kFirebird4, true, true},
     [](const TBackupSwitches& s) { return !s.cryptPlugin.empty(); },
     [](TBackupSwitches& s) { s.cryptPlugin.clear(); }},
    {{"direct I/O", kFirebird5, false, false},
     [](const TBackupSwitches& s) { return s.directIo; },
     [](TBackupSwitches& s) { s.directIo = false; }},
};

// Replica mode takes two rows because its values differ in stopsRun: read-only or read-write must
// stop the run, none may be dropped. Both rows look at one field, so at most one of them is
// chosen.
const TRestoreSwitch kRestoreSwitches[] = {
    {{"replica mode", kFirebird4, true, true},
     [](const TRestoreSwitches& s) {
         return s.replicaMode == TReplicaMode::ReadOnly || s.replicaMode == TReplicaMode::ReadWrite;
     },
     [](TRestoreSwitches& s) { s.replicaMode = TReplicaMode::Unset; }},
    {{"replica mode none", kFirebird4, false, true},
     [](const TRestoreSwitches& s) { return s.replicaMode == TReplicaMode::None; },
     [](TRestoreSwitches& s) { s.replicaMode = TReplicaMode::Unset; }},
    {{"include data", kFirebird4, true, true},
     [](const TRestoreSwitches& s) { return !s.includeData.empty(); },
     [](TRestoreSwitches& s) { s.includeData.clear(); }},
    {{"key holder", kFirebird4, true, true},
     [](const TRestoreSwitches& s) { return !s.keyHolder.empty(); },
     [](TRestoreSwitches& s) { s.keyHolder.clear(); }},
    {{"key name", kFirebird4, true, true},
     [](const TRestoreSwitches& s) { return !s.keyName.empty(); },
     [](TRestoreSwitches& s) { s.keyName.clear(); }},
    {{"crypt plugin", kFirebird4, true, true},
     [](const TRestoreSwitches& s) { return !s.cryptPlugin.empty(); },
     [](TRestoreSwitches& s) { s.cryptPlugin.clear(); }},
    {{"direct I/O", kFirebird5, false, false},
     [](const TRestoreSwitches& s) { return s.directIo; },
     [](TRestoreSwitches& s) { s.directIo = false; }},
};

// Versions compare by major, then minor: 4.0 meets a need of 4.0 but not of 5.0. A text that gives
// no version meets no need, so each versioned switch counts as missing there.
bool Has(std::string_view serverVersion, const TSwitchNeed& need) {
    const auto version = ReadFirebirdVersion(serverVersion);
    return version && *version >= need.firstVersion;
}

template <typename Switches, std::size_t N>
std::vector<TSwitchNeed> Chosen(const TVersionedSwitch<Switches> (&table)[N],
                                const Switches& switches) {
    std::vector<TSwitchNeed> needs;
    for (const auto& entry : table)
        if (entry.chosen(switches)) needs.push_back(entry.need);
    return needs;
}

template <typename Switches, std::size_t N>
std::vector<TSwitchNeed> Missing(const TVersionedSwitch<Switches> (&table)[N],
                                 const Switches& switches, std::string_view serverVersion) {
    std::vector<TSwitchNeed> needs;
    for (const auto& entry : table)
        if (entry.chosen(switches) && !Has(serverVersion, entry.need)) needs.push_back(entry.need);
    return needs;
}

// Works on its own copy, so the caller's switches stay as chosen. It clears missing switches that
// have stopsRun set as well, so a caller has to look at the missing list before relying on the
// result.
template <typename Switches, std::size_t N>
Switches Without(const TVersionedSwitch<Switches> (&table)[N], Switches switches,
                 std::string_view serverVersion) {
    for (const auto& entry : table)
        if (entry.chosen(switches) && !Has(serverVersion, entry.need)) entry.clear(switches);
    return switches;
}

// Reads the digits at `i`; none when there are none or too many.
std::optional<int> Number(std::string_view text, std::size_t& i) {
    // `i` is left just past the digits on success, so the caller goes on from the separator;
    // comparing it with the start tells "no digits" from a real 0.
    const std::size_t start = i;
    int value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        // Checked at each digit, so a long run of digits ends here before the int can overflow:
        // 1000 is still read, 1001 gives none.
        if (value > 1000) return std::nullopt;
    }
    if (i == start) return std::nullopt;
    return value;
}

// Names the server for a message: the parsed release, else the raw text in quotes, so that the
// user sees what the server did answer.
std::string ServerName(std::string_view serverVersion) {
    if (const auto version = ReadFirebirdVersion(serverVersion))
        return FirebirdVersionName(*version);
    if (serverVersion.empty()) return "a server that gives no version";
    return "\"" + std::string(serverVersion) + "\"";
}

}  // namespace

std::optional<TFirebirdVersion> ReadFirebirdVersion(std::string_view serverVersion) {
    // "XX-Vmajor.minor.release.build" and the product name.
    if (serverVersion.find(" Firebird ") == std::string_view::npos) return std::nullopt;
    const auto mark = serverVersion.find("-V");
    if (mark == std::string_view::npos) return std::nullopt;
    // Skips the two characters of the mark. In "LI-V4.0.5.3140 Firebird 4.0" the mark is at 2, so
    // the major is read from 4 and the minor from 6; release and build are not looked at.
    std::size_t i = mark + 2;
    const auto major = Number(serverVersion, i);
    // The end is tested before the character is read, since indexing a string_view at its size is
    // undefined.
    if (!major || i == serverVersion.size() || serverVersion[i] != '.') return std::nullopt;
    ++i;
    const auto minor = Number(serverVersion, i);
    if (!minor) return std::nullopt;
    return TFirebirdVersion{*major, *minor};
}

std::string FirebirdVersionName(TFirebirdVersion version) {
    return "Firebird " + std::to_string(version.major) + "." + std::to_string(version.minor);
}

std::vector<TSwitchNeed> VersionedSwitches(const TBackupSwitches& switches) {
    return Chosen(kBackupSwitches, switches);
}
std::vector<TSwitchNeed> VersionedSwitches(const TRestoreSwitches& switches) {
    return Chosen(kRestoreSwitches, switches);
}

std::vector<TSwitchNeed> MissingSwitches(const TBackupSwitches& switches,
                                         std::string_view serverVersion) {
    return Missing(kBackupSwitches, switches, serverVersion);
}
std::vector<TSwitchNeed> MissingSwitches(const TRestoreSwitches& switches,
                                         std::string_view serverVersion) {
    return Missing(kRestoreSwitches, switches, serverVersion);
}

// The parameter is already a copy, so it is moved on rather than copied again.
TBackupSwitches SwitchesFor(TBackupSwitches switches, std::string_view serverVersion) {
    return Without(kBackupSwitches, std::move(switches), serverVersion);
}
TRestoreSwitches SwitchesFor(TRestoreSwitches switches, std::string_view serverVersion) {
    return Without(kRestoreSwitches, std::move(switches), serverVersion);
}

// Meant for a switch whose stopsRun is false, as the text says that the run goes on.
std::string SkippedSwitchLine(const TSwitchNeed& need, std::string_view serverVersion) {
    return "Vendrill: " + ServerName(serverVersion) + " has no " + need.name + " switch (" +
           FirebirdVersionName(need.firstVersion) + " or later has), so this run goes on " +
           "without it";
}

namespace {

// "the zip, key holder and key name switch(es) need(s) Firebird 4.0 or later"
std::string NeedsText(const std::vector<TSwitchNeed>& needs, std::string_view of) {
    std::string text = "the ";
    for (std::size_t i = 0; i < needs.size(); ++i) {
        // With three names, the second gets a comma before it and the last gets " and ".
        if (i > 0) text += i + 1 == needs.size() ? " and " : ", ";
        text += needs[i].name;
    }
    // Starts at 0.0, below any table entry, and ends at the highest need: zip (4.0) with direct
    // I/O (5.0) asks for 5.0, the one release that serves both.
    TFirebirdVersion newest;
    for (const TSwitchNeed& need : needs) newest = std::max(newest, need.firstVersion);
    return text + (needs.size() == 1 ? " switch needs " : " switches need ") + std::string(of) +
           FirebirdVersionName(newest) + " or later";
}

}  // namespace

std::string SwitchesRefusedByClientMessage(const std::vector<TSwitchNeed>& sent,
                                           std::string_view refusal, std::string_view runNoun) {
    // Only switches sent as items can be why the client library refused; option bits such as zip
    // are left out, so the message does not blame them.
    std::vector<TSwitchNeed> items;
    for (const TSwitchNeed& need : sent)
        if (need.isItem) items.push_back(need);
    std::string message = "The " + std::string(runNoun) +
                          " was not started: the client library refused its request (" +
                          std::string(refusal) + ")";
    // With no item among the switches, the refusal has another cause, and the library's own words
    // stand alone.
    if (items.empty()) return message;
    return message + "; " + NeedsText(items, "a client library of ") +
           ", as well as a server that has it";
}

std::string SwitchesNeedNewerServerMessage(const std::vector<TSwitchNeed>& needs,
                                           std::string_view serverVersion,
                                           std::string_view runNoun) {
    return "The " + std::string(runNoun) + " was not started: the server is " +
           ServerName(serverVersion) + ", and " + NeedsText(needs, "");
}

}  // namespace vendrill
