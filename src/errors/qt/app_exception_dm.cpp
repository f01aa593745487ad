#include "errors/qt/app_exception_dm.h"

#include <QFont>

#include "errors/nonclient_metrics.h"
#include "errors/translate.h"

namespace vendrill {

namespace {
QString gMessageFace;
}  // namespace

QString SystemMessageFace() {
    return gMessageFace;
}

TdmAppException::TdmAppException(TApplication* app) : QObject(app), app_(app) {
    setObjectName(QStringLiteral("dmAppException"));
    DataModuleCreate();
}

TdmAppException::~TdmAppException() {
    if (app_ == nullptr) return;
    app_->OnException = FOldOnException;
    app_->OnShowHint = nullptr;
    app_->MessageTranslator = nullptr;
}

void TdmAppException::DataModuleCreate() {
    FOldOnException = app_->OnException;
    app_->OnException = [this](QObject* sender, Exception& e) { ApplicationException(sender, e); };
    app_->OnShowHint = [this](QString& hint, bool& canShow) { ApplicationShowHint(hint, canShow); };
    app_->MessageTranslator = [](const std::string& message) {
        return TranslateErrorText(message);
    };
    SetNonClientFontCharsets();
    UseSystemMessageFont();
}

void TdmAppException::ApplicationException(QObject* sender, Exception& e) {
    e.SetMessage(TranslateErrorText(e.Message()));
    if (FOldOnException) {
        FOldOnException(sender, e);
    } else if (app_ != nullptr) {
        app_->ShowException(e);
    }
}

void TdmAppException::ApplicationShowHint(QString& /*hint*/, bool& /*canShow*/) {}

void TdmAppException::UseSystemMessageFont() {
    const std::optional<SystemMessageFont> font = MakeSystemNonClientMetricsSource()->MessageFont();
    if (!font) return;
    gMessageFace = QString::fromStdString(font->face);
    const QString named = QString::fromStdString(font->namedFace);
    // Qt takes its default fonts from the same metrics, by the name.
    if (!named.isEmpty() && named != gMessageFace &&
        !QFont::substitutes(named).contains(gMessageFace))
        QFont::insertSubstitution(named, gMessageFace);
}

void TdmAppException::SetNonClientFontCharsets() {
    vendrill::SetNonClientFontCharsets(*MakeSystemNonClientMetricsSource());
}

}  // namespace vendrill
