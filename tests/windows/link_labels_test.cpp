// The real main window's link labels under Wine: a click hands the label's
// hint to ShellExecute, which starts the program registered for web
// addresses (here the witness program, registered for https in the test
// prefix's own registry).
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <string>

#include "hang_limit.h"
#include "registry_tools.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;

namespace {

// Wine registers its own browser for https; the test puts the witness in its
// place and puts the browser back afterwards.
const std::wstring kHttpsCommand = L"https\\shell\\open\\command";

// What the witness recorded, once it has; it runs apart from this program,
// and its record appears whole.
QString WitnessRecord(const QString& path) {
    if (!QTest::qWaitFor([&] { return QFile::exists(path); }, test::kHangLimitMilliseconds))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    const QByteArray bytes = file.readAll();
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()),
                              bytes.size() / 2);
}

}  // namespace

class LinkLabelsTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();
    void aClickOpensTheHintThroughTheShell_data();
    void aClickOpensTheHintThroughTheShell();

  private:
    std::map<std::wstring, test::RawValue> browser_;
};

void LinkLabelsTest::init() {
    browser_ = test::ReadAllValues(HKEY_CLASSES_ROOT, kHttpsCommand);
}

void LinkLabelsTest::cleanup() {
    for (const auto& [name, value] : browser_)
        test::SetRawValue(HKEY_CLASSES_ROOT, kHttpsCommand, name, value);
}

void LinkLabelsTest::aClickOpensTheHintThroughTheShell_data() {
    QTest::addColumn<QString>("label");
    QTest::newRow("servers") << QStringLiteral("lblCopyright");
    QTest::newRow("project") << QStringLiteral("lblOstrand");
}

void LinkLabelsTest::aClickOpensTheHintThroughTheShell() {
    QFETCH(QString, label);
    const QString witness = QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                                     "/shell_open_witness.exe");
    test::SetRawValue(HKEY_CLASSES_ROOT, kHttpsCommand, L"",
                      test::Utf16Value(REG_SZ, L"\"" + witness.toStdWString() + L"\" \"%1\""));
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString record = QDir::toNativeSeparators(scratch.filePath(QStringLiteral("opened")));
    qputenv("VENDRILL_WITNESS_RECORD", record.toUtf8());

    test::TRecordedBoxes boxes;
    TVendrillMain main;
    VendrillMain = &main;
    TVendrillLog log;
    VendrillLog = &log;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main, test::kHangLimitMilliseconds));
    auto* link = main.findChild<QLabel*>(label);
    QVERIFY(link != nullptr);
    QTest::mouseClick(link, Qt::LeftButton);

    QCOMPARE(WitnessRecord(record), link->toolTip());
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join('\n')));
    qunsetenv("VENDRILL_WITNESS_RECORD");
}

VENDRILL_UI_TEST_MAIN(LinkLabelsTest)
#include "link_labels_test.moc"
