// Makes the documentation's picture of both windows after a real backup:
//   screenshot DATABASE BACKUP_FILE OUTPUT.png
// (DATABASE and BACKUP_FILE may be @FILE: the text of a UTF-8 file)
// with ISC_USER and ISC_PASSWORD set; run it on an X display (Xvfb).
#include <QFile>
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

namespace {

// An argument, or with "@" before a file name the UTF-8 text of that file: a
// Wine without the Unix locale installed cannot pass Cyrillic on the
// command line.
QString Argument(const char* argument) {
    if (argument[0] != '@') return QString::fromLocal8Bit(argument);
    QFile file(QString::fromLocal8Bit(argument + 1));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(file.readAll()).trimmed();
}

}  // namespace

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

    mainWindow.edDatabase()->setText(Argument(argv[1]));
    mainWindow.edBackup()->setText(Argument(argv[2]));
    mainWindow.edUser()->setText(QString::fromLocal8Bit(std::getenv("ISC_USER")));
    mainWindow.edPassword()->setText(QString::fromLocal8Bit(std::getenv("ISC_PASSWORD")));
    QTest::mouseClick(mainWindow.btnStart(), Qt::LeftButton);

    // The designed places overlap; the user has moved the log below.
    logWindow.move(210, 525);
    QTest::qWait(500);
    const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0, 190, 210, 1140, 665);
    return screen.save(QString::fromLocal8Bit(argv[3])) ? 0 : 1;
}
