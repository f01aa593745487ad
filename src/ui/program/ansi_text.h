#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vendrill {

// The program's 8-bit strings (field texts, server output, messages) in and
// out of Qt. They are UTF-8 on every system (the engine converts them where
// they meet the client library); a byte that is not part of a valid sequence
// is kept as the lone surrogate U+DC00 + byte, so any bytes read in come back
// out unchanged.
QString AnsiToQString(std::string_view bytes);
std::string QStringToAnsi(const QString& text);

}  // namespace vendrill
