// The log window's caption while a run lasts.
#include <QSignalSpy>
#include <QTest>

#include "ui/log_window/log_progress.h"
#include "ui/log_window/progress_caption.h"
#include "ui/log_window/vendrill_log.h"
#include "ui_test_support.h"

using namespace vendrill;

// Checks the caption texts first as plain functions of their numbers, then on a real log window.
// ProgressCaption and BytesCaption are given made-up values, so no run or server is needed. The
// last test lets TLogProgress change a window's title and checks that the title returns however
// the run ends.
class LogProgressTest : public QObject {
    Q_OBJECT

  private slots:
    void captions_data();
    void captions();
    void bytesCaptions();
    void theDesignedCaptionComesBackExactly();
};

namespace {

// An empty percent stands for a run without a plan, an empty time for one that cannot be estimated
// yet. The caption then falls back on the tables and the rate.
ProgressReport Report(std::optional<int> percent, std::optional<double> left,
                      std::int64_t tablesDone = 0, double rate = 0) {
    ProgressReport report;
    report.percent = percent;
    report.secondsLeft = left;
    report.tablesDone = tablesDone;
    report.recordsPerSecond = rate;
    return report;
}

}  // namespace

void LogProgressTest::captions_data() {
    QTest::addColumn<int>("percent");  // -1: none
    QTest::addColumn<double>("left");  // -1: not known yet
    QTest::addColumn<int>("tablesDone");
    QTest::addColumn<double>("rate");
    QTest::addColumn<QString>("caption");
    QTest::newRow("start") << 0 << -1.0 << 0 << 0.0 << "Backup/Restore Log - 0%";
    // 72 seconds are 1:12. With a percentage known, the tables and the rate are left out.
    QTest::newRow("running") << 37 << 72.0 << 3 << 5000.0 << "Backup/Restore Log - 37% - 1:12 left";
    // 7500 seconds are 2 hours, 5 minutes and 0 seconds, so the hours get a field of their own.
    QTest::newRow("long") << 2 << 7500.0 << 0 << 0.0 << "Backup/Restore Log - 2% - 2:05:00 left";
    // A time of zero is not shown.
    QTest::newRow("done") << 100 << 0.0 << 9 << 10.0 << "Backup/Restore Log - 100%";
    QTest::newRow("no plan, nothing yet") << -1 << -1.0 << 0 << 0.0 << "Backup/Restore Log";
    // One table takes the singular, and a rate of 0.5, less than one whole record, is left out.
    QTest::newRow("no plan, one table")
        << -1 << -1.0 << 1 << 0.5 << "Backup/Restore Log - 1 table done";
    // The rate is cut to whole records, not rounded: 8123.9 gives 8123.
    QTest::newRow("no plan") << -1 << -1.0 << 12 << 8123.9
                             << "Backup/Restore Log - 12 tables done - 8123 records/s";
}

void LogProgressTest::captions() {
    QFETCH(int, percent);
    QFETCH(double, left);
    QFETCH(int, tablesDone);
    QFETCH(double, rate);
    QFETCH(QString, caption);
    // The table's columns hold plain numbers, so the negative ones are turned into empty optionals
    // here.
    const auto report =
        Report(percent < 0 ? std::nullopt : std::optional<int>(percent),
               left < 0 ? std::nullopt : std::optional<double>(left), tablesDone, rate);
    QCOMPARE(QString::fromStdString(ProgressCaption("Backup/Restore Log", report)), caption);
}

void LogProgressTest::bytesCaptions() {
    const std::string designed = "Backup/Restore Log";
    QCOMPARE(QString::fromStdString(BytesCaption(designed, 0, std::nullopt)),
             QStringLiteral("Backup/Restore Log - 0 KB"));
    // 1500 bytes are about 1.46 KB and show as 2, so a begun kilobyte counts as a whole one.
    QCOMPARE(QString::fromStdString(BytesCaption(designed, 1500, std::nullopt)),
             QStringLiteral("Backup/Restore Log - 2 KB"));
    // Shifting by 20 multiplies by 1048576, so these are exactly 5 and 40 MB.
    QCOMPARE(QString::fromStdString(BytesCaption(designed, 5u << 20, 40u << 20)),
             QStringLiteral("Backup/Restore Log - 5.0 MB of about 40.0 MB"));
    // Past the estimate there is no estimate left to show.
    QCOMPARE(QString::fromStdString(BytesCaption(designed, 41u << 20, 40u << 20)),
             QStringLiteral("Backup/Restore Log - 41.0 MB"));
}

void LogProgressTest::theDesignedCaptionComesBackExactly() {
    TVendrillLog log;
    const QString designed = log.windowTitle();
    QCOMPARE(designed, QStringLiteral("Backup/Restore Log"));
    // A failed run must give the caption back just as a completed one does. Each round makes a new
    // TLogProgress on the same window, so the second also shows that the first left nothing
    // behind.
    for (const bool completed : {true, false}) {
        TLogProgress progress(log);
        progress.ShowProgress(Report(40, 10.0));
        QCOMPARE(log.windowTitle(), QStringLiteral("Backup/Restore Log - 40% - 0:10 left"));
        progress.EndProgress(completed);
        QCOMPARE(log.windowTitle(), designed);
    }
    // A run left by an error that escaped before the end is reported.
    {
        // EndProgress is not called here: leaving the block destroys the object, and that alone
        // must bring the caption back.
        TLogProgress progress(log);
        progress.ShowProgress(Report(3, std::nullopt));
        QVERIFY(log.windowTitle() != designed);
    }
    QCOMPARE(log.windowTitle(), designed);
    // Nothing of it reaches the log's text.
    QCOMPARE(QByteArray::fromStdString(log.LogText()), QByteArray());
}

VENDRILL_UI_TEST_MAIN(LogProgressTest)
#include "log_progress_test.moc"
