#include "errors/qt/application.h"

#include <QHelpEvent>
#include <QMessageBox>
#include <QToolTip>
#include <QWidget>

#include "errors/shown_text.h"

#ifndef _WIN32
#include <langinfo.h>

#include <clocale>
#include <cstring>
#endif

namespace vendrill {

namespace {

// The message for something thrown that is no std::exception.
constexpr const char* kUnknownErrorText = "Unknown error";

TApplication::ErrorBoxPresenter& BoxPresenter() {
    static TApplication::ErrorBoxPresenter presenter;
    return presenter;
}

// Qt's labels break lines at "\n" only; messages break them with CR LF, and
// one rule uses a lone CR.
QString WithDisplayLineBreaks(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

void ShowErrorBox(const QString& caption, const QString& text) {
    QMessageBox box(QMessageBox::Critical, caption, WithDisplayLineBreaks(text), QMessageBox::Ok);
    // Messages come from the server and the system; never read them as markup.
    box.setTextFormat(Qt::PlainText);
    box.setWindowModality(Qt::ApplicationModal);
    if (QWidget* active = QApplication::activeWindow()) box.setScreen(active->screen());
    box.exec();
}

}  // namespace

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
#ifndef _WIN32
    // The program's texts are UTF-8 here whatever the locale says, and the
    // Firebird client library reads file names in the locale's character
    // set: under a locale that is not UTF-8 (C, POSIX) the characters follow
    // UTF-8's rules, so such names reach the server as typed.
    if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
#endif
}

TApplication::~TApplication() = default;

TApplication::ErrorBoxPresenter TApplication::SetErrorBoxPresenter(ErrorBoxPresenter presenter) {
    ErrorBoxPresenter previous = std::move(BoxPresenter());
    BoxPresenter() = std::move(presenter);
    return previous;
}

bool TApplication::notify(QObject* receiver, QEvent* event) {
    try {
        if (event->type() == QEvent::ToolTip && OnShowHint && ShowHint(receiver, event)) {
            return true;
        }
        return QApplication::notify(receiver, event);
    } catch (std::exception& e) {
        HandleException(receiver, e);
    } catch (...) {
        Exception e(kUnknownErrorText);
        HandleException(receiver, e);
    }
    return false;
}

// Handles a tooltip about to be shown from a widget's toolTip property (the
// receiver's, or that of the first ancestor in its window that has one):
// OnShowHint may veto it or change its text. Returns true when it took the
// event over; false lets Qt show the tooltip as usual.
bool TApplication::ShowHint(QObject* receiver, QEvent* event) {
    QWidget* owner = qobject_cast<QWidget*>(receiver);
    while (owner != nullptr && owner->toolTip().isEmpty() && !owner->isWindow()) {
        owner = owner->parentWidget();
    }
    if (owner == nullptr || owner->toolTip().isEmpty()) return false;

    QString hint = owner->toolTip();
    bool canShow = true;
    OnShowHint(hint, canShow);
    if (!canShow) {
        QToolTip::hideText();
        return true;
    }
    if (hint == owner->toolTip()) return false;
    QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), hint, owner, {},
                       owner->toolTipDuration());
    return true;
}

void TApplication::HandleException(QObject* sender, std::exception& e) {
    if (QWidget* grabber = QWidget::mouseGrabber()) grabber->releaseMouse();
    if (QWidget* grabber = QWidget::keyboardGrabber()) grabber->releaseKeyboard();
    if (dynamic_cast<EAbort*>(&e) != nullptr) return;

    try {
        auto* ours = dynamic_cast<Exception*>(&e);
        Exception wrapped(ours != nullptr ? std::string() : std::string(e.what()));
        Exception& exception = ours != nullptr ? *ours : wrapped;
        if (OnException) {
            OnException(sender, exception);
        } else {
            ShowException(exception);
        }
    } catch (std::exception& inner) {
        ShowHandlerFailure(inner.what());
    } catch (...) {
        ShowHandlerFailure(kUnknownErrorText);
    }
}

// A handler that fails itself still gets its error shown, untranslated, and
// nothing escapes into the event loop.
void TApplication::ShowHandlerFailure(const char* message) noexcept {
    try {
        ShowException(Exception(message));
    } catch (...) {
    }
}

void TApplication::ShowException(const Exception& e) {
    const QString caption = Title();
    const QString text = QString::fromStdString(ShownErrorText(e.Message()));
    if (BoxPresenter()) {
        BoxPresenter()(caption, text);
    } else {
        ShowErrorBox(caption, text);
    }
}

QString TApplication::ErrorBoxText(const std::exception& e) const {
    const auto* ours = dynamic_cast<const Exception*>(&e);
    std::string message = ours != nullptr ? ours->Message() : std::string(e.what());
    if (MessageTranslator) message = MessageTranslator(message);
    return QString::fromStdString(ShownErrorText(message));
}

QString TApplication::Title() const {
    return QString::fromStdString(ApplicationTitle(applicationFilePath().toStdString()));
}

}  // namespace vendrill
