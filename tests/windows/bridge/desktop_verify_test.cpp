// vendrill.exe's "Verify by test restore" under Wine, through the client
// bridge against the private servers: the box in its place for backups only,
// and a ticked backup of a database with a Cyrillic name proved by a test
// restore, from a backup on the server and from one kept on this computer,
// with no scratch database left behind.
#include <windows.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bridge_tools.h"
#include "hang_limit.h"
#include "qt_program.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

namespace vendrill::test {
namespace {

namespace fs = std::filesystem;

// The database whose backups this test proves.
const std::string kProvedDatabase = "проверяемая.fdb";

testing::Environment* const program = testing::AddGlobalTestEnvironment(new QtProgram);

class DesktopVerifyTest : public testing::Test {
  protected:
    DesktopVerifyTest() : server(RequireTestServer()) {
        main = std::make_unique<TVendrillMain>();
        VendrillMain = main.get();
        log = std::make_unique<TVendrillLog>();
        VendrillLog = log.get();
        main->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(main.get(), kHangLimitMilliseconds));
    }
    ~DesktopVerifyTest() override {
        log.reset();
        main.reset();
    }

    std::string Location(const std::string& fileName) const {
        return server.host + ":" + ServerPath(server, fileName);
    }
    void Fill(const std::string& database, const QString& backup) {
        main->edDatabase()->setText(QString::fromStdString(database));
        main->edBackup()->setText(backup);
        main->edUser()->setText(QString::fromStdString(server.user));
        main->edPassword()->setText(QString::fromStdString(server.password));
    }
    // The run goes on inside the click, its own event loop turning, and has
    // ended when the click returns.
    std::string Run() {
        QTest::mouseClick(main->btnStart(), Qt::LeftButton);
        EXPECT_FALSE(log->btnStop()->isVisible()) << "the run goes on";
        return log->LogText();
    }
    // The scratch databases of this test's proofs in the server's data
    // folder; other tests prove their own backups there at the same time.
    std::vector<std::string> ScratchDatabases() const {
        std::vector<std::string> found;
        const fs::path folder = fs::path(LocalPath(server, "x")).parent_path();
        const std::u8string utf8(kProvedDatabase.begin(), kProvedDatabase.end());
        const std::wstring stem = fs::path(utf8).stem().wstring() + L".proof-";
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().wstring().starts_with(stem))
                found.push_back(entry.path().filename().string());
        return found;
    }

    const TestServer& server;
    std::unique_ptr<TVendrillMain> main;
    std::unique_ptr<TVendrillLog> log;
};

TEST_F(DesktopVerifyTest, TheBoxLiesInFreeSpaceForBackupsOnly) {
    QCheckBox* box = main->chkVerify();
    QWidget* panel = box->parentWidget();
    EXPECT_EQ(box->geometry(), QRect(192, 200, 185, 17));
    EXPECT_EQ(box->text(), QStringLiteral("Verify by test restore"));
    EXPECT_FALSE(box->isChecked());
    // With the fonts of this system its caption fits, and it covers nothing.
    EXPECT_LE(box->sizeHint().width(), box->width());
    for (QWidget* other : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == box || !other->isVisible()) continue;
        EXPECT_FALSE(other->geometry().intersects(box->geometry()))
            << other->objectName().toStdString();
    }
    EXPECT_TRUE(box->isEnabled());
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(main->btnRestore(), Qt::LeftButton);
    EXPECT_FALSE(box->isEnabled());
    EXPECT_TRUE(box->isChecked());
    QTest::mouseClick(main->btnBackup(), Qt::LeftButton);
    EXPECT_TRUE(box->isEnabled());
}

TEST_F(DesktopVerifyTest, ATickedBackupIsProvedOnTheServerAndFromThisComputer) {
    const std::string databaseFile = kProvedDatabase;
    fs::remove(LocalPath(server, databaseFile));
    CreateSample(server, Location(databaseFile));
    const std::string onServer = ServerPath(server, "проверяемая.fbk");
    fs::remove(LocalPath(server, "проверяемая.fbk"));
    TRecordedBoxes boxes;
    QTest::mouseClick(main->chkVerify(), Qt::LeftButton);
    ASSERT_TRUE(main->chkVerify()->isChecked());

    Fill(Location(databaseFile), QString::fromStdString(onServer));
    std::string text = Run();
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(text.find("gbak:closing file, committing, and finishing"), std::string::npos) << text;
    EXPECT_NE(text.find("Vendrill: test restore of the backup into the scratch database"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("Proved by a test restore: 2 tables, 600 records, validation clean"),
              std::string::npos)
        << text;
    EXPECT_TRUE(fs::exists(LocalPath(server, "проверяемая.fbk")));
    EXPECT_TRUE(ScratchDatabases().empty());
    // The caption is the designed one again.
    EXPECT_EQ(log->windowTitle(), QStringLiteral("Backup/Restore Log"));

    QTemporaryDir folder;
    const QString here = folder.filePath(QStringLiteral("копия здесь.fbk"));
    main->chkLocalBackup()->setChecked(true);
    Fill(Location(databaseFile), QDir::toNativeSeparators(here));
    text = Run();
    ASSERT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join(QLatin1Char('\n')).toStdString();
    EXPECT_NE(text.find("The backup is on this computer:"), std::string::npos) << text;
    EXPECT_NE(text.find("Proved by a test restore: 2 tables, 600 records, validation clean"),
              std::string::npos)
        << text;
    EXPECT_TRUE(QFile::exists(here));
    EXPECT_TRUE(ScratchDatabases().empty());
}

}  // namespace
}  // namespace vendrill::test
