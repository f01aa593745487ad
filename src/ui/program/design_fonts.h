#pragma once

class QWidget;

namespace vendrill {

// The forms name the fonts of the original Windows design ("MS Sans Serif",
// "Arial"). Where those are missing, look-alikes of similar width stand in:
// this adds them behind the designed family of the widget and of every child
// that sets a font of its own.
void AddFontFallbacks(QWidget* root);

}  // namespace vendrill
