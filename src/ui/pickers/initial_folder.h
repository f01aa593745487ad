#pragma once

#include <string>
#include <string_view>

namespace vendrill {

// The folder a file picker opens in, derived from its field's text: the text
// up to and including its last "\" or ":", without a trailing "\" unless
// that follows a ":" or is all there is. Empty when the text has neither.
// Where paths start with a slash, a text that starts with one has "/" for a
// separator as well: /srv/backups/x.fbk gives /srv/backups.
std::string InitialFolder(std::string_view fieldText);

// The name the backup file picker offers: the database's file name with the
// backup extension in place of its own (victim.fdb gives victim.fbk), in the
// folder of the backup field's text when it has one, else in the database's
// folder. Empty when the database field names no file.
std::string ProposedBackupName(std::string_view databaseText, std::string_view backupText);

}  // namespace vendrill
