#pragma once

#include <QApplication>
#include <QString>
#include <exception>
#include <functional>

#include "errors/exceptions.h"

namespace vendrill {

// The application object. An exception that escapes an event handler is
// caught where the event is delivered and handed to HandleException, so none
// leaves the event loop. Qt's own code does not clean up when unwound
// through, so handlers best pass what they raise to HandleException on the
// spot; catching in notify is the backstop.
class TApplication : public QApplication {
    Q_OBJECT

  public:
    // Shows the standard error box: caption and text as the box shows them.
    using ErrorBoxPresenter = std::function<void(const QString& caption, const QString& text)>;

    TApplication(int& argc, char** argv);
    ~TApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    // Cancels any mouse and keyboard grab, drops EAbort, and passes every
    // other exception to OnException, or to ShowException when none is set.
    // Raises nothing.
    void HandleException(QObject* sender, std::exception& e);

    // The standard error box: the message with the closing period, the
    // application's title as caption, the error icon and one OK button,
    // application-modal.
    void ShowException(const Exception& e);

    // The executable's file name without folder, cut at its first ".", with
    // every character after the first in lower case.
    QString Title() const;

    // The text the error box shows for this error: its message rewritten by
    // MessageTranslator, when one is set, with the box's closing period.
    QString ErrorBoxText(const std::exception& e) const;

    // Replaces the box presenter (tests record instead of opening the box);
    // an empty one restores the real box. Returns the one it replaces.
    static ErrorBoxPresenter SetErrorBoxPresenter(ErrorBoxPresenter presenter);

    // Called for each exception that reaches the application, EAbort excepted.
    std::function<void(QObject* sender, Exception& e)> OnException;
    // Called before each tooltip a widget's toolTip gives is shown; may change
    // its text or veto it.
    std::function<void(QString& hint, bool& canShow)> OnShowHint;
    // The rewriting that OnException applies to a message before showing it.
    std::function<std::string(const std::string& message)> MessageTranslator;

  private:
    bool ShowHint(QObject* receiver, QEvent* event);
    void ShowHandlerFailure(const char* message) noexcept;
};

}  // namespace vendrill
