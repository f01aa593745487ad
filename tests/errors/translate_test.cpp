/*
 * Runs error messages through the translation and compares the whole result. The expected texts
 * are templates, either alone or followed by the message or a part cut from it, and one
 * parameterised test goes through all cases. The cases also fix the order of the rules: the text
 * about a missing message file is removed first, special rules with two conditions come before the
 * plain table rows they overlap with, and an earlier row wins over a later one.
 */
#include "errors/translate.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using vendrill::TranslateErrorText;

// The opening sentences of the templates the cases below expect.
const std::string kRow12 = "Нарушение уникальности ключевых полей\r\n";
// Expected for messages with "handle" in any case. Like the other templates ending in a line
// break, it is put before the original message.
const std::string kRow16 =
    "Сервер БД не доступен, наиболее вероятны: ошибка сети или неверный путь к БД в INI-файле\r\n";
const std::string kRow17 = "Неверный логин или пароль\r\n";
const std::string kRow18 =
    "Нарушение ссылочной целостности: вероятно Вы хотите удалить запись, на которую имеются "
    "ссылки\r\n";
// Without a line break at its end: this text replaces the message instead of introducing it.
const std::string kRow9 = "Другой пользователь изменил запись в базе данных";
// Needs both "cost" and "not equal" in the message. It replaces the message, and wins even when
// the message also meets the conditions for the locked reference.
const std::string kCostRule =
    "Операция невозможна, т.к. нарушает ценовой баланс: на складе должно быть некоторое кол-во "
    "товара";
// Needs both "foreign key" and "lock conflict". With only the first the message gets kRow18; in
// the case with only the second, "deadlock" leads to kRow9.
const std::string kLockedReference =
    "Запись, на которую ссылается данный документ сейчас заблокирована. Попробуйте повторить "
    "операцию через некоторое время.\r\nИсходное сообщение:\r\n";
// The key has 20 characters, so the part kept begins right after it and brings its own leading
// space: the result has two spaces after the number sign. For "multiple_pricecolumnXYZ" the length
// L is 23, so characters 21 to 21 remain, which is "X"; with L = 22 the range is empty.
const std::string kPriceColumns =
    "Установите разных клиентов в Morvial на закладке C\u043a\u043b\u0430\u0434\u044b"
    "\rДля складов \u2116 ";
// The key has 16 characters, and skipping 17 also drops one separator, be it a space or a colon.
// "Statistic locked ABC" has 20 characters, so only character 18, "A", lies between the skipped
// part and the last two. Those two are normally the closing "\r\n".
const std::string kStatistic = "Сбор статистики запущен пользователем: ";
// The key has 13 characters, and skipping 14 drops one separator as well. Nothing is cut from the
// end here, so "Price is null 10-0042" gives "10-0042".
const std::string kPriceIsNull = "В прайс-листе не определена цена товара\r\nАртикул: ";
// Everything from "can't format" to "not found." is removed, but line breaks around it stay.
// Removal comes before matching, so a word such as "handle" inside the removed text selects no
// template.
const std::string kMissingFile =
    "Can't format message 13:98 -- message file firebird.msg not found.";

// The name also ends the test's name, so it must be unique and consist of ASCII letters, digits
// and underscores.
struct Case {
    const char* name;
    std::string message;
    std::string expected;
};

// GoogleTest finds this through the argument's namespace; without it a failure would show the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class TranslateErrorTextTest : public testing::TestWithParam<Case> {};

TEST_P(TranslateErrorTextTest, GivesTheTranslation) {
    EXPECT_EQ(TranslateErrorText(GetParam().message), GetParam().expected);
}

// The component name in front shows that a key is found anywhere in the message, not only at its
// start.
const std::string kLogin =
    "VendrillMain.pFIBBackupService1:\r\nYour user name and password are not defined. Ask your "
    "database administrator to set up a Firebird login.\r\n";

INSTANTIATE_TEST_SUITE_P(
    Rules, TranslateErrorTextTest,
    testing::Values(
        // The table, in order, ignoring case.
        Case{"EarlierRowWins", "deadlock\r\ninvalid transaction handle\r\n", kRow9},
        Case{"HandleCapitalised", "Invalid Handle", kRow16 + "Invalid Handle"},
        Case{"HandleUpper", "INVALID HANDLE", kRow16 + "INVALID HANDLE"},
        Case{"HandleLower", "invalid handle", kRow16 + "invalid handle"},
        Case{"LoginTemplate", kLogin, kRow17 + kLogin},
        Case{"PlainReplacement", "I/O error 5", "Доступ запрещен"},
        Case{"LaterPlainReplacement", "I/O error 32 on \"C:\\db.fdb\"",
             "Процесс не может получить доступ к файлу, т.к. он занят другим процессом"},
        Case{"ShorterKeyFirst", "Opened session is not found with this ID 7",
             "Не найдена открытая смена\r\nOpened session is not found with this ID 7"},
        Case{"CyrillicEsKey", "\u0421lients require different sessions",
             "Для этих клиентов нужны разные смены"},
        Case{"CyrillicEsKeyLowerCase", "\u0441LIENTS REQUIRE DIFFERENT SESSIONS",
             "Для этих клиентов нужны разные смены"},
        Case{"LatinCDoesNotMatchRow28", "Clients require different sessions",
             "Clients require different sessions"},
        Case{"PercentSignsInsertedVerbatim", "violation of primary or unique key 100% %s %S %d",
             kRow12 + "violation of primary or unique key 100% %s %S %d"},
        Case{"NothingMatches", "Database name decomposition error",
             "Database name decomposition error"},
        Case{"EmptyMessage", "", ""},
        Case{"InvalidUtf8KeptByteForByte", "bad \xC0\xFF\xE2\x82 handle",
             kRow16 + "bad \xC0\xFF\xE2\x82 handle"},

        // Special rules 1 and 2, each with both tests and with one failing.
        Case{"CostNotEqual", "cost is not equal to the price", kCostRule},
        Case{"CostWithoutNotEqual", "COST changed: violation of primary or unique key",
             kRow12 + "COST changed: violation of primary or unique key"},
        Case{"NotEqualWithoutCost", "values NOT EQUAL", "values NOT EQUAL"},
        Case{"CostRuleBeforeForeignKeyRule", "COST NOT EQUAL, FOREIGN KEY, lock conflict",
             kCostRule},
        Case{"ForeignKeyLockConflict", "lock conflict on no wait transaction\r\nFOREIGN KEY\r\n",
             kLockedReference + "lock conflict on no wait transaction\r\nFOREIGN KEY\r\n"},
        Case{"ForeignKeyAlone", "violation of FOREIGN KEY constraint \"FK_1\"",
             kRow18 + "violation of FOREIGN KEY constraint \"FK_1\""},
        Case{"LockConflictAlone", "lock conflict\r\ndeadlock", kRow9},

        // Special rule 3: characters 21 to L - 2, whatever the case.
        Case{"PriceColumns", "multiple_pricecolumn 3, 7\r\n", kPriceColumns + " 3, 7"},
        Case{"PriceColumnsUpperCase", "MULTIPLE_PRICECOLUMN 3\r\n", kPriceColumns + " 3"},
        Case{"PriceColumnsCountCharacters", "multiple_pricecolumn Склад №5\r\n",
             kPriceColumns + " Склад №5"},
        Case{"PriceColumnsKeyAlone", "multiple_pricecolumn", kPriceColumns},
        Case{"PriceColumns22Characters", "multiple_pricecolumnXY", kPriceColumns},
        Case{"PriceColumns23Characters", "multiple_pricecolumnXYZ", kPriceColumns + "X"},

        // Special rule 4: from 17 characters after the key to L - 2.
        Case{"Statistic", "Statistic locked:ИВАНОВ\r\n", kStatistic + "ИВАНОВ"},
        Case{"StatisticUpperCaseAfterPrefix", "VendrillMain.x:\r\nSTATISTIC LOCKED ИВАНОВ.\r\n",
             kStatistic + "ИВАНОВ."},
        Case{"StatisticKeyAlone", "Statistic locked", kStatistic},
        Case{"StatisticOneAfter", "Statistic locked AB", kStatistic},
        Case{"StatisticTwoAfter", "Statistic locked ABC", kStatistic + "A"},

        // Special rule 5: from 14 characters after the key to the end.
        Case{"PriceIsNull", "Price is null 10-0042", kPriceIsNull + "10-0042"},
        Case{"PriceIsNullOtherCase", "error: PRICE IS NULL:Бр-1", kPriceIsNull + "Бр-1"},
        Case{"PriceIsNullKeyAlone", "Price is null", kPriceIsNull},

        // Step 1: the first "can't format ... .msg not found." goes.
        Case{"MsgNotFoundWithoutCantFormat", "file firebird.msg not found.",
             "file firebird.msg not found."},
        Case{"CantFormatOnlyAfter", "firebird.msg not found. can't format",
             "firebird.msg not found. can't format"},
        Case{"MissingFileTextAlone", kMissingFile, ""},
        Case{"OnlyFirstOfTwoRemoved",
             "Unsuccessful.\r\n" + kMissingFile + "\r\n" + kMissingFile + "\r\n",
             "Unsuccessful.\r\n\r\n" + kMissingFile + "\r\n"},
        Case{"RemovedBeforeTheTable", kMissingFile + "\r\nuser name and password\r\n",
             kRow17 + "\r\nuser name and password\r\n"},
        Case{"RemovedTextMatchesNothing", "Can't format handle 1 -- file firebird.MSG NOT FOUND.",
             ""},
        Case{"RemovedIgnoringCase", "CAN'T FORMAT message -- x.msg not found.tail", "tail"}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
