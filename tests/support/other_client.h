/*
 * Holds a second attachment to a database while a test acts on it, and tells whether the server
 * still answers there. The constructor packs the credentials into a parameter buffer and attaches;
 * Alive and the destructor then use the handle it got.
 */
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "engine/service/services_api.h"
#include "engine/service/sql_api.h"
#include "test_server.h"

namespace vendrill::test {

// Another client's attachment to the database, held for the whole test,
// through the client library of the given name (under Wine, the bridge).
class OtherClient {
  public:
    OtherClient(const std::string& location, const TestServer& server,
                const char* libraryName = DefaultClientLibraryName())
        : sql_(*LoadSqlApi(libraryName)) {
        std::string dpb(1, static_cast<char>(isc_dpb_version1));
        for (auto [code, value] : {std::pair{isc_dpb_user_name, server.user},
                                   std::pair{isc_dpb_password, server.password}}) {
            // Each item is a code, a one-byte length and the value, so a value may have at most
            // 255 bytes: "SYSDBA" becomes the code, 6 and six letters.
            dpb += static_cast<char>(code);
            dpb += static_cast<char>(value.size());
            dpb += value;
        }
        ISC_STATUS status[20] = {};
        sql_.attach_database(status, static_cast<short>(location.size()), location.c_str(),
                             &handle_, static_cast<short>(dpb.size()), dpb.data());
        // A failed attach fails the test but does not throw; the handle stays 0 and the destructor
        // skips the detach.
        EXPECT_NE(handle_, 0u) << "the other client could not attach";
    }
    ~OtherClient() {
        ISC_STATUS status[20] = {};
        if (handle_) sql_.detach_database(status, &handle_);
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    // The attachment still answers.
    bool Alive() {
        const char item = isc_info_page_size;
        char reply[32] = {};
        ISC_STATUS status[20] = {};
        sql_.database_info(status, &handle_, 1, &item, sizeof reply, reply);
        // A leading 1 with a nonzero code after it is an error. An answered query repeats the item
        // as its first byte.
        return !(status[0] == 1 && status[1] != 0) && reply[0] == isc_info_page_size;
    }

  private:
    const SqlApi& sql_;
    isc_db_handle handle_ = 0;
};

}  // namespace vendrill::test
