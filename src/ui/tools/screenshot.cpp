// Makes the documentation's picture of both windows after a real backup:
//   screenshot DATABASE BACKUP_FILE OUTPUT.png
// with ISC_USER and ISC_PASSWORD set; run it on an X display (Xvfb).
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <cstdio>
#include <cstdlib>

#include "errors/qt/app_exception_dm.h"
#include "errors/qt/application.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"

int main(int argc, char** argv) {
    vendrill::TApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: screenshot DATABASE BACKUP_FILE OUTPUT.png\n");
        return 2;
    }
    vendrill::TdmAppException dmAppException(&app);
    vendrill::TVendrillMain mainWindow;
    vendrill::VendrillMain = &mainWindow;
    vendrill::TVendrillLog logWindow;
    vendrill::VendrillLog = &logWindow;
    mainWindow.show();
    if (!QTest::qWaitForWindowExposed(&mainWindow)) return 1;

    mainWindow.edDatabase()->setText(QString::fromLocal8Bit(argv[1]));
    mainWindow.edBackup()->setText(QString::fromLocal8Bit(argv[2]));
    mainWindow.edUser()->setText(QString::fromLocal8Bit(std::getenv("ISC_USER")));
    mainWindow.edPassword()->setText(QString::fromLocal8Bit(std::getenv("ISC_PASSWORD")));
    QTest::mouseClick(mainWindow.btnStart(), Qt::LeftButton);

    // The designed places overlap; the user has moved the log below.
    logWindow.move(210, 500);
    QTest::qWait(500);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 190, 210, 1140, 660);
    return screen.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
