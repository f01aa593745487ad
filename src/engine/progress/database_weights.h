#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vendrill {

// What a short query of the system tables tells of a database's sizes before
// a backup: its page size and the pages its files hold, and per table the
// pointer pages (each lists the data pages of the table), the columns and the
// declared length of a record.
struct DatabaseWeights {
    struct Table {
        std::string name;
        bool view = false;
        std::int64_t pointerPages = 0;
        std::int64_t columns = 0;
        std::int64_t recordLength = 0;
    };
    std::int64_t pageSize = 0;
    std::vector<Table> tables;
    std::int64_t allocatedPages = 0;  // 0: not known
};

// Reads the weights through the client library; nothing when the database
// cannot be reached or read (the run then goes without a percentage).
std::optional<DatabaseWeights> ReadDatabaseWeights(const std::string& libraryName,
                                                   const std::string& location,
                                                   const std::string& userName,
                                                   const std::string& password);

}  // namespace vendrill
