/*
 * Turns the text of a TOML job file into a Job, or into a sorted list of errors with their places.
 * ReadJob parses the text, reads the top-level keys, collects [defaults], and then lays the keys
 * of each [[database]] over a copy of them before ReadDatabaseKeys fills the DatabaseJob. Most
 * checks add to one shared error list and go on, so a single pass reports many mistakes. The
 * collected keys point into the parsed tree, which therefore has to live until the last database
 * is read.
 */
#include "job_file.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <tuple>

#include "job_keys.h"
#include "job_toml_guard.h"
#include "name_template.h"

namespace vendrill::jobs {
namespace {

constexpr const char* kTopKeys[] = {"parallel",       "log_folder", "log_name",
                                    "on_failure",     "on_success", "utc",
                                    "client_library", "defaults",   "database"};

// Letters, digits, dot, dash and underscore, not first a dot: the name goes
// into file names and environment variables' values.
bool IsDatabaseName(const std::string& name) {
    // The limit of 200 counts bytes. "sales.2" passes; ".sales" and "my sales" do not, nor does a
    // name with a letter beyond ASCII, since its UTF-8 bytes fall outside the ranges below.
    if (name.empty() || name.size() > 200 || name[0] == '.') return false;
    for (char c : name) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
        if (!plain) return false;
    }
    return true;
}

// The place of the key itself, for errors about the key; errors about a value use PlaceOf on its
// node.
SourcePlace KeyPlace(const toml::key& key) {
    return {static_cast<int>(key.source().begin.line), static_cast<int>(key.source().begin.column)};
}

// Reads a hook's command. Anything but a non-empty list of texts adds one error and gives back an
// empty command.
std::vector<std::string> ReadCommand(const toml::node& node, const std::string& key,
                                     std::vector<JobError>& errors) {
    std::vector<std::string> command;
    const toml::array* array = node.as_array();
    bool good = array && !array->empty();
    if (good)
        for (const toml::node& part : *array) {
            // command is still empty while the first part is read, so just the program's name must
            // not be empty: ["notify", ""] is accepted, ["", "x"] is refused.
            if (!part.is_string() || (command.empty() && part.value<std::string>()->empty())) {
                good = false;
                break;
            }
            command.push_back(*part.value<std::string>());
        }
    if (!good) {
        errors.push_back({PlaceOf(node), key + " needs a list of texts: the program and its "
                                               "arguments, run without a shell"});
        // Drops the parts read before the bad one, so that half a command is not returned.
        command.clear();
    }
    return command;
}

// Fills the settings of the job as a whole. A key that is absent or refused leaves its field
// without a value or at the default from Job, except log_name, which is stored even when refused;
// the error then keeps ReadJob from returning the job.
void ReadTopLevel(const toml::table& root, Job& job, std::vector<JobError>& errors) {
    for (const auto& [key, node] : root) {
        bool known = false;
        for (const char* name : kTopKeys) known = known || key.str() == name;
        if (!known)
            errors.push_back({KeyPlace(key), "unknown key " + std::string(key.str()) +
                                                 " at the top of the job (a database's settings "
                                                 "go in [defaults] or [[database]])"});
    }
    if (const toml::node* node = root.get("parallel")) {
        // value_exact: a float is not converted.
        const auto value = node->value_exact<std::int64_t>();
        // The range is checked on the 64-bit value, before the cast to int could cut it off.
        if (!value || *value < 1 || *value > 64)
            errors.push_back({PlaceOf(*node), "parallel needs a number of databases from 1 to 64"});
        else
            job.parallel = static_cast<int>(*value);
    }
    // Gives no value both for an absent key and for a wrong one; the wrong one also adds an error.
    // An empty text counts as wrong.
    auto text = [&](const char* key) -> std::optional<std::string> {
        const toml::node* node = root.get(key);
        if (!node) return std::nullopt;
        if (!node->is_string() || node->value<std::string>()->empty()) {
            errors.push_back({PlaceOf(*node), std::string(key) + " needs a text in quotes"});
            return std::nullopt;
        }
        return *node->value<std::string>();
    };
    job.logFolder = text("log_folder");
    job.clientLibrary = text("client_library");
    if (auto logName = text("log_name")) {
        // A name gets one error at most: the search for slashes runs only when the template itself
        // is in order.
        if (auto error = TemplateError(*logName))
            errors.push_back({PlaceOf(*root.get("log_name")), "log_name: " + *error});
        else if (logName->find_first_of("/\\") != std::string::npos)
            errors.push_back({PlaceOf(*root.get("log_name")),
                              "log_name is a name in log_folder, without / or \\"});
        job.logName = *logName;
    }
    if (const toml::node* node = root.get("utc")) {
        if (!node->is_boolean())
            errors.push_back({PlaceOf(*node), "utc needs true or false"});
        else
            job.utc = *node->value<bool>();
    }
    if (const toml::node* node = root.get("on_failure"))
        job.onFailure = ReadCommand(*node, "on_failure", errors);
    if (const toml::node* node = root.get("on_success"))
        job.onSuccess = ReadCommand(*node, "on_success", errors);
}

}  // namespace

std::string ErrorText(const std::string& path, const JobError& error) {
    return path + ":" + std::to_string(error.place.line) + ":" +
           std::to_string(error.place.column) + ": " + error.message;
}

JobRead ReadJob(std::string_view text, const std::string& path) {
    JobRead read;
    auto parse = [&](std::string_view toml, toml::table& into) {
        try {
            // A syntax error is thrown by the parser and becomes one JobError here; the false
            // result makes ReadJob return at once.
            into = toml::parse(toml, path);
            return true;
        } catch (const toml::parse_error& e) {
            read.errors.push_back({{static_cast<int>(e.source().begin.line),
                                    static_cast<int>(e.source().begin.column)},
                                   std::string(e.description())});
            return false;
        }
    };
    // The parser first reads the text with each character beyond ASCII
    // standing in as one ASCII letter: once that passes, the text is TOML
    // but for those characters, which the guard has found in strings and
    // comments only, where the parser takes them.
    toml::table root;
    if (auto error = TextTomlCannotTake(text)) {
        read.errors.push_back(*error);
        return read;
    }
    if (!parse(AsciiStandIn(text), root) || !parse(text, root)) return read;
    std::vector<JobError>& errors = read.errors;
    Job job;
    ReadTopLevel(root, job, errors);

    // Stays empty when [defaults] is absent or not a table; the databases are then still read, to
    // find their errors too.
    KeyValues defaults;
    if (const toml::node* node = root.get("defaults")) {
        if (const toml::table* table = node->as_table())
            CollectDatabaseKeys(*table, true, defaults, errors);
        else
            errors.push_back({PlaceOf(*node), "defaults needs to be a table: [defaults]"});
    }
    // With no database key there is no node to point at, so that error is placed at 1:1.
    const toml::node* list = root.get("database");
    const toml::array* tables = list ? list->as_array() : nullptr;
    if (list && (!tables || !tables->is_array_of_tables()))
        errors.push_back({PlaceOf(*list), "database needs to be tables: [[database]]"});
    else if (!tables || tables->empty())
        errors.push_back({{1, 1}, "the job names no database: add a [[database]] table"});
    std::set<std::string> names;
    // Folder and template joined by a line break, which keeps folder "a" with template "bc" apart
    // from folder "ab" with template "c". Templates that contain {name} are not entered, as the
    // databases' names are already kept distinct.
    std::set<std::string> localTargets;
    if (tables && tables->is_array_of_tables())
        for (const toml::node& node : *tables) {
            const toml::table& table = *node.as_table();
            DatabaseJob database;
            database.place = PlaceOf(table);
            // A fresh copy for each database: its own keys then replace the inherited ones without
            // touching what the next database inherits.
            KeyValues keys = defaults;
            CollectDatabaseKeys(table, false, keys, errors);
            const toml::node* name = table.get("name");
            const toml::node* location = table.get("location");
            // A refused name leaves database.name empty, and reading goes on; later messages then
            // say "this database".
            if (!name || !name->is_string() || !IsDatabaseName(*name->value<std::string>())) {
                errors.push_back({name ? PlaceOf(*name) : database.place,
                                  "each [[database]] needs a name of letters, digits, dots, "
                                  "dashes and underscores (it goes into file names)"});
            } else {
                database.name = *name->value<std::string>();
                // insert reports false in second when the name is already in the set.
                if (!names.insert(database.name).second)
                    errors.push_back({PlaceOf(*name), "a second database named " + database.name});
            }
            if (!location || !location->is_string() || location->value<std::string>()->empty())
                errors.push_back({location ? PlaceOf(*location) : database.place,
                                  "each [[database]] needs its location, as server:path"});
            else
                database.location = *location->value<std::string>();
            // Both were read above, as they belong to the table itself; ReadDatabaseKeys gets what
            // is left.
            keys.erase("name");
            keys.erase("location");
            ReadDatabaseKeys(keys, database, errors);
            // Two databases may not write the same files.
            if (database.keptHere && !database.localFolder.empty() &&
                !TemplateHasPart(database.nameTemplate, "{name}") &&
                !localTargets.insert(database.localFolder + "\n" + database.nameTemplate).second)
                errors.push_back(
                    {database.place, "database " + database.name +
                                         " writes the same file names as another one in " +
                                         database.localFolder + ": put {name} in file_name"});
            // Added even when it has errors, which is harmless because a job with errors is not
            // returned.
            job.databases.push_back(std::move(database));
        }
    // Each error once (a key of [defaults] is read for every database), in
    // the order of the file.
    std::stable_sort(errors.begin(), errors.end(), [](const JobError& a, const JobError& b) {
        // Compares the line first, then the column. The sort has to come before unique, which
        // drops an error only when it equals its direct neighbour; being stable, it keeps errors
        // at one place in the order they were found.
        return std::tie(a.place.line, a.place.column) < std::tie(b.place.line, b.place.column);
    });
    errors.erase(std::unique(errors.begin(), errors.end(),
                             [](const JobError& a, const JobError& b) {
                                 return a.place.line == b.place.line &&
                                        a.place.column == b.place.column && a.message == b.message;
                             }),
                 errors.end());
    // The one place where the job is handed over: a caller that finds no job has at least one
    // error to show.
    if (errors.empty()) read.job = std::move(job);
    return read;
}

}  // namespace vendrill::jobs
