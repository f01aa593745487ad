// The rules of the desktop program that need no window: the pickers'
// initial folder, the shell result codes, the 8-bit text and the typed
// character of a key.
#include <QKeyEvent>
#include <QTest>
#include <string>

#include "errors/exceptions.h"
#include "ui/links/shell_result.h"
#include "ui/main_window/key_character.h"
#include "ui/pickers/initial_folder.h"
#include "ui/program/ansi_text.h"
#include "ui_test_support.h"

using namespace vendrill;

// Qt Test pairs each slot with the one of the same name ending in _data and runs it once per row.
// The two slots without such a partner run once.
class UiRulesTest : public QObject {
    Q_OBJECT

  private slots:
    void initialFolder_data();
    void initialFolder();
    void shellResult_data();
    void shellResult();
    void shellResultAboveThirtyTwoIsSuccessEvenWhenNegative();
    void ansiTextRoundTrip_data();
    void ansiTextRoundTrip();
    void ansiTextDecodesValidUtf8();
    void keyCharacter_data();
    void keyCharacter();
};

void UiRulesTest::initialFolder_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("folder");
    QTest::newRow("drive path") << R"(C:\data\db.fdb)"
                                << R"(C:\data)";
    // The cut normally drops the separator, but "C:" alone would mean the current folder of that
    // drive, so the root keeps its backslash.
    QTest::newRow("drive root keeps its backslash") << R"(C:\db.fdb)"
                                                    << R"(C:\)";
    QTest::newRow("server prefix stays") << R"(localhost:C:\data\db.fdb)"
                                         << R"(localhost:C:\data)";
    // With no backslash in the text, the cut falls after the colon: "server:/db/x.fdb" gives
    // "server:", and the path on the server is dropped.
    QTest::newRow("slash is no separator") << "server:/db/x.fdb"
                                           << "server:";
    QTest::newRow("empty field") << ""
                                 << "";
    QTest::newRow("bare name") << "db.fdb"
                               << "";
    QTest::newRow("lone backslash") << R"(\)"
                                    << R"(\)";
    QTest::newRow("UNC path") << R"(\\server\share\db.fdb)"
                              << R"(\\server\share)";
    QTest::newRow("drive only") << "C:"
                                << "C:";
    // The last separator is the final character, so only that goes. The result is the named folder
    // itself, not its parent.
    QTest::newRow("ends in backslash") << R"(C:\data\)"
                                       << R"(C:\data)";
    QTest::newRow("server and drive root") << R"(srv:C:\db.fdb)"
                                           << R"(srv:C:\)";
    // The escape \xa9 ends at the "s", which is no hex digit. The folder name must survive the
    // trip through std::string unchanged.
    QTest::newRow("non-ASCII folder") << "C:\\Daten\\Jahr\xc3\xa9s\\db.fdb"
                                      << "C:\\Daten\\Jahr\xc3\xa9s";
#ifdef _WIN32
    // Here only a backslash or a colon can end the folder, and this text has neither, so the
    // result is empty.
    QTest::newRow("leading slash is no separator") << "/srv/backups/x.fbk"
                                                   << "";
#else
    // A local path where paths start with a slash.
    QTest::newRow("slash path") << "/srv/backups/sub/x.fbk"
                                << "/srv/backups/sub";
    QTest::newRow("slash path at the root") << "/x.fbk"
                                            << "/";
    QTest::newRow("slash path ending in a slash") << "/srv/backups/"
                                                  << "/srv/backups";
    QTest::newRow("root alone") << "/"
                                << "/";
    // A text that starts with a slash is a local path, so its colon marks no server and the cut is
    // at the last slash.
    QTest::newRow("slash path with a colon") << "/srv/a:b/x.fbk"
                                             << "/srv/a:b";
    // This one does not start with a slash, so the colon rule still applies, as for "server:"
    // above.
    QTest::newRow("server and slash path") << "localhost:/srv/db/x.fdb"
                                           << "localhost:";
#endif
}

void UiRulesTest::initialFolder() {
    QFETCH(QString, field);
    QFETCH(QString, folder);
    QCOMPARE(QString::fromStdString(InitialFolder(field.toStdString())), folder);
}

// Codes up to 32 that have no text of their own, such as 1 or 4, are expected to raise nothing,
// just like the successes from 33 up. The unlisted rows keep a catch-all error from slipping in.
void UiRulesTest::shellResult_data() {
    QTest::addColumn<qlonglong>("code");
    QTest::addColumn<QString>("message");  // empty: nothing raised
    QTest::newRow("0") << 0LL << "The operating system is out of memory or resources.";
    QTest::newRow("1 unlisted") << 1LL << "";
    QTest::newRow("2") << 2LL << "The specified file was not found.";
    QTest::newRow("3") << 3LL << "The specified path was not found.";
    QTest::newRow("4 unlisted") << 4LL << "";
    QTest::newRow("5") << 5LL << "The operating system denied access to the specified file.";
    QTest::newRow("6 unlisted") << 6LL << "";
    QTest::newRow("7 unlisted") << 7LL << "";
    QTest::newRow("8") << 8LL << "There was not enough memory to complete the operation.";
    QTest::newRow("9 unlisted") << 9LL << "";
    QTest::newRow("10 unlisted") << 10LL << "";
    QTest::newRow("11") << 11LL
                        << "The .EXE file is invalid (non-Win32 .EXE or error in .EXE image).";
    QTest::newRow("12 unlisted") << 12LL << "";
    QTest::newRow("20 unlisted") << 20LL << "";
    QTest::newRow("25 unlisted") << 25LL << "";
    QTest::newRow("26") << 26LL << "A sharing violation occurred.";
    QTest::newRow("27") << 27LL << "The filename association is incomplete or invalid.";
    QTest::newRow("28") << 28LL
                        << "The DDE transaction could not be completed because the request timed "
                           "out.";
    QTest::newRow("29") << 29LL << "The DDE transaction failed.";
    QTest::newRow("30") << 30LL
                        << "The DDE transaction could not be completed because other DDE "
                           "transactions were being processed.";
    QTest::newRow("31") << 31LL
                        << "There is no application associated with the given filename extension.";
    QTest::newRow("32") << 32LL << "The specified dynamic-link library was not found.";
    QTest::newRow("33 success") << 33LL << "";
    QTest::newRow("42 success") << 42LL << "";
    QTest::newRow("large success") << 0x7fffffffLL << "";
}

void UiRulesTest::shellResult() {
    QFETCH(qlonglong, code);
    QFETCH(QString, message);
    // There are two ways through: without an exception the row must expect an empty message, and
    // with one the texts must match. The words given to QVERIFY2 are printed when a row expected
    // an error and none came.
    try {
        CheckShellResult(static_cast<std::intptr_t>(code));
        QVERIFY2(message.isEmpty(), "nothing was raised");
    } catch (const EMyException& e) {
        QCOMPARE(QString::fromStdString(e.Message()), message);
    }
}

void UiRulesTest::shellResultAboveThirtyTwoIsSuccessEvenWhenNegative() {
    // Read as unsigned, -2 is far above 32.
    CheckShellResult(-2);
    // A signed comparison would put -2 below 32, among the error codes. The check of 2 next to it
    // shows that the same function does return a text for a listed code.
    QVERIFY(!ShellResultMessage(-2).has_value());
    QVERIFY(ShellResultMessage(2).has_value());
}

// Whatever the bytes are, valid UTF-8 or not, decoding and encoding must give back exactly the
// same ones. The malformed rows each break UTF-8 in a different way.
void UiRulesTest::ansiTextRoundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("ASCII") << QByteArray("gbak:writing data for table BIG");
    QTest::newRow("UTF-8 Cyrillic")
        << QByteArray("\xd0\xa2\xd0\xb0\xd0\xb1\xd0\xbb\xd0\xb8\xd1\x86\xd0\xb0");
    // Not valid UTF-8: 0xd2 opens a two-byte sequence, but 0xe0 cannot continue it, and 0xb9 after
    // the space is a continuation byte with no lead.
    QTest::newRow("windows-1251 bytes") << QByteArray("\xd2\xe0\xe1\xeb\xe8\xf6\xe0 \xb9 5");
    // The function is called on the spot and yields the 255 bytes 1 to 255 in order.
    QTest::newRow("every byte but zero") << [] {
        QByteArray all;
        for (int b = 1; b < 256; ++b) all.append(static_cast<char>(b));
        return all;
    }();
    // 0xe2 announces three bytes and only two are there, so the decoder must not drop the
    // unfinished end or read past it.
    QTest::newRow("truncated sequence at the end") << QByteArray("abc\xe2\x82");
    // Both sequences spell the slash, 0x2f, in more bytes than it needs. A decoder that accepted
    // them would give back one byte in place of two or three.
    QTest::newRow("overlong encoding") << QByteArray("\xc0\xaf and \xe0\x80\xaf");
    // These six bytes spell U+D800 and U+DC80. Taken as a UTF-16 pair they would merge into
    // U+10080 and come back as four bytes.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80\xed\xb2\x80");
    // Decodes to 0x110000, one past the last code point.
    QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
    // U+1F600 takes two UTF-16 units in a QString, which the way back must join into one four-byte
    // sequence.
    QTest::newRow("four-byte emoji") << QByteArray("\xf0\x9f\x98\x80");
    QTest::newRow("empty") << QByteArray();
}

void UiRulesTest::ansiTextRoundTrip() {
    QFETCH(QByteArray, bytes);
    const std::string in = bytes.toStdString();
    QCOMPARE(QByteArray::fromStdString(QStringToAnsi(AnsiToQString(in))), bytes);
}

// The round trip alone would also pass if each byte simply became one character. These fixed pairs
// require real UTF-8 decoding: six bytes become three Cyrillic letters, and the reverse.
void UiRulesTest::ansiTextDecodesValidUtf8() {
    QCOMPARE(AnsiToQString("\xd0\xa2\xd0\xb0\xd0\xb1"), QStringLiteral("Таб"));
    QCOMPARE(AnsiToQString("\xf0\x9f\x98\x80"), QString::fromUtf8("\xf0\x9f\x98\x80"));
    QCOMPARE(QStringToAnsi(QStringLiteral("Таб")), std::string("\xd0\xa2\xd0\xb0\xd0\xb1"));
    // A stray byte stays one character of its own between valid ones.
    QCOMPARE(AnsiToQString("a\xffz").size(), 3);
}

void UiRulesTest::keyCharacter_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("character");  // -1: none
    // Held as int because Qt Test wants each value to have exactly the type of its column, hence
    // also the int() casts in the rows.
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
    QTest::newRow("digit") << int(Qt::Key_7) << none << "7" << int('7');
    QTest::newRow("keypad digit") << int(Qt::Key_7) << int(Qt::KeypadModifier) << "7" << int('7');
    QTest::newRow("letter") << int(Qt::Key_A) << none << "a" << int('a');
    QTest::newRow("space") << int(Qt::Key_Space) << none << " " << int(' ');
    QTest::newRow("backspace") << int(Qt::Key_Backspace) << none << "\b" << 8;
    // No text comes with this key, so 127 has to follow from the key and the modifier; plain
    // backspace gives 8.
    QTest::newRow("ctrl+backspace") << int(Qt::Key_Backspace) << ctrl << "" << 127;
    QTest::newRow("enter") << int(Qt::Key_Return) << none << "\r" << 13;
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << none << "" << 13;
    QTest::newRow("escape") << int(Qt::Key_Escape) << none << "\x1b" << 27;
    QTest::newRow("ctrl+c as X11 gives it") << int(Qt::Key_C) << ctrl << "\x03" << 3;
    // Ctrl with a letter gives the letter's place in the alphabet: V is the 22nd, or 0x56 & 0x1f =
    // 22.
    QTest::newRow("ctrl+v without text") << int(Qt::Key_V) << ctrl << "" << 22;
    // The text must not win here: the answer is 26, not 122 for "z".
    QTest::newRow("ctrl+z with a letter as text") << int(Qt::Key_Z) << ctrl << "z" << 26;
    // Text alone does not make a character: Delete and, below, Tab carry one and must still yield
    // none.
    QTest::newRow("delete with the DEL text X11 gives")
        << int(Qt::Key_Delete) << none << "\x7f" << -1;
    QTest::newRow("shift+insert") << int(Qt::Key_Insert) << shift << "" << -1;
    QTest::newRow("tab") << int(Qt::Key_Tab) << none << "\t" << -1;
    QTest::newRow("left") << int(Qt::Key_Left) << none << "" << -1;
    QTest::newRow("home") << int(Qt::Key_Home) << none << "" << -1;
    QTest::newRow("F5") << int(Qt::Key_F5) << none << "" << -1;
    // With a key code that says nothing, the text decides: the UTF-8 bytes c3 a9 are the single
    // character U+00E9.
    QTest::newRow("unknown key with text") << int(Qt::Key_unknown) << none << "\xc3\xa9" << 0xe9;
}

void UiRulesTest::keyCharacter() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, text);
    QFETCH(int, character);
    const QKeyEvent event(QEvent::KeyPress, key, Qt::KeyboardModifiers(modifiers), text);
    const std::optional<char32_t> got = KeyCharacter(event);
    // An absent character is folded into -1, which no row uses for a real one, so one comparison
    // covers both cases.
    QCOMPARE(got ? int(*got) : -1, character);
}

// Expands to main, which creates the application object before the test object and runs the slots.
VENDRILL_UI_TEST_MAIN(UiRulesTest)
#include "ui_rules_test.moc"
