// One verbose backup through the desktop program's windows, as a user makes
// it: fills the fields, presses Start and waits for the run to end.
//   desktop_backup DATABASE BACKUP_FILE   (ISC_USER and ISC_PASSWORD set)
// Prints the number of log lines and the run's time from the click to its
// end; exits 1 when the run showed an error.
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>

#include "errors/qt/app_exception_dm.h"
#include "errors/qt/application.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"

int main(int argc, char** argv) {
    vendrill::TApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: desktop_backup DATABASE BACKUP_FILE\n");
        return 2;
    }
    bool failed = false;
    vendrill::TApplication::SetErrorBoxPresenter([&](const QString&, const QString& text) {
        std::fprintf(stderr, "%s\n", qPrintable(text));
        failed = true;
    });
    vendrill::TdmAppException dmAppException(&app);
    vendrill::TVendrillMain mainWindow;
    vendrill::VendrillMain = &mainWindow;
    vendrill::TVendrillLog logWindow;
    vendrill::VendrillLog = &logWindow;
    mainWindow.show();

    mainWindow.edDatabase()->setText(QString::fromLocal8Bit(argv[1]));
    mainWindow.edBackup()->setText(QString::fromLocal8Bit(argv[2]));
    const char* user = std::getenv("ISC_USER");
    const char* password = std::getenv("ISC_PASSWORD");
    mainWindow.edUser()->setText(QString::fromLocal8Bit(user ? user : "SYSDBA"));
    mainWindow.edPassword()->setText(QString::fromLocal8Bit(password ? password : ""));
    QElapsedTimer clock;
    clock.start();
    mainWindow.btnStart()->click();
    const double seconds = clock.nsecsElapsed() / 1e9;
    std::printf("%d lines, run %.3f s\n", logWindow.Memo1()->blockCount() - 1, seconds);
    return failed ? 1 : 0;
}
