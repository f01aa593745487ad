#include <cerrno>
#include <csignal>
#include <cstring>

#include "errors/exceptions.h"
#include "local_backup/backup_target.h"
#include "local_backup/local_backup_file.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <sys/stat.h>
#endif

namespace vendrill {

LocalBackupReader::LocalBackupReader(std::string path, const TRunStop* stop)
    : path_(std::move(path)), stop_(stop) {
    if (path_ == "-") {
        fromStandardInput_ = true;
        // A backup is nothing a person types.
        if (local_backup::IsTerminal(stdin))
            throw Exception("Cannot read the backup standard input: it is a terminal");
        file_ = stdin;
        return;
    }
    auto fail = [this](int error) {
        if (file_) std::fclose(file_);
        file_ = nullptr;
        throw Exception("Cannot read the backup " + path_ + ": " + std::strerror(error));
    };
    file_ = local_backup::OpenForReading(path_);
    if (!file_) fail(errno);
#ifndef _WIN32
    struct stat info {};
    if (fstat(fileno(file_), &info) == 0 && S_ISDIR(info.st_mode)) fail(EISDIR);
#endif
}

LocalBackupReader::~LocalBackupReader() {
    if (file_ && !fromStandardInput_) std::fclose(file_);
}

std::size_t LocalBackupReader::Read(char* buffer, std::size_t size) {
    std::size_t got = 0;
    const int error = local_backup::ReadSome(file_, buffer, size, stop_, got);
    if (error == ECANCELED) return 0;
    if (error) {
        const std::string where = fromStandardInput_ ? "standard input" : path_;
        throw Exception("Cannot read the backup " + where + ": " + std::strerror(error));
    }
    return got;
}

void PrepareStandardStreamsForBackups() {
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
#else
    std::signal(SIGPIPE, SIG_IGN);
#endif
}

}  // namespace vendrill
