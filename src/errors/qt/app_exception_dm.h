#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>

#include "errors/exceptions.h"
#include "errors/qt/application.h"

namespace vendrill {

// The application-wide error presentation. Create it first, right after the
// application object: its creation installs the exception and hint hooks.
class TdmAppException : public QObject {
    Q_OBJECT

  public:
    explicit TdmAppException(TApplication* app);
    // Puts back the exception handler found at creation and removes the hint
    // hook, so the application never calls into a destroyed instance.
    ~TdmAppException() override;

    // Saves the application's exception handler, installs ApplicationException
    // and ApplicationShowHint, and adjusts the system fonts' character sets.
    void DataModuleCreate();

    // Rewrites e's message through TranslateErrorText, then lets the saved
    // handler show it, or the application's standard box when none was saved.
    void ApplicationException(QObject* sender, Exception& e);

    // Runs before each tooltip. Qt draws Unicode text, so Cyrillic hints need
    // no font change; the hint and its flag are left as they are.
    void ApplicationShowHint(QString& hint, bool& canShow);

    // Gives the system's menu and message fonts the Russian character set.
    void SetNonClientFontCharsets();

    // Where the system has a message font whose name stands for another face
    // (Wine's "MS Shell Dlg"), the program's fonts of that name are drawn in
    // the face the system draws it with, not in whatever Qt would put in its
    // place; SystemMessageFace gives that face for the forms.
    void UseSystemMessageFont();

    std::function<void(QObject* sender, Exception& e)> FOldOnException;

  private:
    QPointer<TApplication> app_;
};

// The face the system shows messages in, once an error presentation has
// asked the system; empty where it has no message font.
QString SystemMessageFace();

}  // namespace vendrill
