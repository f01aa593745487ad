#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>

#include "engine/service/standard_streams.h"

namespace vendrill {
namespace {

bool IsClosed(int fd) {
    return ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
}

}  // namespace

ClosedStandardStreams OpenClosedStandardStreams() {
    ClosedStandardStreams closed{IsClosed(STDIN_FILENO), IsClosed(STDOUT_FILENO),
                                 IsClosed(STDERR_FILENO)};
    // open() returns the lowest free descriptor: taken in order, each closed
    // one is filled in turn.
    for (const bool isClosed : {closed.input, closed.output, closed.error})
        if (isClosed) ::open("/dev/null", O_RDWR);
    return closed;
}

}  // namespace vendrill
