#pragma once

#include <QByteArray>
#include <QImage>

// Encodes a still picture as a GIF89a file. Fully transparent pixels become
// the transparent colour; the picture must hold at most 255 other colours.
// Returns an empty array when it holds more.
QByteArray EncodeGif(const QImage& image);
