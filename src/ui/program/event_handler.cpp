/*
 * Rethrows the exception in flight to sort it by type, then passes it to the application object,
 * or to Qt's log when that object is not a TApplication.
 */
#include "ui/program/event_handler.h"

#include <QCoreApplication>
#include <QtGlobal>

#include "errors/exceptions.h"
#include "errors/qt/application.h"

namespace vendrill {

void DeliverCurrentException(QObject* sender) noexcept {
    try {
        try {
            // With no exception being handled, this would end the program through std::terminate.
            throw;
        } catch (std::exception& e) {
            if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance()))
                app->HandleException(sender, e);
            else if (!dynamic_cast<EAbort*>(&e))
                qCritical("%s", e.what());
        } catch (...) {
            Exception e("Unknown error");
            if (auto* app = qobject_cast<TApplication*>(QCoreApplication::instance()))
                app->HandleException(sender, e);
            else
                qCritical("Unknown error");
        }
    } catch (...) {
        // The error handling itself failed; nothing is left to tell.
    }
}

}  // namespace vendrill
