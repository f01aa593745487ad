// The attach and start buffer builders against a model of the layouts: the
// attach buffer parsed back gives the credentials; each start request is the
// byte string built here item by item from the same settings.
#include "engine/service/request_buffers.h"
#include "engine/service/service.h"
#include "errors/exceptions.h"
#include "fuzz_support.h"

namespace {

using namespace vendrill;

// The using-declaration makes the builder callable from outside the class, so a request can be
// built and compared without starting a service. OpenRestore does the same for the restore.
struct OpenBackup : TpFIBBackupService {
    OpenBackup() : TpFIBBackupService("", "") {}
    using TpFIBBackupService::BuildStartRequest;
};
struct OpenRestore : TpFIBRestoreService {
    OpenRestore() : TpFIBRestoreService("", "") {}
    using TpFIBRestoreService::BuildStartRequest;
};

std::string Int32(std::int32_t value) {
    // Unsigned, so that the shifts of a negative value bring in no sign bits. The low byte comes
    // first: 8192 (0x2000) gives the bytes 00 20 00 00.
    const auto v = static_cast<std::uint32_t>(value);
    return {char(v & 0xFF), char((v >> 8) & 0xFF), char((v >> 16) & 0xFF), char(v >> 24)};
}

// A text item, or nothing for an empty text; false when too long.
bool Text(std::string& out, char code, std::string_view text) {
    if (text.empty()) return true;
    // The length has to fit in two bytes, low byte first: 300 (0x012C) is written as 2C 01. A
    // refused text leaves out unchanged.
    if (text.size() > 65535) return false;
    out += code;
    out += char(text.size() & 0xFF);
    out += char(text.size() >> 8);
    out += text;
    return true;
}

bool Blank(std::string_view line) {
    // Read as unsigned, so bytes from 0x80 up count as text; as negative chars they would pass for
    // blanks. An empty line is blank too.
    for (unsigned char c : line)
        if (c > ' ') return false;
    return true;
}

// The items of a file list; the error text the builder must raise, if any.
std::string FileList(std::string& out, char nameCode, char lengthCode, const TStrings& lines) {
    for (const std::string& line : lines) {
        if (Blank(line)) continue;
        // The first '=' ends the name, and all after it must be a number: "a.fbk=2048" gives a
        // name item for "a.fbk", then the length code and 2048 in four bytes. A line "=5" gives
        // only the length item, because Text writes nothing for an empty name.
        const auto eq = line.find('=');
        if (eq == std::string::npos) {
            if (!Text(out, nameCode, line)) return "too long";
            continue;
        }
        // The number is checked before the name's length, so a line with both faults must raise
        // the integer error. The order decides which message Compare expects.
        const auto number = ReadInteger(line.substr(eq + 1));
        if (!number) return "'" + line.substr(eq + 1) + "' is not a valid integer value";
        if (!Text(out, nameCode, line.substr(0, eq))) return "too long";
        out += lengthCode;
        out += Int32(*number);
    }
    return {};
}

void CheckAttachBuffer(const std::string& user, const std::string& password) {
    // Each credential has a one-byte length here, hence the limit of 255. Unlike the items Text
    // writes, an empty credential still gets its code and a zero length.
    const bool fits = user.size() <= 255 && password.size() <= 255;
    try {
        const std::string buffer = BuildAttachBuffer({"user_name=" + user, "password=" + password});
        FUZZ_CHECK(fits);
        std::string expected{2, 2, 28, static_cast<char>(user.size())};
        expected += user;
        expected += char(29);
        expected += static_cast<char>(password.size());
        expected += password;
        FUZZ_CHECK(buffer == expected);
    } catch (const Exception& e) {
        FUZZ_CHECK(!fits);
        // Only the ending is compared, so either credential may be the one the message names.
        FUZZ_CHECK(e.Message().ends_with(" is longer than 255 bytes"));
    }
}

// Compares a build with the model: the same bytes, or the same error.
template <typename Build>
void Compare(Build build, const std::string& expected, const std::string& expectedError) {
    try {
        const std::string request = build();
        FUZZ_CHECK(expectedError.empty());
        FUZZ_CHECK(request == expected);
    } catch (const Exception& e) {
        FUZZ_CHECK(!expectedError.empty());
        // "too long" stands for any message with this ending; other expected errors must match
        // word for word.
        if (expectedError == "too long")
            FUZZ_CHECK(e.Message().ends_with(" is longer than 65535 bytes"));
        else
            FUZZ_CHECK(e.Message() == expectedError);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::uint8_t flags = data[0];
    std::vector<std::string> pieces = fuzz::Pieces(fuzz::AsText(data + 1, size - 1));
    // Missing texts become empty and surplus ones are dropped, so the indexes 0 to 4 below are
    // valid for any input. It must come before the references into the vector are taken.
    pieces.resize(5);
    const std::string &user = pieces[0], &password = pieces[1], &database = pieces[2];
    CheckAttachBuffer(user, password);

    OpenBackup backup;
    backup.DatabaseName = database;
    backup.BackupFile = SplitTextLines(pieces[3]);
    backup.Options =
        NoGarbageCollection | (flags & 1 ? IgnoreChecksums : 0) | (flags & 2 ? MetadataOnly : 0);
    backup.Verbose = (flags & 4) != 0;
    // Bit 3 turns the factor on and the high four bits give it: flags 0x38 gives 3, while 0x08
    // gives 0, for which the model expects no item.
    backup.BlockingFactor = flags & 8 ? flags >> 4 : 0;
    std::string expected{1};
    std::string error;
    // The first fault found is the one expected: the missing database, then its length, then the
    // file list. Once an error is set, the bytes in expected no longer matter.
    if (database.empty()) error = "Start Parameters missing or incorrect";
    if (error.empty() && !Text(expected, 106, database)) error = "too long";
    if (error.empty()) {
        expected += char(108) + Int32(static_cast<std::int32_t>(backup.Options));
        if (backup.Verbose) expected += char(107);
        error = FileList(expected, 5, 7, backup.BackupFile);
        if (backup.BlockingFactor > 0) expected += char(6) + Int32(backup.BlockingFactor);
    }
    Compare([&] { return backup.BuildStartRequest(); }, expected, error);

    OpenRestore restore;
    restore.DatabaseName = SplitTextLines(pieces[4]);
    restore.BackupFile = backup.BackupFile;
    restore.Options = CreateNewDB | (flags & 2 ? OnlyMetadata : 0);
    restore.Verbose = backup.Verbose;
    // The database text doubles as the page size when it reads as an integer, else 8192 is used.
    // Zero or a negative number sets it too, and then the model expects no page size item.
    restore.PageSize = ReadInteger(database).value_or(8192);
    restore.PageBuffers = flags & 16 ? flags : 0;
    expected = {2};
    expected += char(108) + Int32(static_cast<std::int32_t>(restore.Options));
    if (restore.Verbose) expected += char(107);
    if (restore.PageSize > 0) expected += char(10) + Int32(restore.PageSize);
    if (restore.PageBuffers > 0) expected += char(9) + Int32(restore.PageBuffers);
    // Backup files come before databases, both in the bytes and in which error is met first. An
    // empty database list adds no items and, unlike the backup's empty name, is expected to raise
    // nothing.
    error = FileList(expected, 5, 7, restore.BackupFile);
    if (error.empty()) error = FileList(expected, 106, 11, restore.DatabaseName);
    Compare([&] { return restore.BuildStartRequest(); }, expected, error);
    return 0;
}
