/*
 * Gets a database's password from the environment variable it names, or else from its password
 * file, and raises an Exception when neither gives one.
 */
#include "job_password.h"

#include <cstdlib>

#include "engine/service/password_file.h"
#include "errors/exceptions.h"
#include "file_safety.h"

namespace vendrill::jobs {

std::string ResolvePassword(const DatabaseJob& database) {
    if (database.passwordEnv) {
        const char* value = std::getenv(database.passwordEnv->c_str());
        // A variable that is set but empty passes this test, and its empty text is returned as the
        // password.
        if (!value)
            throw Exception("The password of database " + database.name +
                            " is to come from the environment variable " + *database.passwordEnv +
                            ", which is not set");
        return value;
    }
    if (!database.passwordFile)
        throw Exception("Database " + database.name + " has no password reference");
    if (auto tooOpen = PasswordFileTooOpen(*database.passwordFile)) throw Exception(*tooOpen);
    return ReadPasswordFile(*database.passwordFile);
}

}  // namespace vendrill::jobs
