/*
 * Sorts key presses by what they type: named keys, Ctrl chords and ordinary text are tried in that
 * order to yield one character, and a separate test picks out Alt and Ctrl chords whose text
 * should not be typed.
 */
#include "ui/main_window/key_character.h"

#include <QKeyEvent>
#include <QKeySequence>

namespace vendrill {

std::optional<char32_t> KeyCharacter(const QKeyEvent& event) {
    const int key = event.key();
    const bool control = event.modifiers().testFlag(Qt::ControlModifier);
    // Qt names the keys without a character of their own from Key_Escape on.
    if (key >= Qt::Key_Escape && key != Qt::Key_unknown) {
        switch (key) {
            case Qt::Key_Escape:
                return U'\x1b';
            case Qt::Key_Backspace:
                return control ? U'\x7f' : U'\b';
            case Qt::Key_Return:
            case Qt::Key_Enter:
                return U'\r';
            default:
                return std::nullopt;
        }
    }
    // Taken from the key and not from the text: Ctrl+C is 0x43 - 0x40 = 3, and Ctrl+@ gives 0, a
    // character and not the empty result.
    if (control && key >= Qt::Key_At && key <= Qt::Key_Underscore)
        return static_cast<char32_t>(key - Qt::Key_At);
    const QString text = event.text();
    if (text.isEmpty()) return std::nullopt;
    // Converted whole, so a surrogate pair counts as one character.
    return text.toUcs4().value(0);
}

bool IsCommandChord(const QKeyEvent& event) {
    const bool alt = event.modifiers().testFlag(Qt::AltModifier);
    const bool control = event.modifiers().testFlag(Qt::ControlModifier);
    if (!alt && !control) return false;
#ifdef Q_OS_WIN
    if (alt && control) return false;
#endif
    const QString text = event.text();
    if (text.isEmpty() || !text.at(0).isPrint()) return false;
    for (int key = QKeySequence::HelpContents; key <= QKeySequence::Cancel; ++key)
        if (event.matches(static_cast<QKeySequence::StandardKey>(key))) return false;
    return true;
}

}  // namespace vendrill
