/*
 * Knows the keys of a database table and turns them into the fields of a DatabaseJob. It works in
 * two steps: CollectDatabaseKeys checks the names and gathers the nodes, first from [defaults] and
 * then from the database's own table, and ReadDatabaseKeys checks the merged values and stores
 * them. Each collected node remembers whether it was inherited, which settles conflicts between
 * keys that exclude each other. Errors go to the caller's list and reading continues, so the
 * fields count only when that list stays empty.
 */
#include "job_keys.h"

#include <cctype>
#include <cstdint>
#include <limits>

#include "name_template.h"

namespace vendrill::jobs {
namespace {

enum class Kind { Text, Count, Flag };

// A row sets at most one of the two member pointers, and the loop at the end of ReadDatabaseKeys
// stores its value through it. A row with neither still makes the name known, but needs code of
// its own that reads it.
struct Key {
    const char* name;
    Kind kind;
    // Where the value goes, for the switches of the backup; the rest are
    // read one by one.
    bool TBackupSwitches::*flag = nullptr;
    std::string TBackupSwitches::*text = nullptr;
};

// Every key of a database table, by vendrill-cli backup's option names with
// underscores for dashes; [defaults] takes each but name and location.
const Key kKeys[] = {
    {"name", Kind::Text},
    {"location", Kind::Text},
    {"user", Kind::Text},
    {"password_env", Kind::Text},
    {"password_file", Kind::Text},
    {"local_folder", Kind::Text},
    {"backup_file", Kind::Text},
    {"file_name", Kind::Text},
    {"keep_last", Kind::Count},
    {"keep_days", Kind::Count},
    {"verify", Kind::Flag},
    {"verify_into", Kind::Text},
    {"metadata_only", Kind::Flag},
    {"ignore_checksums", Kind::Flag},
    {"line_by_line", Kind::Flag},
    {"silence_limit", Kind::Count},
    {"parallel_workers", Kind::Count},
    {"verbose_interval", Kind::Count},
    {"statistics", Kind::Text},
    {"role", Kind::Text, nullptr, &TBackupSwitches::role},
    {"skip_data", Kind::Text, nullptr, &TBackupSwitches::skipData},
    {"include_data", Kind::Text, nullptr, &TBackupSwitches::includeData},
    {"keyholder", Kind::Text, nullptr, &TBackupSwitches::keyHolder},
    {"key_name", Kind::Text, nullptr, &TBackupSwitches::keyName},
    {"crypt", Kind::Text, nullptr, &TBackupSwitches::cryptPlugin},
    {"ignore_limbo", Kind::Flag, &TBackupSwitches::ignoreLimbo},
    {"collect_garbage", Kind::Flag, &TBackupSwitches::collectGarbage},
    {"no_database_triggers", Kind::Flag, &TBackupSwitches::noDatabaseTriggers},
    {"old_descriptions", Kind::Flag, &TBackupSwitches::oldDescriptions},
    {"convert_external_tables", Kind::Flag, &TBackupSwitches::convertExternalTables},
    {"non_transportable", Kind::Flag, &TBackupSwitches::nonTransportable},
    {"no_compression", Kind::Flag, &TBackupSwitches::noCompression},
    {"zip", Kind::Flag, &TBackupSwitches::zip},
    {"direct_io", Kind::Flag, &TBackupSwitches::directIo},
};

// A null result is how CollectDatabaseKeys tells an unknown key.
const Key* FindKey(std::string_view name) {
    for (const Key& key : kKeys)
        if (name == key.name) return &key;
    return nullptr;
}

// Reads single values from the merged keys and checks their type. An absent key gives no value and
// no error; a wrong one gives no value and an error at its node. Callers therefore assign only
// when there is a value, and the default in DatabaseJob stays otherwise. It holds references to
// the keys and the errors, so both must outlive it.
class Reader {
  public:
    Reader(const KeyValues& keys, std::vector<JobError>& errors) : keys_(keys), errors_(errors) {}

    // The pointer leads into the collected keys and is null when neither table has the key.
    const PlacedNode* Find(const std::string& name) const {
        const auto it = keys_.find(name);
        return it == keys_.end() ? nullptr : &it->second;
    }
    void Fail(const toml::node& node, std::string message) {
        errors_.push_back({PlaceOf(node), std::move(message)});
    }
    std::optional<std::string> Text(const std::string& name, bool mayBeEmpty = false) {
        const PlacedNode* found = Find(name);
        if (!found) return std::nullopt;
        // value_exact again: a number or a date is refused rather than turned into text.
        const auto value = found->node->value_exact<std::string>();
        if (!value) {
            Fail(*found->node, name + " needs a text in quotes");
            return std::nullopt;
        }
        if (!mayBeEmpty && value->empty()) {
            Fail(*found->node, name + " needs a value that is not empty");
            return std::nullopt;
        }
        return value;
    }
    std::optional<bool> Flag(const std::string& name) {
        const PlacedNode* found = Find(name);
        if (!found) return std::nullopt;
        if (!found->node->is_boolean()) {
            Fail(*found->node, name + " needs true or false");
            return std::nullopt;
        }
        return found->node->value<bool>();
    }
    // Takes whole numbers from least to most, both included. The range argument is the end of the
    // message, after "needs". As the result is cast to int, most must fit into one.
    std::optional<int> Count(const std::string& name, long long least, long long most,
                             const std::string& range) {
        const PlacedNode* found = Find(name);
        if (!found) return std::nullopt;
        // value_exact: a float is not converted.
        const auto value = found->node->value_exact<std::int64_t>();
        if (!value || *value < least || *value > most) {
            Fail(*found->node, name + " needs " + range);
            return std::nullopt;
        }
        return static_cast<int>(*value);
    }

  private:
    const KeyValues& keys_;
    std::vector<JobError>& errors_;
};

// For messages about a database whose name may have been refused and left empty.
std::string DatabaseNoun(const DatabaseJob& database) {
    return database.name.empty() ? std::string("this database") : "database " + database.name;
}

// Accepts T, D, R and W in either case and any order, each once: "tD" passes, "TT" and "TX" do
// not, nor does an empty text.
bool IsStatistics(const std::string& text) {
    std::string seen;
    for (char c : text) {
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // seen holds capitals, so "Tt" counts as a repeat as well.
        if (std::string_view("TDRW").find(upper) == std::string_view::npos ||
            seen.find(upper) != std::string::npos)
            return false;
        seen += upper;
    }
    return !seen.empty();
}

std::string Upper(std::string text) {
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which a plain char can hold.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Where the backup goes, its file name template and its rotation.
void ReadTarget(Reader& read, DatabaseJob& database, std::vector<JobError>& errors) {
    // From here on, folder and server say which kind of target is in force; one of them may be set
    // to null below although its key exists.
    const PlacedNode* folder = read.Find("local_folder");
    const PlacedNode* server = read.Find("backup_file");
    if (folder && server && folder->fromDefaults != server->fromDefaults) {
        // One is inherited and the other is the database's own, which wins: with local_folder in
        // [defaults] and backup_file in the database's table, the backup goes to the server.
        if (folder->fromDefaults)
            folder = nullptr;
        else
            server = nullptr;
    }
    // Both are left only when they come from the same table, so neither can take precedence.
    if (folder && server) {
        read.Fail(*server->node,
                  "local_folder (a backup kept here) and backup_file (a backup "
                  "on the server) exclude each other");
        // Without a single target there is no telling which template and rotation rules apply, so
        // the rest is not read.
        return;
    }
    if (!folder && !server) {
        errors.push_back({database.place, DatabaseNoun(database) +
                                              " has nowhere to go: give local_folder (kept here) "
                                              "or backup_file (on the server)"});
        return;
    }
    // Exactly one of the two is set at this point.
    database.keptHere = folder != nullptr;
    // For a backup on the server, backup_file is both the target and the template, so file_name is
    // not read for it.
    const std::string templateKey = database.keptHere ? "file_name" : "backup_file";
    const PlacedNode* templateNode = read.Find(templateKey);
    if (database.keptHere) {
        if (auto text = read.Text("local_folder")) database.localFolder = *text;
        // Set first, so that it stays in place when file_name is absent or refused as empty.
        database.nameTemplate = std::string(kDefaultNameTemplate);
    }
    if (templateNode) {
        if (auto text = read.Text(templateKey)) {
            // A slash would lead out of local_folder or into a folder below it. On the server
            // backup_file may contain slashes, as it is the whole path there.
            if (database.keptHere && text->find_first_of("/\\") != std::string::npos)
                read.Fail(*templateNode->node,
                          "file_name is a name in local_folder, without / or \\");
            database.nameTemplate = *text;
        }
    }

    const std::string anyDays = "a whole number of days from 0 (no such rule)";
    // 0 is a valid value and turns a rule off: keep_last = 0 in a database's table overrides
    // keep_last = 7 from [defaults].
    if (auto last = read.Count("keep_last", 0, 100000, "a whole number from 0 (no such rule)"))
        database.rotation.keepLast = *last;
    if (auto days = read.Count("keep_days", 0, 100000, anyDays)) database.rotation.keepDays = *days;
    if (database.rotation.Any() && !database.keptHere) {
        // Names one rule even when both are in force: 7 and 30 report keep_last, 0 and 30 report
        // keep_days.
        const char* rule = database.rotation.keepLast > 0 ? "keep_last" : "keep_days";
        const PlacedNode* ruleNode = read.Find(rule);
        // Placed at backup_file, because the rule itself may stand in [defaults] and suit the
        // other databases; the message then gives the rule's line there.
        errors.push_back(
            {PlaceOf(*server->node),
             std::string(rule) +
                 (ruleNode->fromDefaults ? " (from [defaults], line " +
                                               std::to_string(PlaceOf(*ruleNode->node).line) + ")"
                                         : std::string()) +
                 " is a rotation rule, but database " + database.name +
                 " is backed up on the server, whose files the Services API can neither list "
                 "nor delete: keep the backup here (local_folder), or set " +
                 rule + " = 0 in its table"});
    }
    if (database.rotation.Any() && database.keptHere &&
        !TemplateHasPart(database.nameTemplate, "{date}")) {
        // Points at the template in the file, or at the database's table when no template key is
        // present.
        errors.push_back({templateNode ? PlaceOf(*templateNode->node) : database.place,
                          "rotation tells the backups' ages by {date} in their names: the file "
                          "name template " +
                              database.nameTemplate + " has none"});
    }
}

}  // namespace

SourcePlace PlaceOf(const toml::node& node) {
    const toml::source_region& region = node.source();
    return {static_cast<int>(region.begin.line), static_cast<int>(region.begin.column)};
}

// Adds the table's known keys to into. A key that is already there is replaced, so [defaults] has
// to be collected before the database's own table. The entries point to nodes of the table and do
// not copy them, so the table must outlive into.
void CollectDatabaseKeys(const toml::table& table, bool defaults, KeyValues& into,
                         std::vector<JobError>& errors) {
    for (const auto& [key, node] : table) {
        // The name to look up may change below; messages keep using key.str(), the spelling in the
        // file.
        std::string name(key.str());
        const SourcePlace place{static_cast<int>(key.source().begin.line),
                                static_cast<int>(key.source().begin.column)};
        // Caught before the lookup, so that the message can name the two keys to use instead of
        // calling it unknown.
        if (name == "password") {
            errors.push_back({place,
                              "a password is never written in the job file: name an environment "
                              "variable (password_env) or a file (password_file) that holds it"});
            continue;
        }
        // In [defaults], name is the file name template that every database takes.
        if (defaults && name == "name") name = "file_name";
        // Comes after the renaming, so name in [defaults] is looked up as file_name.
        if (!FindKey(name)) {
            errors.push_back({place, "unknown key " + std::string(key.str()) +
                                         (defaults ? " in [defaults]" : " in [[database]]")});
            continue;
        }
        if (defaults && name == "location") {
            errors.push_back({place, "location belongs to each [[database]], not to [defaults]"});
            continue;
        }
        // With both present, each of the two entries arrives here as file_name and neither is
        // stored; the error is added for one of them, so it appears once.
        if (defaults && name == "file_name" && table.contains("name") &&
            table.contains("file_name")) {
            if (key.str() == "file_name")
                errors.push_back({place,
                                  "[defaults] gives the file name template twice: as "
                                  "name and as file_name"});
            continue;
        }
        // A value that is not a text is passed over here and refused later by Reader::Text. A
        // faulty template is still stored, and its error keeps the job from being returned.
        if ((name == "file_name" || name == "backup_file") && node.is_string())
            if (auto error = TemplateError(*node.value<std::string>()))
                errors.push_back({PlaceOf(node), std::string(key.str()) + ": " + *error});
        // Replaces an inherited entry together with its mark, so fromDefaults tells which table
        // the value in force came from.
        into[name] = PlacedNode{&node, defaults};
    }
}

// Expects the merged keys, and a database whose place and name are already set, since the messages
// use them.
void ReadDatabaseKeys(const KeyValues& keys, DatabaseJob& database, std::vector<JobError>& errors) {
    Reader read(keys, errors);
    // The largest value that still fits the int fields.
    constexpr long long kMost = std::numeric_limits<std::int32_t>::max();
    if (auto user = read.Text("user")) database.user = *user;
    // Both references are read before the choice between them, so a wrong value is reported even
    // when the other key wins.
    database.passwordEnv = read.Text("password_env");
    database.passwordFile = read.Text("password_file");
    const PlacedNode* env = read.Find("password_env");
    const PlacedNode* file = read.Find("password_file");
    // The database's own choice wins over the one it inherits.
    if (env && file && env->fromDefaults != file->fromDefaults) {
        (env->fromDefaults ? database.passwordEnv : database.passwordFile).reset();
    } else if (env && file) {
        // Both keys stand in the same table here; an inherited one has already given way above.
        read.Fail(*file->node, "password_env and password_file exclude each other");
    } else if (!env && !file) {
        // There is no node to blame, so the error points at the database's table.
        errors.push_back({database.place, DatabaseNoun(database) +
                                              " has no password: give password_env or "
                                              "password_file, here or in [defaults]"});
    }

    ReadTarget(read, database, errors);

    if (auto flag = read.Flag("verify")) database.verify = *flag;
    if (auto folder = read.Text("verify_into")) database.verifyInto = *folder;
    if (auto flag = read.Flag("metadata_only")) database.metadataOnly = *flag;
    if (auto flag = read.Flag("ignore_checksums")) database.ignoreChecksums = *flag;
    if (auto flag = read.Flag("line_by_line")) database.lineByLine = *flag;
    // The node is fetched as well, because the second check below reports at the same place.
    if (const PlacedNode* found = read.Find("silence_limit")) {
        if (auto seconds = read.Count("silence_limit", 0, kMost, "a number of seconds")) {
            // 0 and 10 pass, 5 does not. The value is stored only when it passes, so the field
            // otherwise stays without one.
            if (*seconds != 0 && *seconds < 10)
                read.Fail(*found->node,
                          "silence_limit must be 0 (no limit) or at least 10 "
                          "seconds: a busy server can take seconds to answer");
            else
                database.silenceLimit = *seconds;
        }
    }
    // Assigned even without a value: the field is optional, and an absent key leaves it empty.
    database.parallelWorkers = read.Count("parallel_workers", 1, 64, "a number from 1 to 64");
    if (auto records = read.Count("verbose_interval", 100, kMost,
                                  "a number of records from 100 to " + std::to_string(kMost)))
        database.switches.verboseInterval = *records;
    if (const PlacedNode* found = read.Find("statistics")) {
        if (auto text = read.Text("statistics")) {
            // Checked in either case but stored in capitals: "tdr" becomes "TDR".
            if (IsStatistics(*text))
                database.switches.statistics = Upper(*text);
            else
                read.Fail(*found->node,
                          "statistics needs one or more of the letters T, D, R and "
                          "W (time, delta, reads, writes), each once");
        }
    }
    // Stores the plain switches through the member pointers of their rows; rows without one are
    // passed over. A new switch that needs no check beyond its type takes just a row in kKeys.
    for (const Key& key : kKeys) {
        if (key.flag) {
            if (auto flag = read.Flag(key.name)) database.switches.*key.flag = *flag;
        } else if (key.text) {
            if (auto text = read.Text(key.name)) database.switches.*key.text = *text;
        }
    }
}

}  // namespace vendrill::jobs
