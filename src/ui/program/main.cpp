// vendrill: the desktop program. Backs up and restores Firebird databases
// through the server's Services Manager and shows the server's output.
#include <QIcon>
#include <cstdio>
#include <cstdlib>

#include "engine/service/standard_streams.h"
#include "errors/qt/app_exception_dm.h"
#include "errors/qt/application.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/run_channel.h"
#include "ui/main_window/vendrill_main.h"
#include "ui/program/resources.h"
#include "ui/program/termination_signal.h"

int main(int argc, char** argv) {
    vendrill::OpenClosedStandardStreams();
    vendrill::TApplication app(argc, argv);
    vendrill::InitUiResources();
    QIcon icon;
    for (const int size : {16, 32, 48, 256})
        icon.addFile(QStringLiteral(":/pictures/vendrill_%1.png").arg(size));
    QApplication::setWindowIcon(icon);

    int status = 0;
    {
        // In this order: the error presentation, the main window, the log window.
        vendrill::TdmAppException dmAppException(&app);
        vendrill::TVendrillMain mainWindow;
        vendrill::VendrillMain = &mainWindow;
        // The remembered fields and place: restored at the first show, saved
        // at the close.
        mainWindow.AttachStorage();
        vendrill::CloseOnTerminationSignal(&mainWindow);
        vendrill::TVendrillLog logWindow;
        vendrill::VendrillLog = &logWindow;

        mainWindow.show();
        status = app.exec();
    }
    // A run that was stopped while its attach hung may still wait for the
    // server on its thread; the program ends without pulling the client
    // library and the application object from under it.
    // A backup kept here that such a run had begun is not left half written.
    if (vendrill::RunningWorkers() > 0) {
        vendrill::RemoveMarkedPartialFiles();
        std::fflush(nullptr);
        std::_Exit(status);
    }
    return status;
}
