// The program's real main window on Windows, its storage attached as start-up
// attaches it: the fields and the place go to the registry when the window
// closes and come back at the next start through SetWindowPlacement; the
// password is written nowhere. The registry is a HKEY_CURRENT_USER of this
// program's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>

#include <memory>
#include <string>

#include "qt_program.h"
#include "registry_tools.h"
#include "ui/main_window/vendrill_main.h"

namespace vendrill {
namespace {

using test::ReadAllValues;
using test::Utf16Value;

// Both the cleanup around a test and the read of what the window stored use this one path below
// HKEY_CURRENT_USER, so they must stay in step.
const std::wstring kFormKey = L"Software\\Vendrill\\VendrillMain";

// googletest sets environments up in the order they are added and tears them down in reverse, so
// the private registry is in place before the Qt program starts and outlasts it. googletest owns
// and deletes both.
testing::Environment* const ownCurrentUser =
    testing::AddGlobalTestEnvironment(new test::OwnCurrentUser);
testing::Environment* const program = testing::AddGlobalTestEnvironment(new test::QtProgram);

// The caller owns the window. VendrillMain is a plain pointer to it, set before the storage is
// attached, and holds good only while the returned pointer lives.
std::unique_ptr<TVendrillMain> Start() {
    auto window = std::make_unique<TVendrillMain>();
    VendrillMain = window.get();
    window->AttachStorage();
    return window;
}

// GetWindowPlacement fails unless the length is filled in first. The rectangle is the one the
// window has when neither minimized nor maximized.
RECT NormalPosition(QWidget& window) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    EXPECT_TRUE(GetWindowPlacement(reinterpret_cast<HWND>(window.winId()), &placement));
    return placement.rcNormalPosition;
}

// Gives left, top, right, bottom, the order NormPos is compared in: a window from 200,150 to
// 600,450 becomes "200,150,600,450".
std::wstring Join(const RECT& r) {
    return std::to_wstring(r.left) + L',' + std::to_wstring(r.top) + L',' +
           std::to_wstring(r.right) + L',' + std::to_wstring(r.bottom);
}

// Searches raw bytes, whatever the value's registry type. The text goes in as UTF-16 without its
// terminator, so it is also found in the middle of a longer string.
bool Contains(const test::RawValue& value, const std::wstring& text) {
    const std::string bytes(value.data.begin(), value.data.end());
    const std::string units(reinterpret_cast<const char*>(text.data()),
                            text.size() * sizeof(wchar_t));
    return bytes.find(units) != std::string::npos;
}

class MainWindowRegistryTest : public testing::Test {
  protected:
    void SetUp() override {
        // Values left by an interrupted run would fill the fields and upset both the default user
        // name and the count of stored values.
        test::DeleteKeyTree(HKEY_CURRENT_USER, kFormKey);
        previousBox_ = TApplication::SetErrorBoxPresenter(
            [this](const QString&, const QString& text) { boxes << text; });
    }
    void TearDown() override {
        // The presenter set in SetUp captures this fixture, so it must be gone before the fixture
        // is destroyed.
        TApplication::SetErrorBoxPresenter(previousBox_);
        VendrillMain = nullptr;
        test::DeleteKeyTree(HKEY_CURRENT_USER, kFormKey);
    }

    QStringList boxes;

  private:
    TApplication::ErrorBoxPresenter previousBox_;
};

TEST_F(MainWindowRegistryTest, FieldsAndPlaceComeBackThroughTheRegistryAndThePasswordIsNowhere) {
    ASSERT_EQ(GetACP(), 1251u) << "the Wine prefix runs as a Russian Windows";
    const QString database = QStringLiteral("localhost:C:\\Базы\\db.fdb");
    // Kept outside the block, since it is compared after the first window is destroyed.
    RECT shown{};
    {
        auto window = Start();
        window->show();
        EXPECT_EQ(window->edUser()->text(), "SYSDBA");
        window->edDatabase()->setText(database);
        window->edBackup()->setText(QStringLiteral("C:\\backup\\db.fbk"));
        window->edUser()->setText(QStringLiteral("Админ"));
        window->chkLocalBackup()->setChecked(true);
        window->edPassword()->setText(QStringLiteral("pw-Секрет-42"));
        window->move(200, 150);
        // Lets the pending events of the move be handled before the position is read.
        QCoreApplication::processEvents();
        shown = NormalPosition(*window);
        ASSERT_TRUE(window->close());
    }
    const auto stored = ReadAllValues(HKEY_CURRENT_USER, kFormKey);
    // The ten values of the fields and the place, and where the backup file is.
    ASSERT_EQ(stored.size(), 11u);
    EXPECT_EQ(stored.at(L"chkLocalBackup_Checked"), Utf16Value(REG_SZ, L"True"));
    EXPECT_EQ(stored.at(L"edDatabase_Text"), Utf16Value(REG_SZ, database.toStdWString()));
    EXPECT_EQ(stored.at(L"edBackup_Text"), Utf16Value(REG_SZ, L"C:\\backup\\db.fbk"));
    EXPECT_EQ(stored.at(L"edUser_Text"), Utf16Value(REG_SZ, L"\u0410\u0434\u043c\u0438\u043d"));
    EXPECT_EQ(stored.at(L"NormPos"), Utf16Value(REG_SZ, Join(shown)));
    // The password is sought in two forms: its Cyrillic part as UTF-16, and its ASCII start as
    // single bytes, which a UTF-16 copy would not match because of the zero bytes between the
    // letters.
    for (const auto& [name, value] : stored) {
        EXPECT_FALSE(Contains(value, L"\u0421\u0435\u043a\u0440\u0435\u0442"))
            << "in " << name.size();
        const std::string bytes(value.data.begin(), value.data.end());
        EXPECT_EQ(bytes.find("pw-"), std::string::npos);
    }

    // A second window, made after the first is gone, can have these values only from storage; the
    // user name differs from the default seen earlier.
    auto window = Start();
    window->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(Join(NormalPosition(*window)), Join(shown)) << "the place comes back as it was";
    EXPECT_EQ(window->pos(), QPoint(200, 150));
    EXPECT_EQ(window->edDatabase()->text(), database);
    EXPECT_EQ(window->edUser()->text(), QStringLiteral("Админ"));
    EXPECT_TRUE(window->chkLocalBackup()->isChecked());
    EXPECT_EQ(window->edPassword()->text(), "");
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join('\n').toStdString();
}

}  // namespace
}  // namespace vendrill
