/*
 * Paints short words into an image from glyphs stored as rows of '#' and '.', which turn into
 * solid squares with no smoothing. Measuring and drawing both rest on a cell of six columns per
 * character, five for the glyph and one blank, so callers can measure a word first, size or centre
 * an image by the result, and then draw. Changing the cell width means changing it in both places.
 */
#include "pixel_font.h"

#include <QPainter>
#include <map>

namespace {

// The tables and the map are static, built on the first call and kept until the program ends, so
// the stored pointers stay valid. The set is limited to some capitals, '1', '+' and '-'; a label
// with another character, or in lower case, needs new glyphs here. A new glyph must have seven
// rows of five characters, because the drawing loop reads that many unchecked.
const std::map<QChar, const char* const*>& Glyphs() {
    static const char* const A[7] = {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    static const char* const C[7] = {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."};
    static const char* const D[7] = {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."};
    static const char* const E[7] = {"#####", "#....", "#....", "####.", "#....", "#....", "#####"};
    static const char* const G[7] = {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"};
    static const char* const H[7] = {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"};
    static const char* const I[7] = {".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###."};
    static const char* const K[7] = {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"};
    static const char* const L[7] = {"#....", "#....", "#....", "#....", "#....", "#....", "#####"};
    static const char* const M[7] = {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"};
    static const char* const N[7] = {"#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", "#...#"};
    static const char* const O[7] = {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};
    static const char* const P[7] = {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."};
    static const char* const Q[7] = {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"};
    static const char* const R[7] = {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"};
    static const char* const S[7] = {".####", "#....", "#....", ".###.", "....#", "....#", "####."};
    static const char* const T[7] = {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."};
    static const char* const U[7] = {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."};
    static const char* const V[7] = {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."};
    static const char* const Y[7] = {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."};
    static const char* const ONE[7] = {"..#..", ".##..", "..#..", "..#..",
                                       "..#..", "..#..", ".###."};
    static const char* const PLUS[7] = {".....", "..#..", "..#..", "#####",
                                        "..#..", "..#..", "....."};
    static const char* const MINUS[7] = {".....", ".....", ".....", "#####",
                                         ".....", ".....", "....."};
    static const std::map<QChar, const char* const*> glyphs = {
        {'A', A}, {'C', C}, {'D', D}, {'E', E}, {'G', G},   {'H', H},    {'I', I},     {'K', K},
        {'L', L}, {'M', M}, {'N', N}, {'O', O}, {'P', P},   {'Q', Q},    {'R', R},     {'S', S},
        {'T', T}, {'U', U}, {'V', V}, {'Y', Y}, {'1', ONE}, {'+', PLUS}, {'-', MINUS},
    };
    return glyphs;
}

}  // namespace

int PixelTextWidth(const QString& text, int scale) {
    // The blank column after the last character is not counted: "MUTE" gives 4 * 6 - 1 = 23, and
    // 46 at scale 2. An empty text would come out as -1 times the scale, hence the separate case.
    return text.isEmpty() ? 0 : (static_cast<int>(text.size()) * 6 - 1) * scale;
}

void DrawPixelText(QImage& image, int x, int y, const QString& text, const QColor& color,
                   int scale) {
    // The image must have no other active painter during this call; callers end theirs first.
    QPainter painter(&image);
    for (int i = 0; i < text.size(); ++i) {
        const auto it = Glyphs().find(text[i]);
        // A skipped character still takes up its cell, since the position below comes from i, and
        // so the drawn text agrees with PixelTextWidth().
        if (it == Glyphs().end()) continue;
        for (int row = 0; row < 7; ++row) {
            for (int col = 0; col < 5; ++col) {
                if (it->second[row][col] != '#') continue;
                // For the second character (i = 1), column 2 and scale 2, the square starts at x +
                // (6 + 2) * 2 = x + 16 and is 2 x 2 pixels.
                painter.fillRect(x + (i * 6 + col) * scale, y + row * scale, scale, scale, color);
            }
        }
    }
}
