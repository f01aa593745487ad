/*
 * Runs the form storage against real Qt widgets and a file store in a scratch folder. The test
 * window calls the storage just before it is shown, after it accepts a close, and while it is
 * destroyed. The tests then check the fields and place it restores, the values it writes, and the
 * errors it reports. Each new window on the same folder stands for another start of the program,
 * so what one saves the next restores.
 */
#include "settings/qt/form_storage_adapter.h"

#include <gtest/gtest.h>

#include "settings_printers.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "qt_application.h"
#include "settings/reg_file_store.h"
#include "test_server.h"

// Readable failure messages for the Qt types.
inline void PrintTo(const QPoint& point, std::ostream* out) {
    *out << '(' << point.x() << ", " << point.y() << ')';
}
// Kept in the global namespace, where QString lives, so that GoogleTest finds it.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace vendrill {
namespace {

namespace fs = std::filesystem;

const std::string kCreateError = "Unable to create key 'Software\\Vendrill\\VendrillMain'";

// GoogleTest takes ownership, so there is no delete. Registration happens before main runs the
// tests, as a widget needs a QApplication to exist first.
testing::Environment* const qtApplication =
    testing::AddGlobalTestEnvironment(new test::QtApplication);

// A main window as the storage meets it: three remembered fields, a
// password, the designed place, and handlers of its own for show and close.
// It owns the storage and calls it as the program's main window does.
class MainWindow : public QWidget {
  public:
    MainWindow() {
        setObjectName("VendrillMain");
        edDatabase = AddEdit("edDatabase", "");
        edBackup = AddEdit("edBackup", "");
        edUser = AddEdit("edUser", "SYSDBA");
        edPassword = AddEdit("edPassword", "");
        edPassword->setEchoMode(QLineEdit::Password);
        setFixedSize(495, 260);
        move(350, 229);
    }
    // The storage has to be told here, in the destructor body: the line edits are children that
    // the QWidget destructor deletes later, so their text can still be read and saved.
    ~MainWindow() override {
        if (storage) storage->WindowDestroying();
    }

    void Attach(std::unique_ptr<ValueStore> store, ErrorReporter report) {
        storage = std::make_unique<FormStorageAdapter>(
            this, std::vector<StoredField>{Field(edDatabase), Field(edBackup), Field(edUser)},
            std::move(store), std::move(report));
    }

    // The storage is called before QWidget::setVisible, so the restore is done before the show
    // event and before anything appears on the screen. The isVisible test leaves out calls on a
    // window already shown, but a show after a hide does reach the storage again.
    void setVisible(bool visible) override {
        if (visible && storage && !isVisible()) storage->WindowShowing();
        QWidget::setVisible(visible);
    }

    QStringList Texts() const { return {edDatabase->text(), edBackup->text(), edUser->text()}; }

    QLineEdit* edDatabase;
    QLineEdit* edBackup;
    QLineEdit* edUser;
    QLineEdit* edPassword;
    // When set, closeEvent ignores the event and returns before the storage hears of it.
    bool refuseClose = false;
    // What the window's own show handler found.
    QStringList textsAtShow;
    QPoint placeAtShow;
    // Starts as true so that a false value proves the show handler ran.
    bool platformWindowVisibleAtShow = true;
    // Members are destroyed before the QWidget base, so the storage goes while the line edits it
    // refers to still exist.
    std::unique_ptr<FormStorageAdapter> storage;

  protected:
    void showEvent(QShowEvent* event) override {
        textsAtShow = Texts();
        placeAtShow = pos();
        // The handle is null until Qt has created the platform window, which counts as not
        // visible.
        platformWindowVisibleAtShow = windowHandle() != nullptr && windowHandle()->isVisible();
        QWidget::showEvent(event);
    }
    void closeEvent(QCloseEvent* event) override {
        if (refuseClose) {
            event->ignore();
            return;
        }
        QWidget::closeEvent(event);
        // Reached only once the close has been accepted, so a refused close saves nothing.
        if (storage) storage->WindowClosed();
    }

  private:
    static StoredField Field(QLineEdit* edit) {
        // The lambdas hold the bare pointer, so they may be called only while the line edit
        // exists. Text crosses as UTF-8 in both directions.
        return {edit->objectName().toStdString(), [edit] { return edit->text().toStdString(); },
                [edit](const std::string& text) { edit->setText(QString::fromStdString(text)); }};
    }

    QLineEdit* AddEdit(const char* name, const char* text) {
        auto* edit = new QLineEdit(QString::fromUtf8(text), this);
        // The object name becomes part of the stored name: "edUser" is saved as "edUser_Text".
        edit->setObjectName(name);
        return edit;
    }
};

using test::ReadAll;

class FormStorageAdapterTest : public testing::Test {
  protected:
    // A main window with the storage attached, as the program wires it.
    std::unique_ptr<MainWindow> Open() {
        auto window = std::make_unique<MainWindow>();
        // The callback writes to the fixture's errors, which outlive a window local to the test,
        // so a report made during its destruction still has a place to go.
        window->Attach(std::make_unique<RegFileStore>(folder),
                       [this](std::exception& error) { errors.push_back(error.what()); });
        return window;
    }

    std::optional<StoredValue> Stored(const std::string& name) const {
        // A separate store object on the same folder, so the answer does not come from the one the
        // window holds.
        return RegFileStore(folder).ReadValue(name);
    }

    // Replaces the whole file, so values from an earlier save are gone. Each line must bring its
    // own quotes and "\r\n"; binary mode keeps these as written.
    void StoreLines(const std::string& lines) const {
        fs::create_directories(folder);
        std::ofstream(RegFileStore(folder).file(), std::ios::binary)
            << "Windows Registry Editor Version 5.00\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\Vendrill\\VendrillMain]\r\n"
            << lines;
    }

    test::ScratchDir scratch;
    // Initialised from scratch, so it must stay declared after it. The folder itself is not
    // created here, and some tests rely on its absence.
    fs::path folder = scratch.path() / "Vendrill";
    std::vector<std::string> errors;
};

TEST_F(FormStorageAdapterTest, RestoresAtTheFirstShowAndSavesWhenTheWindowCloses) {
    const QString database = QString::fromUtf8("localhost:C:\\data\\Базы.fdb");
    // Quotes and backslashes have a meaning of their own in the file's format, so this checks that
    // they survive being written and read back.
    const QString backup = "C:\\backup \"1\".fbk";
    const std::string password = "pw-Секрет-42";
    {
        auto window = Open();
        window->show();
        EXPECT_EQ(window->textsAtShow, QStringList({"", "", "SYSDBA"}));
        EXPECT_EQ(window->pos(), QPoint(350, 229));
        EXPECT_FALSE(fs::exists(folder)) << "the first start writes nothing until the close";

        window->edDatabase->setText(database);
        window->edBackup->setText(backup);
        window->edUser->clear();
        window->edPassword->setText(QString::fromStdString(password));
        window->move(120, 80);
        // Taken while the window is still open, as the saved place is expected to match the frame,
        // not just the client area.
        const QRect frame = window->frameGeometry();
        // The close box: the platform asks the window to close.
        ASSERT_TRUE(window->windowHandle()->close());
        EXPECT_FALSE(window->isVisible());

        // The order is left, top, right, bottom. With a frame of 495 by 260 this gives
        // "120,80,615,340".
        const std::string normal = "120,80," + std::to_string(120 + frame.width()) + ',' +
                                   std::to_string(80 + frame.height());
        const QSize screen = QGuiApplication::primaryScreen()->size();
        // The place is stored twice, once plain and once under the screen size, for example
        // "NormPos(1024x768)".
        const std::string suffix =
            '(' + std::to_string(screen.width()) + 'x' + std::to_string(screen.height()) + ')';
        EXPECT_EQ(Stored("NormPos"), TextValue(normal));
        EXPECT_EQ(Stored("NormPos" + suffix), TextValue(normal));
        EXPECT_EQ(Stored("edDatabase_Text"), TextValue(database.toStdString()));
        EXPECT_EQ(Stored("edBackup_Text"), TextValue(backup.toStdString()));
        EXPECT_EQ(Stored("edUser_Text"), TextValue(""));
        // Three field texts, NormPos and MinMaxPos twice each, and FormVersion, Flags and
        // PixelsPerInch make ten.
        EXPECT_EQ(RegFileStore(folder).Load().values().size(), 10u);
        const std::string file = ReadAll(RegFileStore(folder).file());
        EXPECT_EQ(file.find(password), std::string::npos);
        // Searched for separately, so that a partial copy of the password is noticed too.
        EXPECT_EQ(file.find("Секрет"), std::string::npos);
    }
    auto window = Open();
    window->show();
    EXPECT_EQ(window->textsAtShow, QStringList({database, backup, ""}))
        << "restored before the window's own show handler";
    EXPECT_EQ(window->placeAtShow, QPoint(120, 80));
    EXPECT_FALSE(window->platformWindowVisibleAtShow) << "restored before the window is visible";
    EXPECT_EQ(window->pos(), QPoint(120, 80));
    EXPECT_EQ(window->size(), QSize(495, 260));
    EXPECT_EQ(window->edPassword->text(), "");

    // Showing again restores nothing again.
    window->hide();
    // The stored text now differs from the empty field, so a second restore would show up as
    // "later".
    StoreLines("\"edUser_Text\"=\"later\"\r\n");
    window->show();
    EXPECT_EQ(window->edUser->text(), "");
    EXPECT_TRUE(errors.empty());
}

TEST_F(FormStorageAdapterTest, AWindowThatRefusesToCloseSavesNothing) {
    auto window = Open();
    window->show();
    window->refuseClose = true;
    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(fs::exists(folder));

    window->refuseClose = false;
    window->edUser->setText("ADMIN");
    EXPECT_TRUE(window->close());
    EXPECT_EQ(Stored("edUser_Text"), TextValue("ADMIN"));
}

TEST_F(FormStorageAdapterTest, TheDestroySavesOnlyWhenNoSaveCompleted) {
    {
        auto window = Open();
        window->show();
        ASSERT_TRUE(window->close());
        // A marker written behind the window's back: if the destructor saved again after the
        // completed close, "SYSDBA" would replace it.
        ASSERT_TRUE(RegFileStore(folder).WriteText("edUser_Text", "changed in between"));
    }
    EXPECT_EQ(Stored("edUser_Text"), TextValue("changed in between"));

    auto window = Open();
    window->show();
    window->edDatabase->setText("db.fdb");
    window->move(40, 30);
    // Destroys the window without a close, so the save has to come from the destructor.
    window.reset();
    EXPECT_EQ(Stored("edDatabase_Text"), TextValue("db.fdb"))
        << "the destroy-time save finds the edits still there";
    EXPECT_EQ(Stored("edUser_Text"), TextValue("changed in between"))
        << "what the restore brought back is saved again";
    const auto normal = Stored("NormPos");
    ASSERT_TRUE(normal.has_value());
    // Only left and top are compared, as right and bottom depend on the size of the frame.
    EXPECT_TRUE(normal->data.starts_with("40,30,")) << normal->data;
    EXPECT_TRUE(errors.empty());
}

TEST_F(FormStorageAdapterTest, AKeyThatCannotBeCreatedIsReportedAtCloseAndAgainAtDestroy) {
    fs::create_directories(folder.parent_path());
    // A regular file at the folder's path keeps the folder, and so the key, from being created.
    std::ofstream(folder) << "a file where the folder belongs";
    auto window = Open();
    window->show();
    EXPECT_TRUE(window->close()) << "the window closes all the same";
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(errors, std::vector<std::string>{kCreateError});
    // The failed save does not count as completed, so the destructor tries again and the same
    // error is reported a second time.
    window.reset();
    EXPECT_EQ(errors, (std::vector<std::string>{kCreateError, kCreateError}));
}

TEST_F(FormStorageAdapterTest, AStoredPlaceNotWhollyOnAScreenComesWhollyOntoIt) {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    StoreLines("\"NormPos\"=\"5000,5000\"\r\n");
    auto far = Open();
    far->show();
    EXPECT_TRUE(screen.intersects(far->frameGeometry())) << far->pos().x() << "," << far->pos().y();
    // The close saves this window's own values; the next StoreLines replaces the file, so the
    // following window starts from the place given there.
    far->close();

    // Both coordinates lie outside, so both are brought to the edge.
    StoreLines("\"NormPos\"=\"-20,-5\"\r\n");
    auto partly = Open();
    partly->show();
    EXPECT_EQ(partly->pos(), screen.topLeft())
        << "a place partly on the screen comes wholly onto it";
    partly->close();

    StoreLines("\"NormPos\"=\"37,41\"\r\n");
    auto corner = Open();
    corner->show();
    // The stored place is counted from the corner of the available area: if that began at (0, 30),
    // the window would stand at (37, 71).
    EXPECT_EQ(corner->pos(), screen.topLeft() + QPoint(37, 41))
        << "a place wholly on the screen is kept";
}

TEST_F(FormStorageAdapterTest, AWindowAndAStoreAreNeeded) {
    // No storage is attached to this window, which is why its handlers and destructor test the
    // pointer first.
    MainWindow window;
    EXPECT_THROW(FormStorageAdapter(&window, {}, nullptr, nullptr), std::invalid_argument);
    EXPECT_THROW(FormStorageAdapter(nullptr, {}, std::make_unique<RegFileStore>(folder), nullptr),
                 std::invalid_argument);
}

}  // namespace
}  // namespace vendrill
