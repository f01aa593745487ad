#pragma once

#include <exception>

class QObject;

namespace vendrill {

// Hands the exception being handled to the application's exception
// handling (TApplication::HandleException): EAbort is dropped there, every
// other error shown. Call only inside a catch block.
void DeliverCurrentException(QObject* sender) noexcept;

// Runs an event handler and delivers what it raises on the spot, so that no
// exception unwinds through Qt's own code between the handler and the
// application object.
template <class Handler>
void RunEventHandler(QObject* sender, Handler&& handler) noexcept {
    try {
        handler();
    } catch (...) {
        DeliverCurrentException(sender);
    }
}

}  // namespace vendrill
