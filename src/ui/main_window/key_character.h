#pragma once

#include <optional>

class QKeyEvent;

namespace vendrill {

// The character a key press types, as a Windows edit control receives it:
// Backspace 8, Enter 13, Escape 27, Ctrl+Backspace 127; Ctrl with a letter or
// one of @[\]^_ gives its control character (Ctrl+C gives 3); other keys give
// the first character of their text. Nothing for keys that type nothing
// (arrows, Home, End, Insert, Delete, F-keys) and for Tab, which moves the
// focus, whatever text the platform attaches to them.
std::optional<char32_t> KeyCharacter(const QKeyEvent& event);

}  // namespace vendrill
