// vendrill.exe's windows on a Russian Windows (ANSI code page 1251) against
// the private Firebird servers, through the client bridge beside the test: a
// real backup of a database with a Cyrillic name, its log compared with the
// lines of Firebird's own gbak and saved in the code page; a real restore
// with the rows compared; the error box of a refused login.
#include <windows.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <algorithm>
#include <memory>
#include <string>

#include "bridge_tools.h"
#include "desktop_windows.h"
#include "engine/service/run.h"
#include "hang_limit.h"
#include "qt_program.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

namespace vendrill::test {
namespace {

testing::Environment* const program = testing::AddGlobalTestEnvironment(new QtProgram);

QString Text(const std::string& utf8) {
    return QString::fromStdString(utf8);
}

class DesktopServerTest : public testing::Test, protected DesktopWindows {
  protected:
    void Fill(const std::string& database, const std::string& backup, const std::string& password) {
        main->edDatabase()->setText(Text(database));
        main->edBackup()->setText(Text(backup));
        main->edUser()->setText(Text(server.user));
        main->edPassword()->setText(Text(password));
    }
    // Presses Start and waits for the run to end: its final empty line, or a
    // box.
    void Start(const TRecordedBoxes& boxes) {
        QTest::mouseClick(main->btnStart(), Qt::LeftButton);
        const bool ended = QTest::qWaitFor(
            [&] {
                const std::string text = log->LogText();
                return !boxes.texts.isEmpty() || text.ends_with("\r\n\r\n") || text == "\r\n";
            },
            kHangLimitMilliseconds);
        EXPECT_TRUE(ended) << "the run did not end; its log:\n" << log->LogText();
    }
    // The lines of the log without the empty line that ends every run.
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const std::string text = log->LogText();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            if (end == std::string::npos) break;
            lines.push_back(text.substr(at, end - at));
            at = end + 2;
        }
        if (!lines.empty() && lines.back().empty()) lines.pop_back();
        return lines;
    }
    // What Firebird's own gbak prints for the same verbose backup through the
    // Linux client, without the blank its one-line replies end each line with.
    std::vector<std::string> GbakLines(const std::string& database, const std::string& backup) {
        const std::string output = RunLinux(
            server, "rm -f '" + backup + "' && ISC_USER='" + server.user + "' ISC_PASSWORD='" +
                        server.password + "' LC_ALL=C.UTF-8 gbak -b -v -g -se '" + server.host +
                        ":service_mgr' '" + database + "' '" + backup + "'");
        std::vector<std::string> lines;
        for (std::size_t at = 0; at < output.size();) {
            std::size_t end = output.find('\n', at);
            if (end == std::string::npos) end = output.size();
            std::string line = output.substr(at, end - at);
            if (line.ends_with(' ')) line.pop_back();
            // This gbak asks for no workers; the window asks a server that
            // runs them (Firebird 5) for its default number.
            if (line == "gbak:use up to 1 parallel workers")
                line = "gbak:use up to " + std::to_string(kDefaultParallelWorkers) +
                       " parallel workers";
            lines.push_back(line);
            at = end + 1;
        }
        return lines;
    }
};

TEST_F(DesktopServerTest, BackupShowsTheServersLinesAndRestoreGivesTheSameRows) {
    const std::string databaseFile = "рабочая_база.fdb";
    std::filesystem::remove(LocalPath(server, databaseFile));
    CreateSample(server, Location(databaseFile));
    // gbak's backup goes to the same file, removed again before the window's.
    const std::string backup = ServerPath(server, "копия_окна.fbk");
    const std::vector<std::string> expected = GbakLines(ServerPath(server, databaseFile), backup);
    ASSERT_GT(expected.size(), 20u);
    std::filesystem::remove(LocalPath(server, "копия_окна.fbk"));
    TRecordedBoxes boxes;
    Fill(Location(databaseFile), backup, server.password);
    Start(boxes);
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('\n')).toStdString();
    // The Cyrillic of the server's lines (the database's name) intact.
    EXPECT_EQ(LogLines(), expected);

    // Saved in the code page: the name's letters are windows-1251 bytes.
    QTemporaryDir folder;
    const QString saved = folder.filePath(QStringLiteral("run.log"));
    TFakeFileDialogs dialogs;
    dialogs.Confirm(saved, 1);
    QTest::mouseClick(log->btnSave(), Qt::LeftButton);
    const QByteArray bytes = ReadFileBytes(saved).value_or("unreadable");
    EXPECT_TRUE(bytes.contains("\xF0\xE0\xE1\xEE\xF7\xE0\xFF_\xE1\xE0\xE7\xE0.fdb"))
        << bytes.left(200).toStdString();
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(boxes.texts.isEmpty());

    const std::string restored = "восстановлена_окном.fdb";
    std::filesystem::remove(LocalPath(server, restored));
    QTest::mouseClick(main->btnRestore(), Qt::LeftButton);
    Fill(Location(restored), backup, server.password);
    main->edPageSize()->setText(QStringLiteral("16384"));
    Start(boxes);
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('\n')).toStdString();
    const std::vector<std::string> lines = LogLines();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "gbak:finishing, closing, and going home"),
              lines.end());
    EXPECT_EQ(SampleRows(server, Location(restored)), SampleRows(server, Location(databaseFile)));
    const std::string pageSize =
        RunIsql(server, "connect '" + Location(restored) +
                            "';\nset list on;\nselect mon$page_size from mon$database;\n");
    EXPECT_NE(pageSize.find("16384"), std::string::npos) << pageSize;
}

TEST_F(DesktopServerTest, ARefusedLoginShowsTheTranslatedErrorBox) {
    TRecordedBoxes boxes;
    Fill(Location("any.fdb"), ServerPath(server, "any.fbk"), "wrong-" + server.password);
    Start(boxes);
    ASSERT_EQ(boxes.texts.size(), 1);
    const QString text = boxes.texts.front();
    EXPECT_TRUE(text.contains(QStringLiteral("Неверный логин или пароль"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("user name and password are not defined")))
        << text.toStdString();
}

}  // namespace
}  // namespace vendrill::test
