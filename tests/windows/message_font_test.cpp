// The system's message font under Wine, whose metrics name it "MS Shell Dlg",
// a name that only stands for another face: the error box, the question box
// and the forms' captions are drawn in the face the system draws its message
// boxes with, not in a face Qt puts in the unknown name's place.
#include <windows.h>

#include <QCheckBox>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>

#include "errors/qt/app_exception_dm.h"
#include "hang_limit.h"
#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;

namespace {

// What the font mapper draws the message font with, asked here apart from
// the program.
QString SystemMessageFaceByGdi() {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) return {};
    HDC screen = GetDC(nullptr);
    HFONT font = CreateFontIndirectW(&metrics.lfMessageFont);
    const HGDIOBJ old = SelectObject(screen, font);
    wchar_t face[LF_FACESIZE] = {};
    GetTextFaceW(screen, LF_FACESIZE, face);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);
    return QString::fromWCharArray(face);
}

// The text as a font draws it, black on white.
QImage Drawn(const QFont& font, const QString& text) {
    QImage image(400, 24, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(2, 17, text);
    return image;
}

}  // namespace

class MessageFontTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cleanupTestCase();
    void boxesUseTheSystemsMessageFace_data();
    void boxesUseTheSystemsMessageFace();
    void theFormsCaptionsUseIt();

  private:
    TdmAppException* errors_ = nullptr;
    QString face_;
};

void MessageFontTest::initTestCase() {
    errors_ = new TdmAppException(qobject_cast<TApplication*>(QCoreApplication::instance()));
    face_ = SystemMessageFaceByGdi();
    QVERIFY(!face_.isEmpty());
}

void MessageFontTest::cleanupTestCase() {
    delete errors_;
}

void MessageFontTest::boxesUseTheSystemsMessageFace_data() {
    QTest::addColumn<int>("icon");
    QTest::newRow("error box") << int(QMessageBox::Critical);
    QTest::newRow("question") << int(QMessageBox::Question);
}

void MessageFontTest::boxesUseTheSystemsMessageFace() {
    QFETCH(int, icon);
    QMessageBox box(QMessageBox::Icon(icon), QStringLiteral("vendrill"),
                    QStringLiteral("Неверный логин или пароль"),
                    QMessageBox::Yes | QMessageBox::No);
    box.setInformativeText(QStringLiteral("Ignore Checksums"));
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box, test::kHangLimitMilliseconds));
    const auto* text = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(text);
    QCOMPARE(QFontInfo(text->font()).family(), face_);
    const auto* detail = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    QVERIFY(detail);
    QCOMPARE(QFontInfo(detail->font()).family(), face_);
    QCOMPARE(QFontInfo(box.button(QMessageBox::No)->font()).family(), face_);
}

void MessageFontTest::theFormsCaptionsUseIt() {
    TVendrillMain main;
    TVendrillLog log;
    for (const char* name : {"lblDatabase", "lblBackup", "lblUser", "lblPassword"}) {
        const auto* label = main.findChild<QLabel*>(QString::fromLatin1(name));
        QVERIFY(label);
        QCOMPARE(QFontInfo(label->font()).family(), face_);
        // The designed size stays.
        QCOMPARE(label->font().pointSize(), 8);
    }
    // Drawn as the face itself is at the designed size.
    const QCheckBox* box = main.chkIgnoreCheckSums();
    QCOMPARE(QFontInfo(box->font()).family(), face_);
    QFont plain(face_);
    plain.setPointSize(box->font().pointSize());
    for (const QString& text :
         {box->text(), QStringLiteral("Backup File (must be on the Database server!)")})
        QCOMPARE(Drawn(box->font(), text), Drawn(plain, text));
}

VENDRILL_UI_TEST_MAIN(MessageFontTest)
#include "message_font_test.moc"
