/*
 * Checks the last steps before an error or a title reaches the user: closing a message with a
 * period, making a title from the program's path, and preparing the text for a terminal. The
 * terminal text combines translation, the period rule and plain newlines, so its cases depend on
 * the translation rules too.
 */
#include "errors/shown_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

using Pair = std::pair<std::string, std::string>;

// Only the last character decides: a message that ends in a line break, a space or a closing
// bracket stays as it is.
TEST(ShownErrorText, PeriodAfterALetterDigitColonOrQuestionMarkOnly) {
    const std::vector<Pair> cases = {
        {"Database name decomposition error", "Database name decomposition error."},
        {"Are you sure?", "Are you sure?."},
        {"Port 3050", "Port 3050."},
        {"File:", "File:."},
        {"Доступ запрещен", "Доступ запрещен."},
        {"Неверный логин или пароль\r\nlogin failed\r\n",
         "Неверный логин или пароль\r\nlogin failed\r\n"},
        {"ends in a space ", "ends in a space "},
        {"Stop!", "Stop!"},
        {"Done.", "Done."},
        {"(closed)", "(closed)"},
        {"file \"a.fdb\"", "file \"a.fdb\""},
        {"", ""},
    };
    for (const auto& [message, shown] : cases) {
        EXPECT_EQ(vendrill::ShownErrorText(message), shown) << message;
    }
}

// Dots in folder names do not count, with either kind of slash. The first letter keeps its case,
// so "vendrill" is not capitalised, and a name that starts with a dot leaves an empty title.
TEST(ApplicationTitle, FileNameCutAtFirstDotRestInLowerCase) {
    const std::vector<Pair> cases = {
        {"/opt/vendrill-1.2/Vendrill.Backup.exe", "Vendrill"},
        {"C:\\Program Files\\Tools.d\\VENDRILL.EXE", "Vendrill"},
        {"D:\\Бэкап\\РЕЗЕРВ.exe", "Резерв"},
        {"vendrill", "vendrill"},
        {"/usr/bin/.hidden", ""},
    };
    for (const auto& [path, title] : cases) {
        EXPECT_EQ(vendrill::ApplicationTitle(path), title) << path;
    }
}

TEST(TerminalErrorText, TranslatedWithPeriodAndNewlines) {
    EXPECT_EQ(vendrill::TerminalErrorText("Statement failed: user name and password"),
              "Неверный логин или пароль\nStatement failed: user name and password.");
    // A final line break suppresses the period here. In the price column case below, translation
    // drops the last two characters, "\r\n", so the text ends in the digit 4 and does get one.
    EXPECT_EQ(vendrill::TerminalErrorText("x.fdb:\r\ninvalid handle\r\n"),
              "Сервер БД не доступен, наиболее вероятны: ошибка сети или неверный путь к БД в "
              "INI-файле\nx.fdb:\ninvalid handle\n");
    // The one rule with a carriage return alone.
    EXPECT_EQ(vendrill::TerminalErrorText("multiple_pricecolumn 4\r\n"),
              "Установите разных клиентов в Morvial на закладке Cклады\nДля складов №  4.");
}

}  // namespace
