// The real main window on a Russian Windows (ANSI code page 1251), with the
// stand-in gds32.dll beside the program: a Cyrillic database name typed into
// the field reaches the library in windows-1251, and the library's
// windows-1251 failure text reaches the error box translated by its row, with
// the Cyrillic intact.
#include <windows.h>

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "errors/qt/app_exception_dm.h"
#include "hang_limit.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;

class ErrorBoxEncodingTest : public QObject {
    Q_OBJECT

  private slots:
    void cyrillicReachesTheLibraryInTheCodePageAndTheBoxIntact();
};

void ErrorBoxEncodingTest::cyrillicReachesTheLibraryInTheCodePageAndTheBoxIntact() {
    QCOMPARE(GetACP(), 1251u);
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString record = scratch.filePath(QStringLiteral("record.bin"));
    qputenv("VENDRILL_STAND_IN_RECORD", QDir::toNativeSeparators(record).toUtf8());

    test::TRecordedBoxes boxes;
    // As the program starts: the error presentation, then the windows.
    TdmAppException dmAppException(static_cast<TApplication*>(QCoreApplication::instance()));
    TVendrillMain main;
    VendrillMain = &main;
    TVendrillLog log;
    VendrillLog = &log;
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main, test::kHangLimitMilliseconds));
    main.edDatabase()->setText(QStringLiteral("C:\\Базы\\emp.fdb"));
    main.edBackup()->setText(QStringLiteral("C:\\emp.fbk"));
    main.edUser()->setText(QStringLiteral("SYSDBA"));
    main.edPassword()->setText(QStringLiteral("masterkey"));
    QTest::mouseClick(main.btnStart(), Qt::LeftButton);

    QFile recorded(record);
    QVERIFY2(recorded.open(QIODevice::ReadOnly), "the stand-in library got no start request");
    QCOMPARE(recorded.readAll(), QByteArray("C:\\\xC1\xE0\xE7\xFB\\emp.fdb"));
    QCOMPARE(boxes.texts.size(), 1);
    const QString text = boxes.texts.front();
    QVERIFY2(text.contains(QStringLiteral("Неверный логин или пароль")), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("Файл: C:\\Базы\\emp.fdb")), qPrintable(text));
}

VENDRILL_UI_TEST_MAIN(ErrorBoxEncodingTest)
#include "error_box_encoding_test.moc"
