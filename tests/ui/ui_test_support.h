#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QTest>
#include <optional>
#include <string>

#include "errors/qt/application.h"
#include "ui/pickers/file_dialog.h"

namespace vendrill::test {

// The one limit of every wait in these tests: generous, it only catches a
// hang; nothing here measures how fast anything is.
constexpr int kPatienceMs = 120000;

// The error boxes the application would have shown, as caption and text.
class TRecordedBoxes {
  public:
    TRecordedBoxes();
    ~TRecordedBoxes();
    TRecordedBoxes(const TRecordedBoxes&) = delete;
    TRecordedBoxes& operator=(const TRecordedBoxes&) = delete;

    QStringList texts;
    QStringList captions;

  private:
    TApplication::ErrorBoxPresenter previous_;
};

// Answers the file dialogs in the user's place and keeps what each dialog
// looked like when it opened.
class TFakeFileDialogs : public TFileDialogRunner {
  public:
    struct Seen {
        QList<TFileKind> filter;
        int filterIndex = 0;
        QString initialDir;
        QString startFolder;
        QString fileName;
        QString defaultExt;
        bool overwritePrompt = false;
        TFileDialogKind kind = TFileDialogKind::Open;
    };

    TFakeFileDialogs();
    ~TFakeFileDialogs() override;

    // The next dialog is confirmed with this answer; without one queued it is
    // cancelled.
    void Confirm(const QString& fileName, int filterIndex);
    void Cancel();

    std::optional<TFileDialogAnswer> Run(const TFileDialog& dialog, QWidget* owner) override;

    QList<Seen> seen;

  private:
    QList<std::optional<TFileDialogAnswer>> answers_;
};

// The tests' Firebird server as the private server fixture describes it.
struct TTestServer {
    QString host;  // "localhost/PORT"
    QString user;
    QString password;
    QString dataDir;
    QString Location(const QString& fileName) const;
    QString DataPath(const QString& fileName) const;
};

// The configured server, or nothing (the caller fails: server tests never
// skip).
std::optional<TTestServer> FindTestServer();

// Runs a script through isql-fb as the server's user; the output, or throws.
QString RunIsql(const TTestServer& server, const QString& script);

// The whole file, or nothing when it cannot be read.
std::optional<QByteArray> ReadFileBytes(const QString& path);

}  // namespace vendrill::test

// A Qt Test main on the program's own application object.
#define VENDRILL_UI_TEST_MAIN(TestClass)        \
    int main(int argc, char** argv) {           \
        vendrill::TApplication app(argc, argv); \
        TestClass test;                         \
        QTEST_SET_MAIN_SOURCE_PATH              \
        return QTest::qExec(&test, argc, argv); \
    }
