#pragma once

// The keys of a [[database]] table and of [defaults], for the job file's reader.
#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "job_file.h"

namespace vendrill::jobs {

SourcePlace PlaceOf(const toml::node& node);

struct PlacedNode {
    const toml::node* node = nullptr;
    bool fromDefaults = false;
};
using KeyValues = std::map<std::string, PlacedNode>;

// Adds the keys of a database table, or of [defaults], to `into`, replacing
// what is there; an unknown key, or one of the wrong table, is an error.
void CollectDatabaseKeys(const toml::table& table, bool defaults, KeyValues& into,
                         std::vector<JobError>& errors);

// The database's settings from its keys and those it inherits.
void ReadDatabaseKeys(const KeyValues& keys, DatabaseJob& database, std::vector<JobError>& errors);

}  // namespace vendrill::jobs
