/*
 * Checks what the user gets to see when a handler raises or the mouse rests on a widget. An
 * exception reaches the application either through ClickRunning, which passes it to
 * HandleException, or by escaping from an event handler during delivery; from there it goes to
 * OnException if that is set, and otherwise to the box presenter. The fixture replaces the
 * presenter with one that records, so most tests open no window for the error. A TdmAppException
 * adds the translation for as long as it lives. All tests share one application object, so
 * whatever a test hooks into it has to be taken out again.
 */
#include "errors/qt/application.h"

#include <gtest/gtest.h>

#include <QHelpEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <functional>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include "errors/qt/app_exception_dm.h"

namespace {

using vendrill::TApplication;
using vendrill::TdmAppException;

// One application object for the whole test program, as in the real one.
class ApplicationEnvironment : public testing::Environment {
  public:
    // Qt's application object keeps referring to argc and argv for as long as it lives, so all
    // three are static and not locals of this method.
    void SetUp() override {
        static int argc = 1;
        static char name[] = "errors_Qt_Hook.test";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<TApplication>(argc, argv);
    }
    // Destroys the application while the program is still running normally, not among the static
    // objects at exit.
    void TearDown() override { app.reset(); }

    static inline std::unique_ptr<TApplication> app;
};

// The initializer registers the environment before main runs. Googletest takes ownership of the
// pointer, so nothing here deletes it.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

// Valid only between the environment's SetUp and TearDown; outside them the pointer is null.
TApplication& App() {
    return *ApplicationEnvironment::app;
}

struct Box {
    QString caption;
    QString text;
};

// Records the boxes the application would open.
class ApplicationTest : public testing::Test {
  protected:
    void SetUp() override {
        // The lambda holds this, so it must not stay installed after the test; TearDown swaps the
        // saved presenter back in.
        previous_ =
            TApplication::SetErrorBoxPresenter([this](const QString& caption, const QString& text) {
                boxes.push_back({caption, text});
            });
    }
    void TearDown() override {
        TApplication::SetErrorBoxPresenter(std::move(previous_));
        // The hooks set by tests capture their local variables by reference, and the application
        // outlives those, so none may be left for the next test.
        App().OnException = nullptr;
        App().OnShowHint = nullptr;
    }

    // Clicks a real button whose click handler runs handler and, like every
    // handler of the program, hands what it raises to the application on the
    // spot, so nothing unwinds through Qt's code. Reports whether it ran.
    static bool ClickRunning(const std::function<void(QPushButton&)>& handler) {
        QPushButton button(QStringLiteral("Start !"));
        button.resize(185, 69);
        // The simulated click needs a widget that is shown.
        button.show();
        bool ran = false;
        QObject::connect(&button, &QPushButton::clicked, [&] {
            // Set before the handler runs, so a handler that throws still counts as having run.
            ran = true;
            try {
                handler(button);
            } catch (std::exception& e) {
                App().HandleException(&button, e);
            }
        });
        // Delivers the press and the release before it returns, so ran is final on the next line.
        QTest::mouseClick(&button, Qt::LeftButton);
        return ran;
    }

    std::vector<Box> boxes;

  private:
    TApplication::ErrorBoxPresenter previous_;
};

// The test program's file is errors_Qt_Hook.test.
const QString kCaption = QStringLiteral("errors_qt_hook");

TEST_F(ApplicationTest, AbortInClickHandlerShowsNoBox) {
    TdmAppException dmAppException(&App());
    EXPECT_TRUE(ClickRunning([](QPushButton&) { throw vendrill::EAbort(); }));
    EXPECT_TRUE(boxes.empty());

    // The hook stays in place for the next error.
    EXPECT_TRUE(ClickRunning([](QPushButton&) { throw vendrill::EMyException("Stop"); }));
    // One box in all: the second exception's, with none from the abort before it.
    EXPECT_EQ(boxes.size(), 1u);
}

// One row of a table test. The name marks the row in failure messages, and shown is the full text
// expected in the box; left empty, it stands for no box.
struct Raised {
    const char* name;
    std::function<void()> raise;
    QString shown;
};

TEST_F(ApplicationTest, OtherExceptionsShowOneTranslatedBox) {
    const QString login = QStringLiteral(
        "VendrillMain.pFIBBackupService1:\r\nYour user name and password are not defined.\r\n");
    // The rows cover the ways a text is built. A message with no translation gets a final period;
    // the login message follows its translation and, ending in a line break, gets none; "I/O error
    // 5" is replaced by its translation altogether.
    const std::vector<Raised> cases = {
        {"own error", [] { throw vendrill::EOperationError("Database name decomposition error"); },
         QStringLiteral("Database name decomposition error.")},
        {"server error", [&] { throw vendrill::Exception(login.toStdString()); },
         QStringLiteral("Неверный логин или пароль\r\n") + login},
        {"conversion", [] { throw vendrill::EConvertError("'12a' is not a valid integer value"); },
         QStringLiteral("Ошибка преобразования строки в число\r\n'12a' is not a valid integer "
                        "value.")},
        {"standard exception", [] { throw std::runtime_error("I/O error 5"); },
         QStringLiteral("Доступ запрещен.")},
    };
    TdmAppException dmAppException(&App());
    for (const Raised& c : cases) {
        // Emptied for each row, so the count of one below belongs to this row alone.
        boxes.clear();
        EXPECT_TRUE(ClickRunning([&](QPushButton&) { c.raise(); })) << c.name;
        // An assertion that ends the test, because boxes[0] must not be read from an empty list.
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].caption, kCaption) << c.name;
        EXPECT_EQ(boxes[0].text, c.shown) << c.name;
    }
}

TEST_F(ApplicationTest, MouseGrabIsCancelledBeforeTheHandler) {
    TdmAppException dmAppException(&App());
    QWidget* grabberInHandler = nullptr;
    EXPECT_TRUE(ClickRunning([&](QPushButton& button) {
        button.grabMouse();
        // Proves that there was a grab to cancel; without it the null check at the end would pass
        // even if the button had never taken the mouse.
        grabberInHandler = QWidget::mouseGrabber();
        throw vendrill::EAbort();
    }));
    EXPECT_NE(grabberInHandler, nullptr);
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
}

TEST_F(ApplicationTest, SavedHandlerShowsTheTranslatedMessageInsteadOfTheBox) {
    std::vector<std::string> handled;
    // Set before the data module is created, so that the module finds a handler to save and pass
    // the translated exception on to.
    App().OnException = [&](QObject*, vendrill::Exception& e) { handled.push_back(e.Message()); };
    TdmAppException dmAppException(&App());
    EXPECT_TRUE(ClickRunning([](QPushButton&) { throw vendrill::Exception("deadlock"); }));
    // No final period here, while the box for the same error has one: the period is added for the
    // box, not by the translation.
    EXPECT_EQ(handled,
              std::vector<std::string>{"Другой пользователь изменил запись в базе данных"});
    EXPECT_TRUE(boxes.empty());
}

TEST_F(ApplicationTest, WithoutTheDataModuleTheBoxShowsTheMessageAsRaised) {
    { TdmAppException dmAppException(&App()); }
    // The module lived only for the block above, and its destructor must have taken its handler
    // out again.
    EXPECT_FALSE(App().OnException);
    EXPECT_TRUE(ClickRunning([](QPushButton&) { throw vendrill::Exception("deadlock"); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("deadlock."));
}

// The box shows the handler's own failure, and "deadlock" does not appear: the second exception
// takes the place of the first.
TEST_F(ApplicationTest, HandlerThatFailsItselfStillShowsOneBox) {
    App().OnException = [](QObject*, vendrill::Exception&) {
        throw std::runtime_error("Cannot write the log");
    };
    EXPECT_TRUE(ClickRunning([](QPushButton&) { throw vendrill::Exception("deadlock"); }));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, QStringLiteral("Cannot write the log."));
}

// Raises from its event handler whatever it is told to.
class Raiser : public QObject {
  public:
    explicit Raiser(std::function<void()> raise) : raise_(std::move(raise)) {}
    // Raises only for QEvent::User, which the test sends itself; other events that Qt delivers to
    // the object get their normal treatment.
    bool event(QEvent* event) override {
        if (event->type() != QEvent::User) return QObject::event(event);
        raise_();
        return true;
    }

  private:
    std::function<void()> raise_;
};

TEST_F(ApplicationTest, WhatEscapesAnEventHandlerIsCaughtWhereTheEventIsDelivered) {
    const std::vector<Raised> cases = {
        {"own error", [] { throw vendrill::Exception("deadlock"); },
         QStringLiteral("Другой пользователь изменил запись в базе данных.")},
        {"standard exception", [] { throw std::out_of_range("I/O error 32"); },
         QStringLiteral(
             "Процесс не может получить доступ к файлу, т.к. он занят другим процессом.")},
        {"not an exception", [] { throw 42; }, QStringLiteral("Unknown error.")},
        {"abort", [] { throw vendrill::EAbort(); }, QString()},
    };
    TdmAppException dmAppException(&App());
    for (const Raised& c : cases) {
        boxes.clear();
        Raiser raiser(c.raise);
        QEvent event(QEvent::User);
        // The false comes from the application, which caught the exception: the handler's own
        // return of true is not reached when raise_ throws.
        EXPECT_FALSE(QCoreApplication::sendEvent(&raiser, &event)) << c.name;
        if (c.shown.isEmpty()) {
            EXPECT_TRUE(boxes.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(boxes.size(), 1u) << c.name;
        EXPECT_EQ(boxes[0].text, c.shown) << c.name;
    }
}

// The real box, closed by a timer from inside its own event loop.
TEST_F(ApplicationTest, StandardBoxIsAnApplicationModalErrorBoxWithOneOkButton) {
    // Without a presenter the application opens its real box. TearDown still puts back the one
    // saved in SetUp.
    TApplication::SetErrorBoxPresenter(nullptr);
    TdmAppException dmAppException(&App());
    // Holds copies, because the box is gone by the time they are checked. The starting values of
    // icon, modality and format differ from the expected ones, so a value that was not read cannot
    // pass.
    struct Seen {
        bool found = false;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        Qt::WindowModality modality = Qt::NonModal;
        bool modal = false;
        Qt::TextFormat format = Qt::AutoText;
        QString caption;
        QString text;
    } seen;
    QTimer closer;
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        // The box may not be up yet at this tick; the timer repeats, so the next one looks again.
        if (box == nullptr) return;
        seen = {true,           box->icon(),       box->standardButtons(), box->windowModality(),
                box->isModal(), box->textFormat(), box->windowTitle(),     box->text()};
        // Ends the box's event loop, so everything of interest is copied before it.
        box->button(QMessageBox::Ok)->click();
    });
    // Started before the click, because ClickRunning does not return until the box is closed.
    closer.start(10);
    EXPECT_TRUE(ClickRunning(
        [](QPushButton&) { throw vendrill::Exception("invalid <b>handle</b> (no connection)"); }));
    closer.stop();

    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_EQ(seen.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    EXPECT_EQ(seen.modality, Qt::ApplicationModal);
    EXPECT_TRUE(seen.modal);
    // With plain text the tags in the message are shown as typed; automatic detection could take
    // them for formatting.
    EXPECT_EQ(seen.format, Qt::PlainText);
    EXPECT_EQ(seen.caption, kCaption);
    // The original message follows the translation after a line break, and its closing parenthesis
    // gets no period.
    EXPECT_EQ(seen.text, QStringLiteral("Сервер БД не доступен, наиболее вероятны: ошибка сети или "
                                        "неверный путь к БД в INI-файле\n"
                                        "invalid <b>handle</b> (no connection)"));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

// A tooltip event for child, as Qt sends it when the mouse rests.
void RestMouseOn(QWidget& child) {
    // The point lies 2 pixels inside the child and is given in both local and screen coordinates.
    // The event is delivered at once, so the tooltip can be checked right after the call.
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), child.mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(&child, &event);
}

TEST_F(ApplicationTest, HintHookSeesEachTooltipAndMayChangeOrVetoIt) {
    QWidget window;
    window.resize(200, 100);
    window.setToolTip(QStringLiteral("window"));
    QPushButton folder(&window);
    folder.setToolTip(QStringLiteral("Select file"));
    // Has no tooltip of its own, so the hook is expected to be given that of the parent window.
    QWidget plain(&window);
    window.show();

    std::vector<QString> seen;
    QString replacement;
    bool allow = true;
    App().OnShowHint = [&](QString& hint, bool& canShow) {
        // Recorded before the change below, so seen holds the hints as the application offered
        // them.
        seen.push_back(hint);
        if (!replacement.isEmpty()) hint = replacement;
        canShow = allow;
    };

    allow = false;
    RestMouseOn(plain);  // its window's tooltip, vetoed
    EXPECT_NE(QToolTip::text(), QStringLiteral("window"));

    allow = true;
    RestMouseOn(folder);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Select file"));

    replacement = QStringLiteral("Выберите файл");
    RestMouseOn(folder);
    EXPECT_EQ(QToolTip::text(), replacement);

    // The third entry is still "Select file": the replacement changed what was shown, not the
    // button's own tooltip.
    EXPECT_EQ(seen, (std::vector<QString>{QStringLiteral("window"), QStringLiteral("Select file"),
                                          QStringLiteral("Select file")}));
    // The tooltip belongs to the whole program, so it is hidden before the next test looks at it.
    QToolTip::hideText();
}

TEST_F(ApplicationTest, DataModuleLeavesHintsAsTheyAre) {
    TdmAppException dmAppException(&App());
    // The module must have set a hook, or the unchanged text below would prove nothing about it.
    ASSERT_TRUE(App().OnShowHint);
    QPushButton folder;
    folder.setToolTip(QStringLiteral("Выбрать файл"));
    folder.show();
    RestMouseOn(folder);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), QStringLiteral("Выбрать файл"));
    QToolTip::hideText();
}

}  // namespace
