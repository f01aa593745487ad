#include "errors/translate.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "errors/characters.h"
#include "errors/error_translations.h"

namespace vendrill {

namespace {

using text::Decode;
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

// A message decoded once, with its upper-case form for the searches; every
// rule works on these characters and the result is encoded once.
struct Message {
    explicit Message(std::u32string characters)
        : text(std::move(characters)), upper(text::ToUpper(text)) {}
    std::u32string text;
    std::u32string upper;

    // 0-based index of key's first occurrence, ignoring case; npos if none.
    std::size_t Find(std::u32string_view key) const { return upper.find(text::ToUpper(key)); }
    bool Contains(std::u32string_view key) const { return Find(key) != npos; }
    // 1-based position of key's first occurrence.
    std::ptrdiff_t PositionOf(std::u32string_view key) const {
        return static_cast<std::ptrdiff_t>(Find(key)) + 1;
    }
    std::ptrdiff_t Length() const { return static_cast<std::ptrdiff_t>(text.size()); }
};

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

// The template with the inserted text in place of its first "%S" or "%s",
// taken verbatim; a text without a placeholder comes back unchanged.
std::u32string Fill(const std::u32string& templateText, const std::u32string& inserted) {
    std::u32string result = templateText;
    std::size_t at = result.find(U"%S");
    if (const std::size_t lower = result.find(U"%s"); lower < at) at = lower;
    if (at != npos) result.replace(at, 2, inserted);
    return result;
}

// The special rules' templates and the table, decoded once for the process.
struct DecodedRow {
    std::u32string upperKey;
    std::u32string text;
};
struct DecodedTexts {
    std::u32string costNotEqual = Decode(kCostNotEqualText);
    std::u32string lockedReference = Decode(kLockedReferenceText);
    std::u32string multiplePriceColumn = Decode(kMultiplePriceColumnText);
    std::u32string statisticLocked = Decode(kStatisticLockedText);
    std::u32string priceIsNull = Decode(kPriceIsNullText);
    std::vector<DecodedRow> table;
    DecodedTexts() {
        table.reserve(ErrorTranslations.size());
        for (const ErrorTranslation& row : ErrorTranslations)
            table.push_back({text::ToUpper(Decode(row.key)), Decode(row.text)});
    }
};
const DecodedTexts& Texts() {
    static const DecodedTexts texts;
    return texts;
}

// A message of the client library without its message file holds, for each
// status message, "can't format ... <name>.msg not found."; the first of them
// is cut out when "can't format" comes before ".msg not found.".
std::u32string RemoveMissingMessageFileText(const Message& message) {
    constexpr std::u32string_view kEnd = U".msg not found.";
    std::u32string text = message.text;
    const std::size_t end = message.Find(kEnd);
    if (end == npos) return text;
    const std::size_t start = message.Find(U"can't format");
    if (start == npos || start >= end) return text;
    text.erase(start, end + kEnd.size() - start);
    return text;
}

std::optional<std::u32string> ApplySpecialRules(const Message& m) {
    const DecodedTexts& texts = Texts();
    if (m.Contains(U"COST") && m.Contains(U"NOT EQUAL")) return texts.costNotEqual;
    if (m.Contains(U"FOREIGN KEY") && m.Contains(U"lock conflict"))
        return Fill(texts.lockedReference, m.text);
    if (m.Contains(U"multiple_pricecolumn"))
        return Fill(texts.multiplePriceColumn, Part(m.text, 21, m.Length() - 2));
    if (m.Contains(U"Statistic locked")) {
        const std::ptrdiff_t p = m.PositionOf(U"Statistic locked");
        return Fill(texts.statisticLocked, Part(m.text, p + 17, m.Length() - 2));
    }
    if (m.Contains(U"Price is null")) {
        const std::ptrdiff_t p = m.PositionOf(U"Price is null");
        return Fill(texts.priceIsNull, Part(m.text, p + 14, m.Length()));
    }
    return std::nullopt;
}

std::optional<std::u32string> ApplyTable(const Message& m) {
    for (const DecodedRow& row : Texts().table)
        if (m.upper.find(row.upperKey) != npos) return Fill(row.text, m.text);
    return std::nullopt;
}

}  // namespace

std::string TranslateErrorText(const std::string& message) {
    const Message m(RemoveMissingMessageFileText(Message(Decode(message))));
    if (auto special = ApplySpecialRules(m)) return text::Encode(*special);
    if (auto row = ApplyTable(m)) return text::Encode(*row);
    return text::Encode(m.text);
}

}  // namespace vendrill
