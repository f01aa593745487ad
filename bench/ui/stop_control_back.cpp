// How soon the desktop program gives control back when its Stop button is
// pressed while the attach waits for a server that never answers: the time
// from the click to the end of the run, for each of several runs.
//   stop_control_back [RUNS]   (10 unless given)
// Prints each run's time and the longest; exits 1 when a run ended before
// the click or showed an error.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "errors/qt/app_exception_dm.h"
#include "errors/qt/application.h"
#include "silent_listener.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/run_channel.h"
#include "ui/main_window/vendrill_main.h"

int main(int argc, char** argv) {
    vendrill::TApplication app(argc, argv);
    const int runs = argc > 1 ? std::atoi(argv[1]) : 10;
    if (runs < 1) {
        std::fprintf(stderr, "usage: stop_control_back [RUNS]\n");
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

    vendrill::test::TSilentListener server;
    mainWindow.edDatabase()->setText(
        QStringLiteral("127.0.0.1/%1:/nowhere/silent.fdb").arg(server.Port()));
    mainWindow.edBackup()->setText(QStringLiteral("/nowhere/silent.fbk"));
    mainWindow.edUser()->setText(QStringLiteral("SYSDBA"));
    mainWindow.edPassword()->setText(QStringLiteral("pw"));

    double longest = 0;
    for (int run = 1; run <= runs; ++run) {
        // The click comes once the client has reached the server and waits.
        const int accepted = server.Accepted();
        QElapsedTimer clock;
        QTimer poll;
        poll.setInterval(1);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (server.Accepted() == accepted) return;
            poll.stop();
            clock.start();
            logWindow.btnStop()->click();
        });
        poll.start();
        mainWindow.btnStart()->click();
        if (!clock.isValid()) {
            std::fprintf(stderr, "run %d ended before the click\n", run);
            return 1;
        }
        const double ms = clock.nsecsElapsed() / 1e6;
        longest = std::max(longest, ms);
        std::printf("run %d: control back %.3f ms after the click\n", run, ms);
    }
    std::printf("longest %.3f ms over %d runs\n", longest, runs);

    // The abandoned attaches end once the server drops them.
    server.Close();
    while (vendrill::RunningWorkers() > 0) {
        QCoreApplication::processEvents();
        QThread::msleep(10);
    }
    return failed ? 1 : 0;
}
