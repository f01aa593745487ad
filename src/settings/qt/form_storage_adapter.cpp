#include "settings/qt/form_storage_adapter.h"

#include <QCloseEvent>
#include <QLineEdit>
#include <QWidget>
#include <QtDebug>

#include <stdexcept>

#include "settings/qt/platform_placement.h"

namespace vendrill {
namespace {

// The program's 8-bit text: UTF-8 on POSIX systems, the ANSI code page on Windows.
std::string ToProgramText(const QString& text) {
    return text.toLocal8Bit().toStdString();
}

QString FromProgramText(const std::string& text) {
    return QString::fromLocal8Bit(text.data(), static_cast<qsizetype>(text.size()));
}

QList<QLineEdit*> FindEdits(QWidget* window, const QStringList& names) {
    if (window == nullptr) throw std::invalid_argument("FormStorageAdapter needs a window");
    QList<QLineEdit*> edits;
    for (const QString& name : names) {
        auto* edit = window->findChild<QLineEdit*>(name);
        if (edit == nullptr)
            throw std::invalid_argument("no line edit named " + name.toStdString() +
                                        " in the window");
        edits.append(edit);
    }
    return edits;
}

ErrorReporter OrWarning(ErrorReporter reportError) {
    if (reportError) return reportError;
    return [](std::exception& error) { qWarning("%s", error.what()); };
}

}  // namespace

FormStorageAdapter::FormStorageAdapter(QWidget* window, const QStringList& fieldNames,
                                       std::unique_ptr<ValueStore> store, ErrorReporter reportError)
    : FormStorageAdapter(window, Edits{FindEdits(window, fieldNames)}, std::move(store),
                         std::move(reportError)) {}

FormStorageAdapter::FormStorageAdapter(QWidget* window, std::initializer_list<QLineEdit*> fields,
                                       std::unique_ptr<ValueStore> store, ErrorReporter reportError)
    : FormStorageAdapter(window, Edits{QList<QLineEdit*>(fields)}, std::move(store),
                         std::move(reportError)) {}

FormStorageAdapter::FormStorageAdapter(QWidget* window, Edits fields,
                                       std::unique_ptr<ValueStore> store, ErrorReporter reportError)
    : QObject(window), window_(window), store_(std::move(store)) {
    if (window_ == nullptr || store_ == nullptr)
        throw std::invalid_argument("FormStorageAdapter needs a window and a store");
    placement_ = CreatePlacementLayer(window_);
    storage_ = std::make_unique<FormStorage>(*store_, *placement_, Attach(fields.list),
                                             OrWarning(std::move(reportError)));
    window_->installEventFilter(this);
}

FormStorageAdapter::~FormStorageAdapter() {
    // The window is being destroyed with its children, or the adapter alone.
    storage_->WindowDestroying();
}

std::vector<StoredField> FormStorageAdapter::Attach(const QList<QLineEdit*>& edits) {
    fields_.reserve(static_cast<std::size_t>(edits.size()));
    std::vector<StoredField> stored;
    for (QLineEdit* edit : edits) {
        if (edit == nullptr || edit->objectName().isEmpty())
            throw std::invalid_argument("a remembered line edit needs an object name");
        const std::size_t index = fields_.size();
        fields_.push_back({edit, edit->text()});
        // The window's children may go before the adapter does.
        connect(edit, &QLineEdit::textChanged, this,
                [this, index](const QString& text) { fields_[index].lastText = text; });
        stored.push_back({ToProgramText(edit->objectName()),
                          [this, index] {
                              const Field& field = fields_[index];
                              return ToProgramText(field.edit ? field.edit->text()
                                                              : field.lastText);
                          },
                          [this, index](const std::string& text) {
                              if (fields_[index].edit)
                                  fields_[index].edit->setText(FromProgramText(text));
                          }});
    }
    return stored;
}

bool FormStorageAdapter::eventFilter(QObject* watched, QEvent* event) {
    if (watched != window_) return QObject::eventFilter(watched, event);
    if (event->type() == QEvent::Show) {
        storage_->WindowShowing();
    } else if (event->type() == QEvent::Close && !inClose_) {
        // The window's own handling decides first whether it closes.
        inClose_ = true;
        static_cast<QObject*>(window_)->event(event);
        inClose_ = false;
        if (event->isAccepted()) storage_->WindowClosed();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vendrill
