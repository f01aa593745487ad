#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <memory>
#include <vector>

#include "settings/form_storage.h"

class QLineEdit;
class QWidget;

namespace vendrill {

// Attaches the remembered fields and window position to a Qt main window:
// restores them once when the window is first shown, before it becomes
// visible; saves them when the window has accepted a close event (after the
// window's own close handling), and again when the window is destroyed if no
// save has completed. Errors go to the reporter; the window still shows or
// closes. The adapter becomes a child of the window and goes with it.
//
//     new vendrill::FormStorageAdapter(this, {"edDatabase", "edBackup", "edUser"},
//                                      vendrill::OpenUserStore(), reportError);
//
// To let the window decide on a close first, the adapter hands the close
// event to the window itself; event filters that the window got before the
// adapter do not see close events, so attach it before installing any.
class FormStorageAdapter final : public QObject {
    Q_OBJECT

  public:
    // The fields are the window's child line edits of these object names,
    // which also name the stored values.
    FormStorageAdapter(QWidget* window, const QStringList& fieldNames,
                       std::unique_ptr<ValueStore> store, ErrorReporter reportError);
    // The same with the edits themselves, named by their object names.
    FormStorageAdapter(QWidget* window, std::initializer_list<QLineEdit*> fields,
                       std::unique_ptr<ValueStore> store, ErrorReporter reportError);
    ~FormStorageAdapter() override;

    const FormStorage& storage() const { return *storage_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    struct Field {
        QPointer<QLineEdit> edit;
        QString lastText;  // what the edit held last, for a save after it has gone
    };

    struct Edits {
        QList<QLineEdit*> list;
    };
    FormStorageAdapter(QWidget* window, Edits fields, std::unique_ptr<ValueStore> store,
                       ErrorReporter reportError);
    std::vector<StoredField> Attach(const QList<QLineEdit*>& edits);

    QWidget* window_;
    std::unique_ptr<ValueStore> store_;
    std::unique_ptr<PlacementLayer> placement_;
    std::vector<Field> fields_;
    std::unique_ptr<FormStorage> storage_;
    bool inClose_ = false;
};

}  // namespace vendrill
