#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/service/run_switches.h"
#include "settings/form_storage.h"

namespace vendrill {

// The backup and restore switches as remembered values of their own beside
// the main window's fields, one value each, named "Backup" or "Restore", the
// switch's name and a suffix: "_Checked" ("True" or "False"), "_Text", or
// "_Value" (a REG_DWORD) for a number. A save leaves out a switch that holds
// its default and was never stored, so an absent value is the default and
// settings from before these switches read as they did. A value of a type
// its switch does not take, a number below 1, a statistics text with other
// letters than T, D, R and W, or a mode that is none of the mode's words
// reads as the default.
std::vector<StoredField> SwitchFields(TBackupSwitches& backup, TRestoreSwitches& restore);

// The words that name the modes in a value and on the command line:
// "read-only", "read-write", and for the replica mode also "none"; an unset
// mode has none.
std::string_view AccessModeWord(TAccessMode mode);
std::string_view ReplicaModeWord(TReplicaMode mode);

// The statistics letters in the server's order (T, D, R, W), each once, in
// capitals; nothing when the text holds anything else.
std::optional<std::string> StatisticsLetters(std::string_view text);

}  // namespace vendrill
