/*
 * Builds the table that ties each backup and restore switch to its remembered value. Small
 * builders, one for each kind of switch, turn a name and a reference into a StoredField: a getter
 * giving text, a setter parsing stored text, the name's suffix and a test for the default. The
 * setters write straight into the caller's two structs, so bad text is turned into the default
 * there and no error is reported. The word and letter functions are shared with callers outside,
 * which keeps one spelling for both uses.
 */
#include "settings/switch_values.h"

#include <array>
#include <cctype>
#include <string>

#include "settings/value_reading.h"

namespace vendrill {
namespace {

// The lambdas hold a reference to the flag, as the other builders' do to their switch. The
// setter's match is exact, so "true" or "1" clears the flag.
StoredField Checked(std::string name, bool& flag) {
    return {std::move(name),
            [&flag] { return std::string(flag ? "True" : "False"); },
            [&flag](const std::string& text) { flag = text == "True"; },
            kCheckedSuffix,
            false,
            [&flag] { return !flag; }};
}

StoredField Text(std::string name, std::string& text) {
    return {std::move(name),
            [&text] { return text; },
            [&text](const std::string& stored) { text = stored; },
            kTextSuffix,
            false,
            [&text] { return text.empty(); }};
}

StoredField Statistics(std::string name, std::string& letters) {
    return {std::move(name),
            [&letters] { return letters; },
            [&letters](const std::string& stored) {
                // Stored text is normalised on the way in: "rtt" becomes "TR". One foreign letter,
                // as in "TX", discards the whole text and leaves the switch empty, its default.
                letters = StatisticsLetters(stored).value_or(std::string());
            },
            kTextSuffix,
            false,
            [&letters] { return letters.empty(); }};
}

StoredField Number(std::string name, int& number) {
    return {std::move(name),
            [&number] { return std::to_string(number); },
            [&number](const std::string& stored) {
                const auto value = ParseDecimalInteger(stored);
                // Zero means unset, so text that is no integer, is out of range or is below 1 ends
                // there: "250" gives 250, while "-5" and "abc" give 0.
                number = value && *value > 0 ? *value : 0;
            },
            kValueSuffix,
            true,
            [&number] { return number == 0; }};
}

// A mode kept as its word; an unset mode as no word.
template <typename Mode, std::size_t Count>
StoredField ModeField(std::string name, Mode& mode, std::string_view (*word)(Mode),
                      std::array<Mode, Count> choices) {
    // The word function and the choices are copied into the lambdas, since both are parameters
    // that end with this call; only the mode itself is held by reference.
    return {std::move(name),
            [&mode, word] { return std::string(word(mode)); },
            [&mode, word, choices](const std::string& stored) {
                // Reset first, so that text matching no choice leaves the mode unset and not at
                // its earlier value. The match is case-sensitive: "Read-Only" gives Unset.
                mode = Mode::Unset;
                for (const Mode choice : choices)
                    if (word(choice) == stored) mode = choice;
            },
            kTextSuffix,
            false,
            [&mode] { return mode == Mode::Unset; }};
}

}  // namespace

// An unset mode leaves the switch and yields an empty view. The views point at string literals, so
// they stay valid for the whole run.
std::string_view AccessModeWord(TAccessMode mode) {
    switch (mode) {
        case TAccessMode::ReadOnly:
            return "read-only";
        case TAccessMode::ReadWrite:
            return "read-write";
        case TAccessMode::Unset:
            break;
    }
    return {};
}

std::string_view ReplicaModeWord(TReplicaMode mode) {
    switch (mode) {
        case TReplicaMode::None:
            return "none";
        case TReplicaMode::ReadOnly:
            return "read-only";
        case TReplicaMode::ReadWrite:
            return "read-write";
        case TReplicaMode::Unset:
            break;
    }
    return {};
}

// Works in two passes: the first checks and gathers the capitals, the second walks kOrder and
// picks those seen, which sorts them and drops duplicates. "wdw" gathers "WDW" and returns "DW".
// Empty text is valid and returns an empty string, not nullopt.
std::optional<std::string> StatisticsLetters(std::string_view text) {
    constexpr std::string_view kOrder = "TDRW";
    std::string seen;
    for (const char c : text) {
        // The cast matters: toupper is undefined for a negative char, which a non-ASCII byte can
        // be.
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (kOrder.find(letter) == std::string_view::npos) return std::nullopt;
        seen += letter;
    }
    std::string letters;
    for (const char letter : kOrder)
        if (seen.find(letter) != std::string::npos) letters += letter;
    return letters;
}

// Both structs must outlive the returned fields and stay at the same address, because the fields
// refer to their members. The names are what saved settings are found by, so changing one orphans
// the values already stored under it.
std::vector<StoredField> SwitchFields(TBackupSwitches& backup, TRestoreSwitches& restore) {
    return {
        Checked("BackupIgnoreLimbo", backup.ignoreLimbo),
        Checked("BackupNonTransportable", backup.nonTransportable),
        Checked("BackupOldDescriptions", backup.oldDescriptions),
        Checked("BackupConvertExternalTables", backup.convertExternalTables),
        Checked("BackupNoCompression", backup.noCompression),
        Checked("BackupNoDatabaseTriggers", backup.noDatabaseTriggers),
        Checked("BackupCollectGarbage", backup.collectGarbage),
        Checked("BackupZip", backup.zip),
        Checked("BackupDirectIo", backup.directIo),
        Text("BackupSkipData", backup.skipData),
        Text("BackupIncludeData", backup.includeData),
        Statistics("BackupStatistics", backup.statistics),
        Number("BackupVerboseInterval", backup.verboseInterval),
        Text("BackupKeyHolder", backup.keyHolder),
        Text("BackupKeyName", backup.keyName),
        Text("BackupCryptPlugin", backup.cryptPlugin),
        Text("BackupRole", backup.role),
        Checked("RestoreDeactivateIndexes", restore.deactivateIndexes),
        Checked("RestoreNoShadow", restore.noShadow),
        Checked("RestoreNoValidity", restore.noValidity),
        Checked("RestoreOneAtATime", restore.oneAtATime),
        Checked("RestoreUseAllSpace", restore.useAllSpace),
        Checked("RestoreDirectIo", restore.directIo),
        Number("RestorePageBuffers", restore.pageBuffers),
        ModeField("RestoreAccessMode", restore.accessMode, AccessModeWord,
                  std::array{TAccessMode::ReadOnly, TAccessMode::ReadWrite}),
        ModeField("RestoreReplicaMode", restore.replicaMode, ReplicaModeWord,
                  std::array{TReplicaMode::None, TReplicaMode::ReadOnly, TReplicaMode::ReadWrite}),
        Text("RestoreFixFssData", restore.fixFssData),
        Text("RestoreFixFssMetadata", restore.fixFssMetadata),
        Text("RestoreSkipData", restore.skipData),
        Text("RestoreIncludeData", restore.includeData),
        Statistics("RestoreStatistics", restore.statistics),
        Number("RestoreVerboseInterval", restore.verboseInterval),
        Text("RestoreKeyHolder", restore.keyHolder),
        Text("RestoreKeyName", restore.keyName),
        Text("RestoreCryptPlugin", restore.cryptPlugin),
        Text("RestoreRole", restore.role),
    };
}

}  // namespace vendrill
