#include <windows.h>

#include "engine/service/standard_streams.h"

namespace vendrill {
namespace {

bool IsClosed(DWORD which) {
    const HANDLE handle = GetStdHandle(which);
    return handle == nullptr || handle == INVALID_HANDLE_VALUE;
}

}  // namespace

// A console program's standard handles are not numbered descriptors that a
// socket could take: nothing needs opening, only telling.
ClosedStandardStreams OpenClosedStandardStreams() {
    return {IsClosed(STD_INPUT_HANDLE), IsClosed(STD_OUTPUT_HANDLE), IsClosed(STD_ERROR_HANDLE)};
}

}  // namespace vendrill
