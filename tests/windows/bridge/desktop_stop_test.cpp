// vendrill.exe's stop under Wine, through the client bridge against the
// private servers: the Stop button, Escape and the close box of either window
// end the server's backup, checked on the server. The backup goes into a FIFO
// on the server whose reader reads nothing until the stop has been carried
// out: the server's backup, far longer than the FIFO's buffer, waits on it,
// so it cannot finish before the stop.
#include <windows.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "bridge_tools.h"
#include "desktop_windows.h"
#include "hang_limit.h"
#include "other_client.h"
#include "qt_program.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

testing::Environment* const program = testing::AddGlobalTestEnvironment(new QtProgram);

// A backup of some megabytes: far more than a FIFO holds.
constexpr long kRows = 100000;

enum class StopWay { StopButton, EscapeInLog, CloseLog, CloseMain };

struct StopCase {
    const char* name;
    StopWay way;
};

long FirstNumber(const std::string& text) {
    const std::size_t digit = text.find_first_of("0123456789");
    return digit == std::string::npos ? -1 : std::stol(text.substr(digit));
}

class DesktopStopTest : public testing::TestWithParam<StopCase>, protected DesktopWindows {
  protected:
    // A window closed by the stop's question leaves the program running.
    DesktopStopTest() { QGuiApplication::setQuitOnLastWindowClosed(false); }

    // Runs the action once the condition holds, asked from the event loop.
    void When(std::function<bool()> condition, std::function<void()> action) {
        auto poll = std::make_shared<QTimer>();
        polls_.push_back(poll);
        poll->setInterval(10);
        QObject::connect(poll.get(), &QTimer::timeout, [poll = poll.get(), condition, action] {
            if (!condition()) return;
            poll->stop();
            action();
        });
        poll->start();
    }
    long Rows(const std::string& location) {
        return FirstNumber(RunIsql(
            server, "connect '" + location + "';\nset list on;\nselect count(*) from big;\n"));
    }
    long ServiceAttachments(const std::string& location) {
        return FirstNumber(RunIsql(server, "connect '" + location +
                                               "';\nset list on;\nselect count(*) from "
                                               "mon$attachments where mon$system_flag = 0 and "
                                               "mon$remote_process is null;\n"));
    }

  private:
    std::vector<std::shared_ptr<QTimer>> polls_;
};

QMessageBox* OpenQuestion() {
    return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
}

TEST_P(DesktopStopTest, EndsTheServersBackupAndNobodyElses) {
    const std::string name = std::string("bridge-desktop-stop-") + GetParam().name;
    fs::remove(LocalPath(server, name + ".fdb"));
    const std::string database = Location(name + ".fdb");
    RunIsql(server, "create database '" + database +
                        "';\n"
                        "create table big (id integer not null, name varchar(60));\ncommit;\n"
                        "set term ^;\nexecute block as declare i integer = 0; begin while (i < " +
                        std::to_string(kRows) +
                        ") do begin\n  insert into big values (:i, 'row number ' || :i || ' of "
                        "the big table');\n  i = i + 1; end end^\nset term ;^\ncommit;\n");
    const std::string fifo = name + ".fbk";
    // A reader that opens the FIFO and reads nothing, until it is ended.
    RunLinux(server, "rm -f " + fifo + " && mkfifo " + fifo + " && (sleep 900 <" + fifo +
                         " >/dev/null 2>&1 & echo $! >" + name + ".reader)");
    const auto readTheFifo = [&] {
        RunLinux(server, "cat " + fifo + " >/dev/null; kill $(cat " + name + ".reader); rm -f " +
                             name + ".reader");
    };
    OtherClient other(database, server, "gds32.dll");
    ASSERT_TRUE(other.Alive());

    TRecordedBoxes boxes;
    main->edDatabase()->setText(QString::fromStdString(database));
    main->edBackup()->setText(QString::fromStdString(ServerPath(server, fifo)));
    main->edUser()->setText(QString::fromStdString(server.user));
    main->edPassword()->setText(QString::fromStdString(server.password));
    bool stopped = false;
    auto answerYes = [&] {
        When([] { return OpenQuestion() != nullptr; },
             [&] {
                 stopped = true;
                 QTest::mouseClick(OpenQuestion()->button(QMessageBox::Yes), Qt::LeftButton);
             });
    };
    // The server's first line: its backup has begun; it soon waits on the FIFO.
    When([&] { return log->LogText().find("gbak:") != std::string::npos; },
         [&] {
             switch (GetParam().way) {
                 case StopWay::StopButton:
                     stopped = true;
                     QTest::mouseClick(log->btnStop(), Qt::LeftButton);
                     break;
                 case StopWay::EscapeInLog:
                     QTest::keyClick(log->Memo1(), Qt::Key_Escape);
                     answerYes();
                     break;
                 case StopWay::CloseLog:
                     log->close();
                     answerYes();
                     break;
                 case StopWay::CloseMain:
                     // What the close box sends: the system's close command.
                     PostMessageW(reinterpret_cast<HWND>(main->winId()), WM_SYSCOMMAND, SC_CLOSE,
                                  0);
                     answerYes();
                     break;
             }
         });
    // Should the stop not come, the FIFO is read after the overall limit,
    // so that the backup ends and the test fails rather than hangs.
    QTimer hang;
    hang.setSingleShot(true);
    QObject::connect(&hang, &QTimer::timeout,
                     [&] { RunLinux(server, "cat " + fifo + " >/dev/null"); });
    hang.start(kHangLimitMilliseconds);
    // Returns once the run has ended.
    QTest::mouseClick(main->btnStart(), Qt::LeftButton);
    hang.stop();
    const std::string text = log->LogText();
    ASSERT_TRUE(stopped) << text;
    EXPECT_NE(text.find("Stopped: the server has ended the backup."), std::string::npos) << text;
    EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('\n').toStdString();
    // The window asked to close closes once the stop has been carried out.
    if (GetParam().way == StopWay::CloseMain) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !main->isVisible(); }, kHangLimitMilliseconds));
    }
    // Now the FIFO is read: the server's backup goes on to find its
    // attachment gone, and removes its file.
    readTheFifo();
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(LocalPath(server, fifo)); }))
        << "the server kept its backup file";
    EXPECT_TRUE(WaitUntil([&] { return ServiceAttachments(database) == 0; }));
    EXPECT_TRUE(other.Alive()) << "the other client's attachment was ended";
    EXPECT_EQ(Rows(database), kRows);
}

INSTANTIATE_TEST_SUITE_P(Ways, DesktopStopTest,
                         testing::Values(StopCase{"StopButton", StopWay::StopButton},
                                         StopCase{"EscapeInLog", StopWay::EscapeInLog},
                                         StopCase{"CloseLog", StopWay::CloseLog},
                                         StopCase{"CloseMain", StopWay::CloseMain}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vendrill::test
