#include "errors/qt/app_exception_dm.h"

#include "errors/nonclient_metrics.h"
#include "errors/translate.h"

namespace vendrill {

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

void TdmAppException::SetNonClientFontCharsets() {
    vendrill::SetNonClientFontCharsets(*MakeSystemNonClientMetricsSource());
}

}  // namespace vendrill
