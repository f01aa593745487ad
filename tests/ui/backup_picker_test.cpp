// The name the backup file's folder button offers: the database's name with
// the backup extension, never the database's own file name.
#include <QCheckBox>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>

#include "ui/log_window/vendrill_log.h"
#include "ui/main_window/vendrill_main.h"
#include "ui_test_support.h"

using namespace vendrill;
using vendrill::test::TFakeFileDialogs;

// Clicks the two folder buttons against faked file dialogs and checks what each dialog was
// offered. QtTest calls init and cleanup around every test function and every data row, so rows
// share no window state; the two passes inside one row do.
class BackupPickerTest : public QObject {
    Q_OBJECT

  private slots:
    void init();
    void cleanup();

    void offersTheDatabasesNameAsABackup_data();
    void offersTheDatabasesNameAsABackup();
    void aPickedDatabaseIsNotOfferedAsItsBackup();

  private:
    TVendrillMain* main_ = nullptr;
    TVendrillLog* log_ = nullptr;
};

// The globals point to the same objects as the members, so code that goes through either sees this
// test's windows.
void BackupPickerTest::init() {
    main_ = new TVendrillMain;
    VendrillMain = main_;
    log_ = new TVendrillLog;
    VendrillLog = log_;
    main_->show();
}

// Deletes in the reverse order of creation; the next init sets the globals anew.
void BackupPickerTest::cleanup() {
    delete log_;
    delete main_;
}

// The rows state one rule: the folder comes from the typed backup if it has one, otherwise from
// the database, and the name is the database's with its last extension replaced by ".fbk".
void BackupPickerTest::offersTheDatabasesNameAsABackup_data() {
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("backup");
    QTest::addColumn<QString>("offered");
    // Whether the offer comes from the database's name; the open dialog
    // keeps its last name otherwise.
    QTest::addColumn<bool>("fromDatabase");
    const auto row = [](const char* name, const char* database, const char* backup,
                        const char* offered, bool fromDatabase = true) {
        QTest::newRow(name) << QString::fromUtf8(database) << QString::fromUtf8(backup)
                            << QString::fromUtf8(offered) << fromDatabase;
    };
    const char* slashDb = "localhost:/home/dba/victim.fdb";
    row("database's folder", slashDb, "", "/home/dba/victim.fbk");
    row("no folder typed", slashDb, "old.fbk", "/home/dba/victim.fbk");
    row("backup's folder", slashDb, "/srv/keep/old.fbk", "/srv/keep/victim.fbk");
    // The first colon ends the server part and the second belongs to the drive, so the database's
    // name is "db.fdb" and the backup's folder is "D:\old\".
    row("drive paths", R"(localhost:C:\data\db.fdb)", R"(D:\old\x.fbk)", R"(D:\old\db.fbk)");
    // The typed backup is a folder alone; its backslash is kept and not doubled.
    row("a drive's root", R"(srv:C:\db.gdb)", R"(E:\)", R"(E:\db.fbk)");
    // The slash before the port belongs to the server part, not to a folder.
    row("a port and an at sign", "localhost/3050:/data/db@2024.fdb", "", "/data/db@2024.fbk");
    // Only the last dot starts the extension, so ".2024" stays.
    row("dots in the name", "/data/archive.2024.fdb", "", "/data/archive.2024.fbk");
    row("no extension", "srv:/data/shop", "", "/data/shop.fbk");
    // Neither field holds a folder, so the bare name is offered.
    row("an alias", "srv:employee", "", "employee.fbk");
    // Without a database's name the save dialog offers the typed backup.
    row("no database", "", "/srv/keep/old.fbk", "/srv/keep/old.fbk", false);
    // A path that ends in a slash has no file name to build an offer from.
    row("a database folder", "srv:/data/", "/srv/keep/old.fbk", "/srv/keep/old.fbk", false);
}

void BackupPickerTest::offersTheDatabasesNameAsABackup() {
    QFETCH(QString, database);
    QFETCH(QString, backup);
    QFETCH(QString, offered);
    QFETCH(bool, fromDatabase);
    // The save dialog of a backup kept here, and the open dialog of the others.
    for (const bool local : {true, false}) {
        main_->chkLocalBackup()->setChecked(local);
        // Both fields are set again in each pass, as the second pass uses the same window.
        main_->edDatabase()->setText(database);
        main_->edBackup()->setText(backup);
        // Made anew in each pass, so that `seen` counts this click's dialog alone.
        TFakeFileDialogs dialogs;
        QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
        QCOMPARE(dialogs.seen.size(), 1);
        QCOMPARE(dialogs.seen[0].kind, local ? TFileDialogKind::Save : TFileDialogKind::Open);
        QCOMPARE(dialogs.seen[0].filterIndex, 2);
        if (local || fromDatabase) QCOMPARE(dialogs.seen[0].fileName, offered);
        // A cancelled dialog changes nothing.
        QCOMPARE(main_->edBackup()->text(), backup);
    }
}

void BackupPickerTest::aPickedDatabaseIsNotOfferedAsItsBackup() {
    for (const bool local : {true, false}) {
        main_->chkLocalBackup()->setChecked(local);
        // With no backup typed, the folder too must come from the picked database.
        main_->edBackup()->clear();
        TFakeFileDialogs dialogs;
        // Answers the first dialog, the database's; the second must not offer this ".fdb" name
        // again.
        dialogs.Confirm(QStringLiteral("/home/dba/victim.fdb"), 1);
        QTest::mouseClick(main_->btnOpen(), Qt::LeftButton);
        // The picked path gets the server part put in front, which the backup's offer below must
        // drop again.
        QCOMPARE(main_->edDatabase()->text(), QStringLiteral("localhost:/home/dba/victim.fdb"));
        QTest::mouseClick(main_->btnOpen1(), Qt::LeftButton);
        // One record for both clicks: entry 0 is the database's dialog, entry 1 the backup's.
        QCOMPARE(dialogs.seen.size(), 2);
        QCOMPARE(dialogs.seen[1].filter.value(1).text,
                 QStringLiteral("Backup File (*.fbk, *.gbk)"));
        QCOMPARE(dialogs.seen[1].fileName, QStringLiteral("/home/dba/victim.fbk"));
    }
}

VENDRILL_UI_TEST_MAIN(BackupPickerTest)
#include "backup_picker_test.moc"
