/*
 * Runs a restore fed from a local backup file, then decides by the reader's checksum verdict
 * whether its result may stand. A restore error is held back until that verdict is in. When the
 * file does not match, DropDatabase attaches to the database's first file and tries to remove it,
 * and one message reports the mismatch, the server's words and how the removal went. A stop or a
 * silent server goes straight to the caller, with nothing removed.
 */
#include "local_backup/checked_restore.h"

#include <chrono>
#include <exception>
#include <thread>

#include "engine/service/library_text.h"
#include "engine/service/request_buffers.h"
#include "engine/service/run_stop.h"
#include "engine/service/server_error.h"
#include "engine/service/service.h"
#include "engine/service/sql_api.h"
#include "errors/exceptions.h"

namespace vendrill {
namespace {

// The server's restore may still hold its attachment a moment after its
// error has come.
constexpr auto kDropPatience = std::chrono::seconds(30);
// At this pace kDropPatience leaves room for about 150 further attempts at most.
constexpr auto kDropPause = std::chrono::milliseconds(200);
constexpr IscStatus kObjectInUse = 335544453;   // isc_obj_in_use
constexpr IscStatus kLockConflict = 335544345;  // isc_lock_conflict
constexpr IscStatus kIoError = 335544344;       // isc_io_error

std::string FirstFile(const std::string& location) {
    const TStrings lines = SplitTextLines(location);
    const std::vector<FileListEntry> files = FileListEntries(lines);
    return files.empty() ? location : std::string(files.front().name);
}

void AddDpbText(std::string& dpb, char item, const std::string& text) {
    const std::string value = ToLibraryText(text);
    dpb.push_back(item);
    // The length is a single byte, so the count and the append are cut alike: a value of 300 bytes
    // is written as count 255 and its first 255 bytes.
    dpb.push_back(static_cast<char>(value.size() > 255 ? 255 : value.size()));
    dpb.append(value, 0, 255);
}

struct TDropOutcome {
    bool dropped = false;
    // The server could not open the file: the restore never made it.
    bool absent = false;
    std::string refusal;  // the server's words, when neither
};

TDropOutcome DropDatabase(const TRestoredDatabase& database, const std::string& location) {
    const SqlApi* sql = LoadSqlApi(database.libraryName);
    if (!sql || !sql->drop_database)
        return {.refusal = "the client library has no entry points for it"};
    const ServicesApi& services = LoadClientLibrary(database.libraryName);
    std::string dpb(1, static_cast<char>(isc_dpb_version1));
    AddDpbText(dpb, isc_dpb_user_name, database.userName);
    AddDpbText(dpb, isc_dpb_password, database.password);
    const std::string name = ToLibraryText(location);
    const auto until = std::chrono::steady_clock::now() + kDropPatience;
    for (;;) {
        IscStatus status[20] = {};
        isc_db_handle handle = 0;
        sql->attach_database(status, static_cast<short>(name.size()), name.c_str(), &handle,
                             static_cast<short>(dpb.size()), dpb.data());
        if (!HasError(status)) {
            sql->drop_database(status, &handle);
            if (!HasError(status)) return {.dropped = true, .absent = false, .refusal = {}};
            IscStatus ignored[20] = {};
            // A failed drop may leave the attachment open, and that would itself keep the database
            // in use on the next try. The separate status array preserves the drop's error for the
            // test below.
            if (handle) sql->detach_database(ignored, &handle);
        } else if (status[1] == kIoError) {
            return {.dropped = false, .absent = true, .refusal = {}};
        }
        const bool inUse = status[1] == kObjectInUse || status[1] == kLockConflict;
        // Covers a failed attach and a failed drop alike. The deadline is looked at after the
        // attempt, so at least one is made.
        if (!inUse || std::chrono::steady_clock::now() >= until)
            return {.refusal = OneLineStatus(services, status)};
        std::this_thread::sleep_for(kDropPause);
    }
}

}  // namespace

void RunCheckedRestore(LocalBackupReader& reader, const TRestoredDatabase& database,
                       const std::function<void()>& restore) {
    reader.EndShortOnMismatch();
    std::exception_ptr failure;
    std::string serverText;
    try {
        restore();
    } catch (const ERunStopped&) {
        throw;
    } catch (const EServerSilent&) {
        throw;
    } catch (const Exception& e) {
        failure = std::current_exception();
        serverText = e.Message();
    }
    if (reader.DigestFile().empty()) {
        if (failure) std::rethrow_exception(failure);
        return;
    }
    // The server asked for the whole file: it has made its database.
    const bool allAsked = reader.Ended();
    // allAsked was taken before this reading, so what is read here does not count as asked for by
    // the server.
    if (!allAsked) {
        bool readAll = false;
        try {
            readAll = reader.ReadToEnd();
        } catch (const Exception&) {
        }
        // Without the rest of the file there is no verdict, so the server's own error goes out
        // unchanged.
        if (!readAll && failure) std::rethrow_exception(failure);
    }
    if (reader.Mismatch().empty()) {
        if (failure) std::rethrow_exception(failure);
        return;
    }
    std::string message = reader.Mismatch() + ".";
    if (failure) {
        std::string said = OneLineText(serverText);
        while (said.ends_with('.')) said.pop_back();
        message += " The server's restore said: " + said + ".";
    }
    const std::string location = FirstFile(database.location);
    // The server's words matter only when it had not asked for the whole file. A restore that
    // ended without an error leaves serverText empty, so the drop is tried then too.
    if (allAsked || serverText.find("already exists") == std::string::npos) {
        const TDropOutcome drop = DropDatabase(database, location);
        if (drop.dropped)
            message += " The database " + location + " that the restore made is removed.";
        else if (drop.absent)
            message += " The restore made no database at " + location + ".";
        else
            message += " The database " + location +
                       " that the restore made could not be removed (" + drop.refusal +
                       "): drop it on the server.";
    }
    // Thrown even when the restore itself ended without an error; an earlier failure survives only
    // as text in this message.
    throw Exception(message);
}

}  // namespace vendrill
