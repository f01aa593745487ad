// The storage on the program's real main window, with the application's
// error presentation, attached as start-up attaches it.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QToolButton>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "qt_program.h"
#include "settings/reg_file_store.h"
#include "settings_printers.h"
#include "test_server.h"
#include "ui/main_window/vendrill_main.h"

// Drives the real main window through starts and closes, and checks what it leaves in its settings
// file and what the next start brings back. The fixture points XDG_CONFIG_HOME at a scratch
// folder, so each start within a test shares one file, and it collects error boxes in a list
// instead of showing them. A test closes one window, reads the file through a separate store, then
// starts a second window on the same folder. The printers stand in the global namespace, where
// Qt's types live, so that googletest finds them.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QPoint& point, std::ostream* out) {
    *out << '(' << point.x() << ", " << point.y() << ')';
}

namespace vendrill {
namespace {

namespace fs = std::filesystem;

// Registered during static initialization, before the tests run; googletest owns the object and
// deletes it.
testing::Environment* const program = testing::AddGlobalTestEnvironment(new test::QtProgram);

using test::ReadAll;

class MainWindowStorageTest : public testing::Test {
  protected:
    void SetUp() override {
        // Copied into a string before setenv below, which may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", scratch.path().c_str(), 1);
        // The presenter captures this fixture, so TearDown must put the former one back before the
        // fixture is gone.
        previousBox_ = TApplication::SetErrorBoxPresenter(
            [this](const QString&, const QString& text) { boxes << text; });
    }
    void TearDown() override {
        TApplication::SetErrorBoxPresenter(previousBox_);
        // The window belonged to the test body and is already destroyed here, so the global must
        // not keep pointing at it.
        VendrillMain = nullptr;
        // An empty optional means the variable was not set at all, which differs from set but
        // empty; only the first case unsets it.
        if (oldConfig_) {
            ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
    }

    // One start of the program's main window, its storage attached.
    std::unique_ptr<TVendrillMain> Start() {
        auto window = std::make_unique<TVendrillMain>();
        // The global only borrows the window; the returned pointer owns it.
        VendrillMain = window.get();
        window->AttachStorage();
        return window;
    }

    test::ScratchDir scratch;
    // Built from scratch, so it must stay declared after it.
    fs::path file = scratch.path() / "Vendrill" / "VendrillMain.reg";
    QStringList boxes;

  private:
    std::optional<std::string> oldConfig_;
    TApplication::ErrorBoxPresenter previousBox_;
};

TEST_F(MainWindowStorageTest, FieldsAndPlaceSurviveARestartAndThePasswordIsStoredNowhere) {
    const QString database = QString::fromUtf8("localhost:C:\\Базы\\db.fdb");
    const QString password = QString::fromUtf8("pw-Секрет-42");
    {
        auto window = Start();
        window->show();
        EXPECT_EQ(window->edUser()->text(), "SYSDBA");
        EXPECT_EQ(window->pos(), QPoint(350, 229));
        window->edDatabase()->setText(database);
        window->edBackup()->setText("C:\\backup\\db.fbk");
        EXPECT_FALSE(window->chkLocalBackup()->isChecked());
        window->chkLocalBackup()->setChecked(true);
        window->edUser()->setText("ADMIN");
        window->edPassword()->setText(password);
        window->move(200, 150);
        // Closing is what saves; the end of the block then destroys the window, so the next start
        // can only know what the file holds.
        ASSERT_TRUE(window->close());
    }
    const KeyValues stored = RegFileStore(file.parent_path()).Load();
    // Seven values for the window's place and four for the fields: database, backup, user and the
    // local backup box. The unticked verify box adds none.
    ASSERT_EQ(stored.values().size(), 11u) << ReadAll(file);
    EXPECT_EQ(*stored.Find("chkLocalBackup_Checked"), TextValue("True"));
    EXPECT_EQ(*stored.Find("edDatabase_Text"), TextValue(database.toStdString()));
    EXPECT_EQ(*stored.Find("edUser_Text"), TextValue("ADMIN"));
    const std::string bytes = ReadAll(file);
    EXPECT_EQ(bytes.find(password.toStdString()), std::string::npos);
    // Searched for separately, so that a password stored only in part is found too.
    EXPECT_EQ(bytes.find("Секрет"), std::string::npos);

    auto window = Start();
    window->show();
    EXPECT_EQ(window->edDatabase()->text(), database);
    EXPECT_EQ(window->edBackup()->text(), "C:\\backup\\db.fbk");
    EXPECT_EQ(window->edUser()->text(), "ADMIN");
    EXPECT_TRUE(window->chkLocalBackup()->isChecked());
    EXPECT_EQ(window->edPassword()->text(), "");
    EXPECT_EQ(window->pos(), QPoint(200, 150));
    EXPECT_EQ(window->size(), QSize(495, 260));
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

// The box that proves a backup: off at first and left out of the settings
// while it stays off, remembered once ticked, in Backup mode and Restore.
TEST_F(MainWindowStorageTest, TheVerifyBoxIsRememberedOnceTicked) {
    {
        auto window = Start();
        window->show();
        EXPECT_FALSE(window->chkVerify()->isChecked());
        ASSERT_TRUE(window->close());
    }
    // Absent altogether, not stored as "False".
    EXPECT_FALSE(RegFileStore(file.parent_path()).ReadValue("chkVerify_Checked"));
    {
        auto window = Start();
        window->show();
        window->chkVerify()->setChecked(true);
        // A restore ignores the box but keeps its tick.
        window->btnRestore()->click();
        EXPECT_FALSE(window->chkVerify()->isEnabled());
        ASSERT_TRUE(window->close());
    }
    EXPECT_EQ(RegFileStore(file.parent_path()).ReadValue("chkVerify_Checked"), TextValue("True"));
    auto window = Start();
    window->show();
    EXPECT_TRUE(window->chkVerify()->isChecked());
    // The last window was closed in Restore with the box disabled; the new one has it enabled
    // again.
    EXPECT_TRUE(window->chkVerify()->isEnabled());
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

TEST_F(MainWindowStorageTest, AKeyThatCannotBeWrittenShowsTheErrorAtCloseAndAgainAtTheEnd) {
    const QString message = "Unable to create key 'Software\\Vendrill\\VendrillMain'";
    // The store's folder cannot be created where a regular file has its name. The temporary stream
    // closes at the end of this statement, before the window starts.
    std::ofstream(file.parent_path()) << "a file where the folder belongs";
    auto window = Start();
    window->show();
    // A failed save must not keep the window open.
    EXPECT_TRUE(window->close());
    EXPECT_FALSE(window->isVisible());
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_TRUE(boxes[0].startsWith(message)) << boxes[0].toStdString();
    // Destroying the window tries the save again, which fails for the same reason and shows the
    // same text a second time.
    window.reset();
    ASSERT_EQ(boxes.size(), 2);
    EXPECT_EQ(boxes[1], boxes[0]);
}

}  // namespace
}  // namespace vendrill
