/*
 * Passes a run's log calls straight to the log window it was given, and turns the busy flag into
 * Qt's application-wide override cursor.
 */
#include "ui/main_window/run_view.h"

#include <QCursor>
#include <QGuiApplication>

#include "ui/log_window/vendrill_log.h"

namespace vendrill {

TVendrillRunView::TVendrillRunView(TVendrillLog& log) : log_(log) {}

TVendrillRunView::~TVendrillRunView() = default;

void TVendrillRunView::ClearLog() {
    log_.ClearLog();
}

void TVendrillRunView::ShowLog() {
    log_.ShowLog();
}

void TVendrillRunView::AddLine(const std::string& text) {
    log_.AddLine(text);
}

// Qt keeps override cursors as a stack. Busy replaces the top entry if there is one, so repeated
// calls add none; not busy pops until the stack is empty.
void TVendrillRunView::SetBusyCursor(bool busy) {
    if (busy) {
        if (QGuiApplication::overrideCursor())
            QGuiApplication::changeOverrideCursor(Qt::WaitCursor);
        else
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
        return;
    }
    // The default cursor, whatever was set before the run.
    while (QGuiApplication::overrideCursor()) QGuiApplication::restoreOverrideCursor();
}

}  // namespace vendrill
