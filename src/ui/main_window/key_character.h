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

// Whether a key press with Alt or Ctrl held would type its text into a line
// edit although a Windows edit control types nothing for it: Alt chords come
// to the control as system characters, and Ctrl chords type only the
// editing keys' effects. The platform's editing keys (copy, paste, undo,
// select all and the like) are never such a chord, and on Windows neither is
// Ctrl+Alt, which is how AltGr arrives.
bool IsCommandChord(const QKeyEvent& event);

}  // namespace vendrill
