// The program's end on its own request (a session end): carried out after a
// run, and not held up by open dialogs. Once asked, the program dismisses
// every dialog, so these tests have an executable of their own.
#include <QMessageBox>
#include <QTest>
#include <QTimer>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui/program/input_blocker.h"
#include "ui/program/termination_signal.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::kPatienceMs;

namespace {
constexpr int kNotDismissed = 4242;
}  // namespace

class ProgramEndTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void anEndAskedForDuringARunComesWhenTheRunHasEnded();
    void anOpenBoxAndTheBoxesAfterItAreDismissed();

  private:
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

void ProgramEndTest::init() {
    // Only the dismissal may end a box here, not the quit that follows the
    // main window's close.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
    QVERIFY(QTest::qWaitForWindowExposed(main_, kPatienceMs));
}

void ProgramEndTest::cleanup() {
    delete log_;
    delete main_;
}

void ProgramEndTest::anEndAskedForDuringARunComesWhenTheRunHasEnded() {
    {
        const TUserInputBlocker run;
        EndProgram(main_);
        // What the request set off has been handled.
        QCoreApplication::processEvents();
        QVERIFY2(main_->isVisible(), "nothing closes while the run goes on");
    }
    QTRY_VERIFY_WITH_TIMEOUT(!main_->isVisible(), kPatienceMs);
}

void ProgramEndTest::anOpenBoxAndTheBoxesAfterItAreDismissed() {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("vendrill"), QStringLiteral("first"),
                    QMessageBox::Ok);
    QTimer::singleShot(0, main_, [this] { EndProgram(main_); });
    // Should the end not dismiss it, the box is ended with a code of its own.
    QTimer::singleShot(kPatienceMs, &box, [&box] { box.done(kNotDismissed); });
    QVERIFY(box.exec() != kNotDismissed);
    QVERIFY(!box.isVisible());
    QVERIFY(!main_->isVisible());

    // One that comes later, as the destroy-time save's, goes the same way.
    QMessageBox later(QMessageBox::Critical, QStringLiteral("vendrill"), QStringLiteral("second"),
                      QMessageBox::Ok);
    QTimer::singleShot(kPatienceMs, &later, [&later] { later.done(kNotDismissed); });
    QVERIFY(later.exec() != kNotDismissed);
    QVERIFY(!later.isVisible());
}

VENDRILL_UI_TEST_MAIN(ProgramEndTest)
#include "program_end_test.moc"
