// A backup kept on this computer, against the private server: the server
// sends no lines for it, so the log says how much has come, and the caption
// has a percent where the backup it replaces gives an estimate.
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <filesystem>
#include <numeric>

#include "engine/service/run.h"
#include "errors/exceptions.h"
#include "recording_view.h"
#include "ui/log_window/log_progress.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/local_backup_run.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::RunIsql;
using vendrill::test::TTestServer;

namespace {

// Small, so that a small database gives a number of lines.
constexpr std::uint64_t kBytesPerLine = 1 << 20;

}  // namespace

class LocalBackupProgressTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void theLogSaysHowMuchHasComeAndTheCaptionHowFar();
    void theBackupCarriesItsChecksumAndAChangedOneRestoresNothing();

  private:
    struct Outcome {
        std::vector<std::string> lines;
        QStringList captions;
        std::uintmax_t size = 0;
    };
    Outcome Backup(const QString& file);

    std::optional<TTestServer> server_;
    QString database_;
    QTemporaryDir files_;
};

void LocalBackupProgressTest::initTestCase() {
    server_ = test::FindTestServer();
    QVERIFY2(server_, "no Firebird server: run the tests through ctest, which starts one");
    QVERIFY(files_.isValid());
    database_ = server_->DataPath(QStringLiteral("ui_local_progress.fdb"));
    QFile::remove(database_);
    RunIsql(*server_, QStringLiteral("create database '%1';\n"
                                     "create table notes (id integer, note varchar(60));\n"
                                     "set term ^;\n"
                                     "execute block as declare i integer = 0; begin\n"
                                     "  while (i < 100000) do begin\n"
                                     "    insert into notes values (:i, 'a note of some length, "
                                     "number ' || :i); i = i + 1; end end^\n"
                                     "set term ;^\n"
                                     "commit;\n")
                          .arg(server_->host + QLatin1Char(':') + database_));
}

LocalBackupProgressTest::Outcome LocalBackupProgressTest::Backup(const QString& file) {
    Outcome outcome;
    TVendrillLog log;
    connect(&log, &QWidget::windowTitleChanged, this,
            [&](const QString& caption) { outcome.captions << caption; });
    test::RecordingView view;
    TpFIBBackupService service("", "");
    ForwardOutputTo(service, view);
    {
        TLogProgress progress(log);
        RunLocalBackup(service, view, progress,
                       (server_->host + QLatin1Char(':') + database_).toStdString(),
                       file.toStdString(), server_->user.toStdString(),
                       server_->password.toStdString(), false, false, kBytesPerLine);
        progress.EndProgress(true);
    }
    outcome.lines = view.lines;
    outcome.size = std::filesystem::file_size(file.toStdString());
    return outcome;
}

void LocalBackupProgressTest::theLogSaysHowMuchHasComeAndTheCaptionHowFar() {
    const QString file = files_.filePath(QStringLiteral("kept here.fbk"));
    // A new file: nothing to compare with. The same file again: the one it
    // replaces is the estimate.
    const Outcome first = Backup(file);
    const Outcome second = Backup(file);
    for (const Outcome* outcome : {&first, &second}) {
        const bool estimated = outcome == &second;
        const QString lines = QString::fromStdString(std::accumulate(
            outcome->lines.begin(), outcome->lines.end(), std::string(),
            [](std::string all, const std::string& line) { return std::move(all) + line + "\n"; }));
        // A line each time another kBytesPerLine have come, then where the
        // backup went.
        QVERIFY2(outcome->size > 4 * kBytesPerLine, qPrintable(lines));
        QCOMPARE(outcome->lines.size(), outcome->size / kBytesPerLine + 1);
        QVERIFY2(outcome->lines.back().starts_with("The backup is on this computer: "),
                 qPrintable(lines));
        // With the estimate, the percent of it; past it (should the server
        // send more this time), none.
        const QRegularExpression received(
            QStringLiteral("^Received ([0-9.]+) MB( \\((\\d+)% of about ([0-9.]+) MB\\))?$"));
        const double estimate = static_cast<double>(first.size);
        double lastMegabytes = 0;
        int lastPercent = 0;
        for (std::size_t i = 0; i + 1 < outcome->lines.size(); ++i) {
            const auto match = received.match(QString::fromStdString(outcome->lines[i]));
            QVERIFY2(match.hasMatch(), outcome->lines[i].c_str());
            const double megabytes = match.captured(1).toDouble();
            const double due = static_cast<double>((i + 1) * kBytesPerLine) / (1 << 20);
            QVERIFY2(megabytes >= due - 0.05 && megabytes < due + 0.5, outcome->lines[i].c_str());
            QVERIFY(megabytes > lastMegabytes);
            lastMegabytes = megabytes;
            const bool belowEstimate = (due + 0.5) * (1 << 20) < estimate;
            if (!estimated || !belowEstimate) {
                QVERIFY2(estimated || match.captured(2).isEmpty(), outcome->lines[i].c_str());
                continue;
            }
            QVERIFY2(!match.captured(2).isEmpty(), outcome->lines[i].c_str());
            const int percent = match.captured(3).toInt();
            QVERIFY(percent >= lastPercent && percent <= 99);
            QVERIFY2(std::abs(percent - 100 * megabytes * (1 << 20) / estimate) <= 1.1,
                     outcome->lines[i].c_str());
            lastPercent = percent;
            QCOMPARE(match.captured(4).toDouble(), std::round(estimate / (1 << 20) * 10) / 10);
        }
        // The caption: the bytes so far, with the percent where there is an
        // estimate (the first one shows the first bytes, far below it); the
        // designed caption once the run has ended.
        const QRegularExpression caption(QStringLiteral(
            "^Backup/Restore Log - (\\d+% - )?[0-9.]+ [KM]B( of about [0-9.]+ MB)?$"));
        QVERIFY2(outcome->captions.size() >= 2,
                 qPrintable(outcome->captions.join(QLatin1Char('\n'))));
        for (qsizetype i = 0; i + 1 < outcome->captions.size(); ++i) {
            const auto match = caption.match(outcome->captions[i]);
            QVERIFY2(match.hasMatch(), qPrintable(outcome->captions[i]));
            QVERIFY2(match.captured(1).isEmpty() == match.captured(2).isEmpty(),
                     qPrintable(outcome->captions[i]));
            if (!estimated || i == 0)
                QVERIFY2(match.captured(1).isEmpty() != estimated,
                         qPrintable(outcome->captions[i]));
        }
        QCOMPARE(outcome->captions.last(), QStringLiteral("Backup/Restore Log"));
    }
}

void LocalBackupProgressTest::theBackupCarriesItsChecksumAndAChangedOneRestoresNothing() {
    const QString file = files_.filePath(QStringLiteral("checked.fbk"));
    const Outcome outcome = Backup(file);
    // sha256sum, run in the backup's folder, accepts the checksum file, and
    // the log's last line gives the same digest.
    QProcess check;
    check.setWorkingDirectory(files_.path());
    check.start(QStringLiteral("sha256sum"),
                {QStringLiteral("-c"), QStringLiteral("checked.fbk.sha256")});
    QVERIFY(check.waitForFinished(-1));
    QCOMPARE(check.exitCode(), 0);
    QCOMPARE(check.readAllStandardOutput(), QByteArray("checked.fbk: OK\n"));
    QFile sidecar(file + QStringLiteral(".sha256"));
    QVERIFY(sidecar.open(QIODevice::ReadOnly));
    const std::string digest = sidecar.readAll().left(64).toStdString();
    QVERIFY2(outcome.lines.back().ends_with(", SHA-256 " + digest + " in " + file.toStdString() +
                                            ".sha256"),
             outcome.lines.back().c_str());

    // One changed byte in the middle: the restore from this computer fails,
    // names the file, and leaves no database on the server.
    QFile backup(file);
    QVERIFY(backup.open(QIODevice::ReadWrite));
    QVERIFY(backup.seek(backup.size() / 2));
    char byte = 0;
    QVERIFY(backup.getChar(&byte));
    QVERIFY(backup.seek(backup.size() / 2));
    QVERIFY(backup.putChar(static_cast<char>(byte ^ 0x10)));
    backup.close();
    const QString target = server_->DataPath(QStringLiteral("ui_local_damaged.fdb"));
    QFile::remove(target);
    TVendrillLog log;
    test::RecordingView view;
    TpFIBRestoreService service("", "");
    ForwardOutputTo(service, view);
    std::string failure;
    try {
        TLogProgress progress(log);
        RunLocalRestore(service, view, progress,
                        (server_->host + QLatin1Char(':') + target).toStdString(),
                        file.toStdString(), server_->user.toStdString(),
                        server_->password.toStdString(), false, "0");
    } catch (const Exception& e) {
        failure = e.Message();
    }
    QVERIFY2(
        failure.starts_with("The backup " + file.toStdString() +
                            " does not match its checksum file " + file.toStdString() + ".sha256"),
        failure.c_str());
    QVERIFY2(!QFile::exists(target), failure.c_str());
}

VENDRILL_UI_TEST_MAIN(LocalBackupProgressTest)
#include "local_backup_progress_test.moc"
