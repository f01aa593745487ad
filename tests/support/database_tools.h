#pragma once

#include <map>
#include <string>

namespace vendrill::test {

// Runs an SQL script through isql-fb against a location, with the given
// credentials; returns its output, throws when it fails.
std::string RunIsql(const std::string& location, const std::string& user,
                    const std::string& password, const std::string& script);

// Creates a small database with tables, rows, a view, a procedure and an
// index, so a backup has something of each kind to carry.
void CreateSampleDatabase(const std::string& location, const std::string& user,
                          const std::string& password);

// Creates a database with one table of the given name and row count.
void CreateRowsDatabase(const std::string& location, const std::string& user,
                        const std::string& password, const std::string& table, long rows);

// Creates a database with one table of `rows` rows of about 60 bytes, whose
// backup lasts a few seconds for a few million rows.
void CreateBigDatabase(const std::string& location, const std::string& user,
                       const std::string& password, long rows);

// The attachments to a database that a service made for a client: those with
// no client process (every client names its own, isql and the tests too).
long ServiceAttachments(const std::string& location, const std::string& user,
                        const std::string& password);

// The row count of every user table.
std::map<std::string, long> TableRowCounts(const std::string& location, const std::string& user,
                                           const std::string& password);

// The database's extracted metadata, without the lines that name the file.
std::string ExtractedMetadata(const std::string& location, const std::string& user,
                              const std::string& password);

// The major version of the Firebird server at a host ("localhost/PORT"), as
// its Services Manager reports it: 3 for "LI-V3.0.11...".
int ServerMajorVersion(const std::string& host, const std::string& user,
                       const std::string& password);

}  // namespace vendrill::test
