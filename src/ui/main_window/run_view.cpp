#include "ui/main_window/run_view.h"

#include <QCoreApplication>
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
    sinceRepaint_.invalidate();  // the first line shows the window at once
}

void TVendrillRunView::AddLine(const std::string& text) {
    log_.AddLine(text);
}

void TVendrillRunView::KeepResponding() {
    if (sinceRepaint_.isValid() && !sinceRepaint_.hasExpired(kRepaintIntervalMs)) return;
    // The blocker drops the user's input, so only painting and the window
    // system's own events are handled here.
    QCoreApplication::processEvents();
    sinceRepaint_.start();
}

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
