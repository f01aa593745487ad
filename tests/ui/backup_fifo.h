#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace vendrill::test {

// A backup file on the server that is a FIFO of the test's own: the server
// writing a backup to it is held once the pipe is full, until the test reads
// on, so a run cannot end before the test lets it, however fast the server
// is. The test reads nothing until it says how far to read. The private
// servers run on this machine and see the same path (the Firebird 4 server
// through its bind mount). A small pipe holds the server early; a large one
// lets a long backup through without a wait at every few pages.
class TBackupFifo {
  public:
    explicit TBackupFifo(std::filesystem::path path, int pipeBytes = 4096)
        : path_(std::move(path)) {
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
        if (::mkfifo(path_.c_str(), 0666) != 0 || ::chmod(path_.c_str(), 0666) != 0) {
            error_ = "mkfifo " + path_.string() + ": " + std::strerror(errno);
            return;
        }
        // Open without a writer, so that the server's own open finds a reader.
        fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) {
            error_ = "open " + path_.string() + ": " + std::strerror(errno);
            return;
        }
        ::fcntl(fd_, F_SETPIPE_SZ, pipeBytes);
        thread_ = std::thread([this] { Drain(); });
    }
    ~TBackupFifo() {
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
        }
        changed_.notify_all();
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    TBackupFifo(const TBackupFifo&) = delete;
    TBackupFifo& operator=(const TBackupFifo&) = delete;

    // Empty when the FIFO is there and open.
    const std::string& Error() const { return error_; }

    // Reads on until this many bytes have come in all, then holds the
    // server again.
    void ReadUpTo(std::uint64_t bytes) {
        {
            const std::lock_guard lock(mutex_);
            allowed_ = bytes;
        }
        changed_.notify_all();
    }
    // Reads on to the end of the backup.
    void ReadAll() { ReadUpTo(std::numeric_limits<std::uint64_t>::max()); }

    std::uint64_t BytesRead() const {
        const std::lock_guard lock(mutex_);
        return read_;
    }
    // Whether the server has closed the file, having written to it.
    bool Ended() const {
        const std::lock_guard lock(mutex_);
        return ended_;
    }

    // Waits until the test has read the bytes allowed or the server has
    // closed the file, for at most the time given; whether one of them came.
    bool WaitForAllowedOrEnd(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return ended_ || read_ >= allowed_; });
    }
    bool WaitForEnd(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return ended_; });
    }

    // Who has the FIFO open, and what each of their threads waits in: for
    // the message when the server does not close it.
    std::string Holders() const {
        struct stat fifo {};
        if (::stat(path_.c_str(), &fifo) != 0) return path_.string() + " is gone";
        std::ostringstream out;
        out << BytesRead() << " bytes read; holders of " << path_.string() << ":";
        std::error_code error;
        for (const auto& process : std::filesystem::directory_iterator("/proc", error)) {
            const std::string pid = process.path().filename().string();
            if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code unreadable;
            for (const auto& fd :
                 std::filesystem::directory_iterator(process.path() / "fd", unreadable)) {
                struct stat target {};
                if (::stat(fd.path().c_str(), &target) != 0 || target.st_dev != fifo.st_dev ||
                    target.st_ino != fifo.st_ino)
                    continue;
                out << "\n  process " << pid << " (" << Line(process.path() / "comm") << ") fd "
                    << fd.path().filename().string() << ", "
                    << Line(process.path() / "fdinfo" / fd.path().filename(), "flags:");
                std::error_code noTasks;
                for (const auto& task :
                     std::filesystem::directory_iterator(process.path() / "task", noTasks))
                    out << "\n    thread " << task.path().filename().string() << " ("
                        << Line(task.path() / "comm") << ") in " << Line(task.path() / "wchan")
                        << ", syscall " << Line(task.path() / "syscall");
            }
        }
        return out.str();
    }

  private:
    // The first line of a /proc file, or the first that starts with prefix.
    static std::string Line(const std::filesystem::path& path, const std::string& prefix = {}) {
        std::ifstream in(path);
        std::string line;
        while (std::getline(in, line))
            if (line.compare(0, prefix.size(), prefix) == 0) return line;
        return "?";
    }

    void Drain() {
        std::vector<char> buffer(1 << 16);
        for (;;) {
            std::uint64_t room = 0;
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [this] { return closing_ || read_ < allowed_; });
                if (closing_) return;
                room = allowed_ - read_;
            }
            // Until the first writer has come and gone, the reader sees no
            // hang-up; the short time-out only lets the destructor in.
            pollfd ready{fd_, POLLIN, 0};
            if (::poll(&ready, 1, 100) <= 0) continue;
            const ssize_t got =
                ::read(fd_, buffer.data(),
                       static_cast<std::size_t>(std::min<std::uint64_t>(room, buffer.size())));
            if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            {
                const std::lock_guard lock(mutex_);
                if (got > 0)
                    read_ += static_cast<std::uint64_t>(got);
                else
                    ended_ = true;
            }
            changed_.notify_all();
            if (got <= 0) return;
        }
    }

    std::filesystem::path path_;
    std::string error_;
    int fd_ = -1;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t allowed_ = 0;
    std::uint64_t read_ = 0;
    bool ended_ = false;
    bool closing_ = false;
    std::thread thread_;
};

}  // namespace vendrill::test
