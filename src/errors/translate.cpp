#include "errors/translate.h"

#include <cstddef>
#include <optional>
#include <string_view>

#include "errors/characters.h"
#include "errors/error_translations.h"

namespace vendrill {

namespace {

using text::ContainsIgnoringCase;
using text::Decode;
using text::FindIgnoringCase;
constexpr auto npos = std::u32string::npos;

// The texts of the special rules. "Cклады" is spelt with a Latin capital C,
// and the carriage return before "Для" stands alone.
constexpr std::string_view kCostNotEqualText =
    "Операция невозможна, т.к. нарушает ценовой баланс: на складе должно быть некоторое кол-во "
    "товара";
constexpr std::string_view kLockedReferenceText =
    "Запись, на которую ссылается данный документ сейчас заблокирована. Попробуйте повторить "
    "операцию через некоторое время.\r\nИсходное сообщение:\r\n%S";
constexpr std::string_view kMultiplePriceColumnText =
    "Установите разных клиентов в Morvial на закладке Cклады\rДля складов № %s";
constexpr std::string_view kStatisticLockedText = "Сбор статистики запущен пользователем: %s";
constexpr std::string_view kPriceIsNullText =
    "В прайс-листе не определена цена товара\r\nАртикул: %S";

// The characters of text from 1-based position first through last; empty
// when first lies beyond the end or last before first.
std::u32string Part(const std::u32string& text, std::ptrdiff_t first, std::ptrdiff_t last) {
    const auto length = static_cast<std::ptrdiff_t>(text.size());
    if (first < 1) first = 1;
    if (last > length) last = length;
    if (first > length || last < first) return {};
    return text.substr(static_cast<std::size_t>(first - 1),
                       static_cast<std::size_t>(last - first + 1));
}

// The template with the inserted text in place of its "%S" or "%s", taken
// verbatim; a text without a placeholder comes back unchanged.
std::u32string Fill(std::string_view templateText, const std::u32string& inserted) {
    std::u32string result = Decode(templateText);
    const std::size_t at = FindIgnoringCase(result, U"%S");
    if (at != npos) result.replace(at, 2, inserted);
    return result;
}

// A message of the client library without its message file holds, for each
// status message, "can't format ... <name>.msg not found."; the first of them
// is cut out when "can't format" comes before ".msg not found.".
void RemoveMissingMessageFileText(std::u32string& message) {
    constexpr std::u32string_view kEnd = U".msg not found.";
    const std::size_t end = FindIgnoringCase(message, kEnd);
    if (end == npos) return;
    const std::size_t start = FindIgnoringCase(message, U"can't format");
    if (start == npos || start >= end) return;
    message.erase(start, end + kEnd.size() - start);
}

// 1-based position of key's first occurrence.
std::ptrdiff_t PositionOf(const std::u32string& message, std::u32string_view key) {
    return static_cast<std::ptrdiff_t>(FindIgnoringCase(message, key)) + 1;
}

std::optional<std::u32string> ApplySpecialRules(const std::u32string& m) {
    const auto length = static_cast<std::ptrdiff_t>(m.size());
    if (ContainsIgnoringCase(m, U"COST") && ContainsIgnoringCase(m, U"NOT EQUAL")) {
        return Decode(kCostNotEqualText);
    }
    if (ContainsIgnoringCase(m, U"FOREIGN KEY") && ContainsIgnoringCase(m, U"lock conflict")) {
        return Fill(kLockedReferenceText, m);
    }
    if (ContainsIgnoringCase(m, U"multiple_pricecolumn")) {
        return Fill(kMultiplePriceColumnText, Part(m, 21, length - 2));
    }
    if (ContainsIgnoringCase(m, U"Statistic locked")) {
        const std::ptrdiff_t p = PositionOf(m, U"Statistic locked");
        return Fill(kStatisticLockedText, Part(m, p + 17, length - 2));
    }
    if (ContainsIgnoringCase(m, U"Price is null")) {
        const std::ptrdiff_t p = PositionOf(m, U"Price is null");
        return Fill(kPriceIsNullText, Part(m, p + 14, length));
    }
    return std::nullopt;
}

std::optional<std::u32string> ApplyTable(const std::u32string& m) {
    const std::u32string upper = text::ToUpper(m);
    for (const ErrorTranslation& row : ErrorTranslations) {
        if (upper.find(text::ToUpper(Decode(row.key))) != npos) return Fill(row.text, m);
    }
    return std::nullopt;
}

}  // namespace

std::string TranslateErrorText(const std::string& message) {
    std::u32string m = Decode(message);
    RemoveMissingMessageFileText(m);
    if (auto special = ApplySpecialRules(m)) return text::Encode(*special);
    if (auto row = ApplyTable(m)) return text::Encode(*row);
    return text::Encode(m);
}

}  // namespace vendrill
