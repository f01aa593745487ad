// The log window's caption while a run lasts.
#include <QSignalSpy>
#include <QTest>

#include "ui/log_window/log_progress.h"
#include "ui/log_window/progress_caption.h"
#include "ui/log_window/vendrill_log.h"
#include "ui_test_support.h"

using namespace vendrill;

// Checks the text that tells a run's progress in the log window's title, from pure formatting up
// to the real window. The formatting tests pass hand-made figures to ProgressCaption() and
// BytesCaption() and need no window. Another test feeds gbak output lines to a RunProgress and
// formats its report after each line, so reading and formatting are judged together. The last one
// lets a TLogProgress write to a TVendrillLog and demands the original title back however the run
// ends.
class LogProgressTest : public QObject {
    Q_OBJECT

  private slots:
    void captions_data();
    void captions();
    void bytesCaptions();
    void aRestoreWithoutHistoryShowsTablesAndRecordsFromTheStart();
    void theDesignedCaptionComesBackExactly();
};

namespace {

ProgressReport Report(std::optional<int> percent, std::optional<double> left,
                      std::int64_t tablesDone = 0, std::int64_t tableCount = 0,
                      std::int64_t records = 0) {
    ProgressReport report;
    report.percent = percent;
    report.secondsLeft = left;
    report.tablesDone = tablesDone;
    report.tableCount = tableCount;
    report.records = records;
    return report;
}

}  // namespace

void LogProgressTest::captions_data() {
    QTest::addColumn<int>("percent");  // -1: none
    QTest::addColumn<double>("left");  // -1: not known yet
    QTest::addColumn<int>("tablesDone");
    QTest::addColumn<int>("tableCount");  // 0: not known
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("caption");
    QTest::newRow("start") << 0 << -1.0 << 0 << 0 << 0 << "Backup/Restore Log - 0%";
    // 72 seconds are 1 minute 12, hence 1:12. The 3 of 12 tables and the 5000 records are given
    // too, but must stay out of the caption while a percent is known.
    QTest::newRow("running") << 37 << 72.0 << 3 << 12 << 5000
                             << "Backup/Restore Log - 37% - 1:12 left";
    // 7500 seconds are 2 hours (7200) and 300 seconds, so 2:05:00: with hours in front the minutes
    // take two digits.
    QTest::newRow("long") << 2 << 7500.0 << 0 << 0 << 0 << "Backup/Restore Log - 2% - 2:05:00 left";
    // Zero seconds is a known value, not a missing one, and still nothing about time is shown at
    // 100%.
    QTest::newRow("done") << 100 << 0.0 << 9 << 9 << 10 << "Backup/Restore Log - 100%";
    QTest::newRow("no estimate, nothing yet")
        << -1 << -1.0 << 0 << 0 << 0 << "Backup/Restore Log - 0 tables done - 0 records";
    QTest::newRow("no estimate, one of each")
        << -1 << -1.0 << 1 << 0 << 1 << "Backup/Restore Log - 1 table done - 1 record";
    QTest::newRow("no estimate") << -1 << -1.0 << 12 << 0 << 999
                                 << "Backup/Restore Log - 12 tables done - 999 records";
    QTest::newRow("tables counted")
        << -1 << -1.0 << 3 << 31 << 1240000
        << "Backup/Restore Log - 3 of 31 tables done - 1,240,000 records";
    // With a count known the noun stays plural even for one table. 1000 gets a comma, while the
    // 999 above has none.
    QTest::newRow("none done of one") << -1 << -1.0 << 0 << 1 << 1000
                                      << "Backup/Restore Log - 0 of 1 tables done - 1,000 records";
    // A table the count did not know of.
    QTest::newRow("more than counted")
        << -1 << -1.0 << 5 << 4 << 123456 << "Backup/Restore Log - 5 tables done - 123,456 records";
}

void LogProgressTest::captions() {
    QFETCH(int, percent);
    QFETCH(double, left);
    QFETCH(int, tablesDone);
    QFETCH(int, tableCount);
    QFETCH(int, records);
    QFETCH(QString, caption);
    // The columns hold plain numbers, so a negative value becomes an empty optional here; 0 stays
    // a real value, which the start and done rows rely on.
    const auto report = Report(percent < 0 ? std::nullopt : std::optional<int>(percent),
                               left < 0 ? std::nullopt : std::optional<double>(left), tablesDone,
                               tableCount, records);
    QCOMPARE(QString::fromStdString(ProgressCaption("Backup/Restore Log", report)), caption);
}

void LogProgressTest::bytesCaptions() {
    const std::string designed = "Backup/Restore Log";
    // The percent is cut, not rounded: 5 of 40 MB is 12.5% and shows as 12%. KB go up to the next
    // whole one: 1500 bytes are about 1.46 times 1024 and show as 2 KB. With an estimate of 0, as
    // in the last case, only the bytes are shown.
    const struct {
        std::uint64_t bytes;
        std::optional<std::uint64_t> estimate;
        const char* caption;
    } cases[] = {
        {0, std::nullopt, "Backup/Restore Log - 0 KB"},
        {1500, std::nullopt, "Backup/Restore Log - 2 KB"},
        {0, 40u << 20, "Backup/Restore Log - 0% - 0 KB of about 40.0 MB"},
        {5u << 20, 40u << 20, "Backup/Restore Log - 12% - 5.0 MB of about 40.0 MB"},
        // Not done before the end, however close the estimate.
        {40u << 20, 40u << 20, "Backup/Restore Log - 99% - 40.0 MB of about 40.0 MB"},
        // Past the estimate there is no estimate left to show.
        {41u << 20, 40u << 20, "Backup/Restore Log - 41.0 MB"},
        {5u << 20, 0, "Backup/Restore Log - 5.0 MB"},
    };
    for (const auto& c : cases)
        QCOMPARE(QString::fromStdString(BytesCaption(designed, c.bytes, c.estimate)),
                 QString::fromUtf8(c.caption));
}

// Lines of a real restore, the last table much the largest: without a
// history there is no percent, but from the start the caption says how far
// the run has got.
void LogProgressTest::aRestoreWithoutHistoryShowsTablesAndRecordsFromTheStart() {
    // The record lines give a running figure for the current table: 10000, then 1230000, each
    // replaces the one before and is added to the 250 of the finished table, giving 10,250 and
    // 1,230,250. A table counts as done when the data of the next one starts or, for the last,
    // when the privileges begin.
    const std::pair<const char*, const char*> steps[] = {
        {"gbak:opened file /srv/data/cap.fbk ", "0 tables done - 0 records"},
        {"gbak:restoring domain RDB$1 ", "0 tables done - 0 records"},
        {"gbak:restoring table CUSTOMER ", "0 tables done - 0 records"},
        {"gbak:restoring data for table CUSTOMER ", "0 tables done - 0 records"},
        {"gbak:   250 records restored ", "0 tables done - 250 records"},
        {"gbak:restoring data for table \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88 ",
         "1 table done - 250 records"},
        {"gbak:   10000 records restored ", "1 table done - 10,250 records"},
        {"gbak:   1230000 records restored ", "1 table done - 1,230,250 records"},
        {"gbak:   1234567 records restored ", "1 table done - 1,234,817 records"},
        {"gbak:restoring privilege for user SYSDBA ", "2 tables done - 1,234,817 records"},
        {"gbak:creating indexes ", "2 tables done - 1,234,817 records - creating indexes"},
    };
    RunProgress progress(RunKind::kRestore, std::nullopt);
    // Time is passed in by hand, so the 100 ms between lines cost no waiting and the result does
    // not hang on the machine's speed.
    auto now = RunProgress::Clock::time_point{};
    progress.Start(now);
    QCOMPARE(QString::fromStdString(ProgressCaption("Backup/Restore Log", progress.Report(now))),
             QStringLiteral("Backup/Restore Log - 0 tables done - 0 records"));
    for (const auto& [line, shown] : steps) {
        now += std::chrono::milliseconds(100);
        progress.OnLine(line, now);
        QCOMPARE(
            QString::fromStdString(ProgressCaption("Backup/Restore Log", progress.Report(now))),
            QStringLiteral("Backup/Restore Log - ") + QString::fromUtf8(shown));
    }
}

void LogProgressTest::theDesignedCaptionComesBackExactly() {
    TVendrillLog log;
    const QString designed = log.windowTitle();
    QCOMPARE(designed, QStringLiteral("Backup/Restore Log"));
    for (const bool completed : {true, false}) {
        TLogProgress progress(log);
        progress.ShowProgress(Report(40, 10.0));
        QCOMPARE(log.windowTitle(), QStringLiteral("Backup/Restore Log - 40% - 0:10 left"));
        // The title is compared while the TLogProgress still lives, so EndProgress() itself must
        // put it back, for a completed run and a failed one alike.
        progress.EndProgress(completed);
        QCOMPARE(log.windowTitle(), designed);
    }
    // A run left by an error that escaped before the end is reported.
    {
        // There is no EndProgress() here: leaving the block destroys the object, and that alone
        // has to restore the title.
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
