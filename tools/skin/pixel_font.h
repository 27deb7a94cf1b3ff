// A 5 x 7 pixel font for the default skin's labels and logo: crisp at any size, no font files.
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

// Width in pixels of `text` drawn at `scale` (one blank column between letters).
int PixelTextWidth(const QString& text, int scale);
// Draws `text` with its top-left corner at (x, y); unknown characters are left blank.
void DrawPixelText(QImage& image, int x, int y, const QString& text, const QColor& color,
                   int scale);
