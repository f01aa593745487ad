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

    std::function<void(QObject* sender, Exception& e)> FOldOnException;

  private:
    QPointer<TApplication> app_;
};

}  // namespace vendrill
