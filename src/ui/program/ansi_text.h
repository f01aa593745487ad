#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace vendrill {

// The program's 8-bit strings (field texts, server output, messages) in and
// out of Qt. On Windows they are in the ANSI code page. Elsewhere Qt works in
// UTF-8 whatever the locale says, so they are UTF-8; a byte that is not part
// of a valid sequence is kept as the lone surrogate U+DC00 + byte, so any
// bytes read in come back out unchanged.
QString AnsiToQString(std::string_view bytes);
std::string QStringToAnsi(const QString& text);

}  // namespace vendrill
