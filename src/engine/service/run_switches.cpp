/*
 * Counts how many switches of a backup or a restore differ from their defaults. Overloads reduce
 * each field to 0 or 1 and the sums name each field, so a new field needs its own term here.
 */
#include "engine/service/run_switches.h"

namespace vendrill {

namespace {
int Chosen(bool value) {
    return value ? 1 : 0;
}
// Any nonzero value counts as one switch, a negative one too: an interval of 5000 adds 1, not
// 5000.
int Chosen(int value) {
    return value != 0 ? 1 : 0;
}
int Chosen(const std::string& value) {
    return value.empty() ? 0 : 1;
}
// An enum class does not convert to int, so modes need their own helper.
template <typename Mode>
int ChosenMode(Mode value) {
    return value != Mode::Unset ? 1 : 0;
}
}  // namespace

int CountChosenSwitches(const TBackupSwitches& s) {
    return Chosen(s.ignoreLimbo) + Chosen(s.nonTransportable) + Chosen(s.oldDescriptions) +
           Chosen(s.convertExternalTables) + Chosen(s.noCompression) +
           Chosen(s.noDatabaseTriggers) + Chosen(s.collectGarbage) + Chosen(s.zip) +
           Chosen(s.directIo) + Chosen(s.skipData) + Chosen(s.includeData) + Chosen(s.statistics) +
           Chosen(s.verboseInterval) + Chosen(s.keyHolder) + Chosen(s.keyName) +
           Chosen(s.cryptPlugin) + Chosen(s.role);
}

int CountChosenSwitches(const TRestoreSwitches& s) {
    return Chosen(s.deactivateIndexes) + Chosen(s.noShadow) + Chosen(s.noValidity) +
           Chosen(s.oneAtATime) + Chosen(s.useAllSpace) + Chosen(s.directIo) +
           Chosen(s.pageBuffers) + ChosenMode(s.accessMode) + ChosenMode(s.replicaMode) +
           Chosen(s.fixFssData) + Chosen(s.fixFssMetadata) + Chosen(s.skipData) +
           Chosen(s.includeData) + Chosen(s.statistics) + Chosen(s.verboseInterval) +
           Chosen(s.keyHolder) + Chosen(s.keyName) + Chosen(s.cryptPlugin) + Chosen(s.role);
}

}  // namespace vendrill
