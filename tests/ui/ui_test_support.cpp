/*
 * Stands in for the parts of the program that would wait for a user, and reaches the Firebird
 * server for the tests. The two recorder classes install themselves in global hooks when built and
 * leave them when destroyed, so they work only while in scope. The free functions find the
 * server's settings, run scripts through isql-fb and read files.
 */
#include "ui_test_support.h"

#include <QFileInfo>

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <stdexcept>

namespace vendrill::test {

// The presenter holds a pointer to this object, so it must be taken out before the object dies.
// Nested recorders have to end in reverse order for each to restore the right predecessor.
TRecordedBoxes::TRecordedBoxes() {
    previous_ =
        TApplication::SetErrorBoxPresenter([this](const QString& caption, const QString& text) {
            captions << caption;
            texts << text;
        });
}

TRecordedBoxes::~TRecordedBoxes() {
    TApplication::SetErrorBoxPresenter(previous_);
}

TFakeFileDialogs::TFakeFileDialogs() {
    SetFileDialogRunner(this);
}
TFakeFileDialogs::~TFakeFileDialogs() {
    // Clears the runner instead of restoring an earlier one, so two of these should not overlap.
    SetFileDialogRunner(nullptr);
}

void TFakeFileDialogs::Confirm(const QString& fileName, int filterIndex) {
    answers_.append(TFileDialogAnswer{fileName, filterIndex});
}

void TFakeFileDialogs::Cancel() {
    answers_.append(std::nullopt);
}

std::optional<TFileDialogAnswer> TFakeFileDialogs::Run(const TFileDialog& dialog, QWidget*) {
    // Recorded before the answer is looked up, so cancelled dialogs are seen too.
    seen.append(Seen{dialog.Filter, dialog.FilterIndex, dialog.InitialDir, dialog.StartFolder(),
                     dialog.FileName, dialog.DefaultExt, dialog.OverwritePrompt, dialog.Kind});
    if (answers_.isEmpty()) return std::nullopt;
    // Answers are used in the order queued. With DefaultExt "fbk", "/a.b/copy" becomes
    // "/a.b/copy.fbk", since only the last path part is searched for a dot.
    std::optional<TFileDialogAnswer> answer = answers_.takeFirst();
    // As Qt's dialog does with its default suffix: a file name without a dot gets it.
    if (answer && !dialog.DefaultExt.isEmpty() &&
        !QFileInfo(answer->fileName).fileName().contains(QLatin1Char('.')))
        answer->fileName += QLatin1Char('.') + dialog.DefaultExt;
    return answer;
}

QString TTestServer::Location(const QString& fileName) const {
    return host + QLatin1Char(':') + DataPath(fileName);
}

QString TTestServer::DataPath(const QString& fileName) const {
    return dataDir + QLatin1Char('/') + fileName;
}

std::optional<TTestServer> FindTestServer() {
    const QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QMap<QString, QString> file;
    QFile envFile(env.value(QStringLiteral("VENDRILL_TEST_ENV_FILE")));
    if (envFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        while (!envFile.atEnd()) {
            const QString line = QString::fromUtf8(envFile.readLine()).trimmed();
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            // Splits at the first "=", so a value may contain more of them; lines without a name
            // are skipped.
            if (eq > 0) file[line.left(eq)] = line.mid(eq + 1);
        }
    }
    auto setting = [&](const char* name) {
        const QString key = QString::fromLatin1(name);
        // A variable that is set wins over the file even when its value is empty.
        return env.contains(key) ? env.value(key) : file.value(key);
    };
    TTestServer server{setting("VENDRILL_TEST_SERVER"), setting("VENDRILL_TEST_USER"),
                       setting("VENDRILL_TEST_PASSWORD"), setting("VENDRILL_TEST_DATA")};
    if (server.user.isEmpty()) server.user = QStringLiteral("SYSDBA");
    if (server.host.isEmpty() || server.dataDir.isEmpty()) return std::nullopt;
    return server;
}

QString RunIsql(const TTestServer& server, const QString& script) {
    QProcess isql;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), server.user);
    env.insert(QStringLiteral("ISC_PASSWORD"), server.password);
    isql.setProcessEnvironment(env);
    isql.setProcessChannelMode(QProcess::MergedChannels);
    isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-bail")});
    if (!isql.waitForStarted()) throw std::runtime_error("cannot start isql-fb");
    isql.write(script.toUtf8());
    // End of input is what lets isql-fb finish after the script.
    isql.closeWriteChannel();
    isql.waitForFinished(120000);
    const QString output = QString::fromUtf8(isql.readAll());
    if (isql.exitStatus() != QProcess::NormalExit || isql.exitCode() != 0)
        throw std::runtime_error("isql-fb failed: " + output.toStdString());
    return output;
}

std::optional<QByteArray> ReadFileBytes(const QString& path) {
    QFile file(path);
    // An empty file gives an empty array, which stays distinct from nothing.
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

}  // namespace vendrill::test
