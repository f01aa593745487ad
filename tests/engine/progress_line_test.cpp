// The verbose lines of real Firebird backups and restores.
#include <gtest/gtest.h>

#include "engine/progress/line_parser.h"

namespace vendrill {
namespace {

using Kind = ProgressLineKind;

// A line and what must be read from it. Kinds that carry no name expect an empty one, and those
// without a count expect 0, so a row also fails when the parser returns a value it should have
// left out.
struct LineCase {
    const char* line;
    Kind kind;
    const char* name;
    std::int64_t count;
};

// The array is taken by reference so that its length N is deduced; as a pointer it could not be
// walked by the loop. The expectations do not stop at a failure, so one run reports every wrong
// row, with its line as the message.
template <std::size_t N>
void ExpectRead(const LineCase (&cases)[N]) {
    for (const auto& c : cases) {
        // The parser gets nothing but the line, so a records line cannot name its table; a caller
        // has to remember the last table line.
        const ProgressLine line = ParseProgressLine(c.line);
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.name, c.name) << c.line;
        EXPECT_EQ(line.count, c.count) << c.line;
    }
}

// A name runs to the end of the line without the trailing space, but keeps the spaces inside it:
// "writing table Order Lines " gives "Order Lines". Names beyond ASCII must come back byte for
// byte. Views count as table definitions here, as a backup writes them with a line of their own.
TEST(ProgressLineTest, ReadsTheLinesOfABackup) {
    // The last rows hold near misses. The whole text has to match, so a records line with words
    // missing or added is kOther, and so is a table line whose name is blank. The count of 23
    // digits does not fit in 64 bits and must give kOther with 0, not a wrapped or clamped number.
    // When adding names in hex escapes, mind that a hex digit right after an escape would be read
    // as part of it.
    const LineCase cases[] = {
        {"gbak:readied database /srv/data/cap.fdb for backup ", Kind::kOther, "", 0},
        {"gbak:writing domains ", Kind::kOther, "", 0},
        {"gbak:writing tables ", Kind::kOther, "", 0},
        {"gbak:    writing table CUSTOMER ", Kind::kTableDefinition, "CUSTOMER", 0},
        {"gbak:    writing table Order Lines ", Kind::kTableDefinition, "Order Lines", 0},
        {"gbak:    writing table \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88 ", Kind::kTableDefinition,
         "\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88", 0},
        {"gbak:         writing column NAME ", Kind::kOther, "", 0},
        {"gbak:    writing view V1 ", Kind::kTableDefinition, "V1", 0},
        {"gbak:    writing data for table EMPTY_TABLE ", Kind::kTableData, "EMPTY_TABLE", 0},
        {"gbak:0 records written ", Kind::kRecords, "", 0},
        {"gbak:    writing data for table Order Lines ", Kind::kTableData, "Order Lines", 0},
        {"gbak:    writing data for table \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88 ", Kind::kTableData,
         "\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88", 0},
        {"gbak:10000 records written ", Kind::kRecords, "", 10000},
        {"gbak:12345 records written ", Kind::kRecords, "", 12345},
        {"gbak:1000000 records written ", Kind::kRecords, "", 1000000},
        {"gbak:    writing index RDB$PRIMARY2 ", Kind::kOther, "", 0},
        {"gbak:writing triggers ", Kind::kBackupFinishing, "", 0},
        {"gbak:    writing privilege for user SYSDBA ", Kind::kOther, "", 0},
        {"gbak:closing file, committing, and finishing. 1586176 bytes written ", Kind::kBackupEnd,
         "", 0},
        // The same without the prefix, as another server may send them.
        {"writing data for table T1", Kind::kTableData, "T1", 0},
        {"   25 records written", Kind::kRecords, "", 25},
        {"", Kind::kOther, "", 0},
        {"gbak:", Kind::kOther, "", 0},
        {"gbak:    writing data for table  ", Kind::kOther, "", 0},
        {"gbak:10000 records", Kind::kOther, "", 0},
        {"gbak:10000 records written and more", Kind::kOther, "", 0},
        {"gbak:99999999999999999999999 records written ", Kind::kOther, "", 0},
        {"gbak:ERROR:connection lost to database", Kind::kOther, "", 0},
    };
    ExpectRead(cases);
}

// Restore lines differ in wording and indent, with spaces between the prefix and the count. The
// kinds differ too: index and privilege lines, kOther in a backup, carry a name here, while "table
// V1 is a view" is kOther.
TEST(ProgressLineTest, ReadsTheLinesOfARestore) {
    // An index can appear twice: "restoring index" is its definition, and "activating and creating
    // deferred index" the start of its build. The two must stay different kinds, with "creating
    // indexes" as a third that has no name.
    const LineCase cases[] = {
        {"gbak:opened file /srv/data/cap.fbk ", Kind::kOther, "", 0},
        {"gbak:\t\tbackup file is compressed ", Kind::kOther, "", 0},
        {"gbak:restoring domain RDB$1 ", Kind::kOther, "", 0},
        {"gbak:restoring table Order Lines ", Kind::kTableDefinition, "Order Lines", 0},
        {"gbak:    restoring column QTY ", Kind::kOther, "", 0},
        {"gbak:    table V1 is a view ", Kind::kOther, "", 0},
        {"gbak:restoring data for table \xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88 ", Kind::kTableData,
         "\xD0\x9A\xD0\xBE\xD0\xB2\xD1\x88", 0},
        {"gbak:restoring data for table Order Lines ", Kind::kTableData, "Order Lines", 0},
        {"gbak:   10000 records restored ", Kind::kRecords, "", 10000},
        {"gbak:   12345 records restored ", Kind::kRecords, "", 12345},
        {"gbak:    restoring index RDB$PRIMARY2 ", Kind::kIndexDefinition, "RDB$PRIMARY2", 0},
        {"gbak:    restoring privilege for user SYSDBA ", Kind::kPrivilege, "SYSDBA", 0},
        {"gbak:creating indexes ", Kind::kIndexesStart, "", 0},
        {"gbak:    activating and creating deferred index IX_QTY ", Kind::kIndexBuildStart,
         "IX_QTY", 0},
        {"gbak:fixing views dbkey length ", Kind::kRestoreFinishing, "", 0},
        {"gbak:updating ownership of packages, procedures and tables ", Kind::kOther, "", 0},
        {"gbak:finishing, closing, and going home ", Kind::kRestoreEnd, "", 0},
        {"gbak:adjusting the ONLINE and FORCED WRITES flags ", Kind::kOther, "", 0},
    };
    ExpectRead(cases);
}

// With statistics columns (any of time, delta, reads and writes) before the
// text, as Firebird 3, 4 and 5 write them; a verbose interval's records lines
// are the same as the others.
TEST(ProgressLineTest, ReadsTheLinesAfterTheirStatisticsColumns) {
    // The number right before "records" is the count, and those ahead of it are columns: "7 0 51
    // records written" gives 51, neither 7 nor 0. That number must be whole, so "0.100 0.004
    // records written" has columns but no count and is kOther. The number of columns varies from
    // one to four, so position cannot tell them apart. The 2560 in the closing line counts bytes
    // and must not show up as records.
    const LineCase cases[] = {
        {"gbak: time     delta  reads  writes ", Kind::kOther, "", 0},
        {"gbak: reads  ", Kind::kOther, "", 0},
        {"gbak:    0.034  0.034     40      0 readied database /srv/d.fdb for backup", Kind::kOther,
         "", 0},
        {"gbak:    0.037  0.000      0      0     writing table T", Kind::kTableDefinition, "T", 0},
        {"gbak:    0.061  0.000      9      0     writing data for table Order Lines",
         Kind::kTableData, "Order Lines", 0},
        {"gbak:    0.061  0.000      0      0 51 records written", Kind::kRecords, "", 51},
        {"gbak:    0.014 51 records written", Kind::kRecords, "", 51},
        {"gbak:  0.000 51 records written", Kind::kRecords, "", 51},
        {"gbak:      0 51 records written", Kind::kRecords, "", 51},
        {"gbak:      7      0 51 records written", Kind::kRecords, "", 51},
        {"gbak:    0.072  0.008      3      0 closing file, committing, and finishing. 2560 "
         "bytes written",
         Kind::kBackupEnd, "", 0},
        {"gbak:    0.085  0.000      0     21 restoring data for table T ", Kind::kTableData, "T",
         0},
        {"gbak:    0.085  0.000      0      0    300 records restored ", Kind::kRecords, "", 300},
        {"gbak:    0.089  0.001      0      0 creating indexes ", Kind::kIndexesStart, "", 0},
        {"gbak:    0.091  0.001      2      5     activating and creating deferred index IX ",
         Kind::kIndexBuildStart, "IX", 0},
        {"gbak:    0.100  0.004      0     12 finishing, closing, and going home ",
         Kind::kRestoreEnd, "", 0},
        // Numbers alone, or a count that is no records line, give nothing.
        {"gbak:    0.100  0.004      0     12 ", Kind::kOther, "", 0},
        {"gbak:    0.100  0.004 records written", Kind::kOther, "", 0},
        {"gbak:    0.100 12 records", Kind::kOther, "", 0},
        {"gbak:1.5.2 records written", Kind::kOther, "", 0},
    };
    ExpectRead(cases);
}

}  // namespace
}  // namespace vendrill
