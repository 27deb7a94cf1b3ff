// Draws the default skin and writes it into the program folder: Spindle.BRC and the bitmaps in
// its Spindle/ folder. The logo goes, plain, to a separate folder for the protecting tool.
//   make_default_skin <program folder> <logo folder>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "pixel_font.h"
#include "platform/bitmaps/bmp_codec.h"

namespace {

namespace fs = std::filesystem;

constexpr int PANEL_W = 330;
constexpr int PANEL_H = 140;
// QRect counts its right and bottom edges inclusively: this window covers x 12 to 217 and y 12 to
// 73. The frame lines in Background() depend on that.
const QRect LCD_AREA(12, 12, 206, 62);
const QColor LCD_BACK(8, 22, 14);
const QColor LCD_ON(96, 255, 140);
const QColor LCD_OFF(20, 48, 30);
const QColor LCD_LABEL(60, 170, 100);

// Digits of the track number and the time.
constexpr int DIGIT_W = 13;
// Together with DIGIT_W, the size of one cell in the digit strip. The track and time displays
// share that strip, so a change here moves the time labels worked out in main() too.
constexpr int DIGIT_H = 22;
// Gaps in pixels between the time digits. They are written into the skin file and also used in
// main() to place the M and S labels, so both stay in step when they are changed here.
constexpr int OFFSET1 = 3;
constexpr int OFFSET2 = 9;
const QPoint TRACK_POS(20, 42);
const QPoint TIME_POS(68, 42);
const QPoint VOLUME_POS(176, 42);
constexpr int VOLUME_W = 36;
// Two channels of 11 rows each, left above right.
constexpr int VOLUME_H = 22;

// A stream that failed to open stays in its failed state and ignores the write, so a missing
// folder also comes back as false.
bool WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// Gives an opaque image with every pixel set; QImage itself leaves new pixels uninitialised.
QImage NewImage(int w, int h, const QColor& fill) {
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(fill);
    return image;
}

// A seven-segment digit, slightly slanted; unlit segments stay faintly visible like a real LCD.
void DrawDigit(QPainter& p, int x0, int digit) {
    // Segments to light for each digit, which must be 0 to 9. Letters go clockwise from the top: a
    // top, b upper right, c lower right, d bottom, e lower left, f upper left, g middle.
    static const char* const LIT[10] = {"abcdef", "bc",     "abdeg", "abcdg",   "bcfg",
                                        "acdfg",  "acdefg", "abc",   "abcdefg", "abcdfg"};
    const double t = 2.4;  // segment thickness
    // The strokes get a 10 x 20 box within the 13 x 22 cell, which leaves room for the slant and
    // keeps neighbouring digits apart.
    const double w = DIGIT_W - 3.0;
    const double h = DIGIT_H - 2.0;
    const double slant = 0.12;
    // Maps box coordinates to the strip and leans the digit to the right: the shift is 20 * 0.12 *
    // 0.5 = 1.2 pixels at the top and 0 at the bottom. The rightmost point is thus 1.5 + 10 + 1.2
    // = 12.7, just inside the cell.
    auto pt = [&](double x, double y) {
        return QPointF(x0 + 1.5 + x + (h - y) * slant * 0.5, 1.0 + y);
    };
    // A flat hexagon centred on y, with pointed ends. The points stop 0.6 * 2.4 = 1.44 pixels
    // short of the box edges, which leaves a thin gap where segments meet.
    auto horizontal = [&](double y) {
        QPolygonF poly;
        poly << pt(t * 0.6, y) << pt(t * 1.1, y - t / 2) << pt(w - t * 1.1, y - t / 2)
             << pt(w - t * 0.6, y) << pt(w - t * 1.1, y + t / 2) << pt(t * 1.1, y + t / 2);
        return poly;
    };
    // The same hexagon upright, centred on x; the points stop 1.44 pixels short of y0 and y1.
    auto vertical = [&](double x, double y0, double y1) {
        QPolygonF poly;
        poly << pt(x, y0 + t * 0.6) << pt(x + t / 2, y0 + t * 1.1) << pt(x + t / 2, y1 - t * 1.1)
             << pt(x, y1 - t * 0.6) << pt(x - t / 2, y1 - t * 1.1) << pt(x - t / 2, y0 + t * 1.1);
        return poly;
    };
    const double mid = h / 2;
    const struct {
        char name;
        QPolygonF poly;
    } segments[] = {
        {'a', horizontal(t / 2)},
        {'b', vertical(w - t / 2, 0, mid)},
        {'c', vertical(w - t / 2, mid, h)},
        {'d', horizontal(h - t / 2)},
        {'e', vertical(t / 2, mid, h)},
        {'f', vertical(t / 2, 0, mid)},
        {'g', horizontal(mid)},
    };
    p.setPen(Qt::NoPen);
    for (const auto& s : segments) {
        p.setBrush(std::string(LIT[digit]).find(s.name) != std::string::npos ? LCD_ON : LCD_OFF);
        p.drawPolygon(s.poly);
    }
}

// Digit d occupies the cell starting at d * 13, so a digit's value is also its frame number.
QImage DigitStrip() {
    QImage strip = NewImage(DIGIT_W * 10, DIGIT_H, LCD_BACK);
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    for (int d = 0; d < 10; ++d) DrawDigit(p, d * DIGIT_W, d);
    return strip;
}

// Two frames: the word unlit, then lit.
QImage IndicatorStrip(const QString& word) {
    // Two pixels of margin on both sides: "MUTE" is 23 wide, so a frame is 27 and the strip 54.
    // The height of 11 is the 7-pixel letter with the same margin above and below.
    const int w = PixelTextWidth(word, 1) + 4;
    QImage strip = NewImage(w * 2, 11, LCD_BACK);
    DrawPixelText(strip, 2, 2, word, LCD_OFF, 1);
    // The same offset within the second frame, so the word does not jump when it lights up.
    DrawPixelText(strip, w + 2, 2, word, LCD_ON, 1);
    return strip;
}

QImage Label(const QString& word) {
    QImage label = NewImage(PixelTextWidth(word, 1) + 2, 9, LCD_BACK);
    DrawPixelText(label, 1, 1, word, LCD_LABEL, 1);
    return label;
}

// The level segments of one channel, in the strip's top half (the half that is shown).
void DrawVolumeSegments(QImage& image, int x0, int y0, bool lit) {
    // Also used by Background() for the unlit scale. Lit and unlit segments come from the same
    // geometry, so a lit bar covers its dim twin exactly.
    QPainter p(&image);
    // 36 / 8 = 4 pixels per segment: three of bar and one of gap. The last four columns of the 36
    // stay empty.
    const int step = VOLUME_W / 8;
    for (int i = 0; i < 8; ++i) {
        QColor c =
            i < 5 ? QColor(96, 255, 140) : (i < 7 ? QColor(230, 230, 90) : QColor(255, 96, 80));
        if (!lit) c = i < 5 ? LCD_OFF : QColor(44, 44, 24);
        // Integer arithmetic: 4 + i * 5 / 7 gives heights 4, 4, 5, 6, 6, 7, 8, 9. With the bars
        // standing on a common line one row above the bottom, the tallest still leaves one row
        // free in the 11-row half.
        const int height = 4 + i * (VOLUME_H / 2 - 6) / 7;
        p.fillRect(x0 + i * step, y0 + VOLUME_H / 2 - 1 - height, step - 1, height, c);
    }
}

// The lower half keeps the plain LCD colour.
QImage VolumeStrip() {
    QImage strip = NewImage(VOLUME_W, VOLUME_H, LCD_BACK);
    DrawVolumeSegments(strip, 0, 0, true);
    return strip;
}

QImage CdBadge() {
    QImage badge = NewImage(19, 11, LCD_BACK);
    QPainter p(&badge);
    p.setPen(LCD_LABEL);
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0.5, 0.5, 18, 10), 3, 3);
    // DrawPixelText() opens a painter of its own, and an image accepts only one active painter at
    // a time, so this one must end first.
    p.end();
    DrawPixelText(badge, 4, 2, "CD", LCD_LABEL, 1);
    return badge;
}

// Dark brushed metal: fine horizontal streaks of slightly varying brightness.
QImage Background() {
    QImage image = NewImage(PANEL_W, PANEL_H, QColor(40, 43, 48));
    // A fixed seed makes every run paint the same pixels, so the background does not differ from
    // build to build.
    std::uint32_t seed = 12345;
    // A linear congruential generator; unsigned overflow wraps and is part of the method. The
    // result comes from bits 16 to 23, giving 0 to 255, because the lowest bits of such a
    // generator repeat after very few steps.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 16) & 0xFF);
    };
    for (int y = 0; y < PANEL_H; ++y) {
        int streak = next() % 9 - 4;
        for (int x = 0; x < PANEL_W; ++x) {
            // Every 23 pixels the streak drifts: three parts old value, one part new noise. Both
            // lie in -4 to 4, and (3 * 4 + 4) / 4 = 4, so it cannot leave that range however wide
            // the panel is.
            if (x % 23 == 0) streak = (streak * 3 + next() % 9 - 4) / 4;
            // Base, streak, grain of -2 to 2 and a slightly lighter upper half: v stays between 34
            // and 49. Even v + 8 for blue is far from 255, so no clamping is needed.
            const int v = 40 + streak + (next() % 5 - 2) + (y < PANEL_H / 2 ? 3 : 0);
            image.setPixel(x, y, qRgb(v, v + 3, v + 8));
        }
    }
    QPainter p(&image);
    // Light top and left edges against dark bottom and right ones make the panel look raised. The
    // dark lines come second and take the two corners they share with the light ones.
    p.setPen(QColor(110, 116, 124));
    p.drawLine(0, 0, PANEL_W - 1, 0);
    p.drawLine(0, 0, 0, PANEL_H - 1);
    p.setPen(QColor(12, 13, 15));
    p.drawLine(0, PANEL_H - 1, PANEL_W - 1, PANEL_H - 1);
    p.drawLine(PANEL_W - 1, 0, PANEL_W - 1, PANEL_H - 1);
    // The LCD window, sunk into the panel.
    p.setPen(QColor(14, 15, 17));
    // drawRect() paints one pixel beyond a QRect's right and bottom, so this outline runs from 10
    // to 219 across and 10 to 75 down. The light lines that follow lie exactly on its right and
    // bottom sides, reversing the panel's bevel so that the window looks sunk.
    p.drawRect(LCD_AREA.adjusted(-2, -2, 1, 1));
    p.setPen(QColor(90, 96, 104));
    p.drawLine(LCD_AREA.left() - 2, LCD_AREA.bottom() + 2, LCD_AREA.right() + 2,
               LCD_AREA.bottom() + 2);
    p.drawLine(LCD_AREA.right() + 2, LCD_AREA.top() - 2, LCD_AREA.right() + 2,
               LCD_AREA.bottom() + 2);
    p.fillRect(LCD_AREA, LCD_BACK);
    // Separator groove above the buttons.
    p.setPen(QColor(20, 21, 24));
    // A dark line directly above a light one reads as a groove. It lies between the LCD frame,
    // which ends at 75, and the first button row at 86.
    p.drawLine(8, 80, PANEL_W - 9, 80);
    p.setPen(QColor(70, 75, 82));
    p.drawLine(8, 81, PANEL_W - 9, 81);
    // The calls below paint on the image through painters of their own, so this one has to be
    // closed.
    p.end();
    // Unlit level segments, so that a low volume still shows the scale.
    DrawVolumeSegments(image, VOLUME_POS.x(), VOLUME_POS.y(), false);
    // The right channel goes 11 rows below the left one, in the lower half of the volume area.
    DrawVolumeSegments(image, VOLUME_POS.x(), VOLUME_POS.y() + VOLUME_H / 2, false);
    DrawPixelText(image, VOLUME_POS.x() - 8, VOLUME_POS.y() + 2, "L", LCD_LABEL, 1);
    DrawPixelText(image, VOLUME_POS.x() - 8, VOLUME_POS.y() + VOLUME_H / 2 + 2, "R", LCD_LABEL, 1);
    // To the right of the upper button row, which ends at x = 246.
    DrawPixelText(image, 262, 90, "SPINDLE", QColor(150, 156, 166), 1);
    return image;
}

QImage Logo() {
    QImage logo = NewImage(90, 26, QColor(40, 43, 48));
    QPainter p(&logo);
    QLinearGradient g(0, 0, 0, 26);
    g.setColorAt(0, QColor(58, 62, 70));
    g.setColorAt(1, QColor(30, 32, 36));
    p.fillRect(logo.rect(), g);
    p.setPen(QColor(90, 150, 230));
    // The outline adds a pixel to the given size, so 89 x 25 frames the full 90 x 26 image.
    p.drawRect(0, 0, 89, 25);
    p.end();
    // Six letters at scale 2 are (6 * 6 - 1) * 2 = 70 wide, which puts the word at x = 10.
    const int w = PixelTextWidth("QUORVA", 2);
    // The shadow goes first, one pixel right and down, so that the bright word covers all but its
    // edge.
    DrawPixelText(logo, (90 - w) / 2 + 1, 7, "QUORVA", QColor(10, 12, 16), 2);
    DrawPixelText(logo, (90 - w) / 2, 6, "QUORVA", QColor(200, 220, 245), 2);
    return logo;
}

// A button glyph drawn into a w x h box.
using GlyphPainter = std::function<void(QPainter&, QRectF)>;

// The base lies `size` behind the tip and is 1.6 times `size` high: with 5, a triangle 5 wide and
// 8 high. Pen and brush are the caller's, so the round-joined outline adds a little to each side.
void Triangle(QPainter& p, QPointF tip, double size, bool right) {
    const double d = right ? -size : size;
    QPolygonF poly;
    poly << tip << QPointF(tip.x() + d, tip.y() - size * 0.8)
         << QPointF(tip.x() + d, tip.y() + size * 0.8);
    p.drawPolygon(poly);
}

// Four frames: normal, pressed, hover, disabled.
QImage ButtonStrip(int w, int h, const GlyphPainter& glyph, const QColor& accent) {
    QImage strip = NewImage(w * 4, h, QColor(40, 43, 48));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing);
    // Top and bottom colour for each frame, in frame order. The pressed pair goes from dark to
    // light, the reverse of the others, which makes the button look pushed in.
    const QColor faces[4][2] = {{QColor(84, 90, 99), QColor(46, 49, 55)},
                                {QColor(34, 36, 40), QColor(58, 62, 69)},
                                {QColor(104, 111, 122), QColor(58, 62, 69)},
                                {QColor(56, 59, 64), QColor(42, 44, 48)}};
    for (int f = 0; f < 4; ++f) {
        // Half a pixel inwards, so that the one-pixel antialiased border falls on whole pixels and
        // stays in its own frame: with w = 30, frame 1 spans 30.5 to 59.5.
        const QRectF box(f * w + 0.5, 0.5, w - 1.0, h - 1.0);
        QLinearGradient g(0, 0, 0, h);
        g.setColorAt(0, faces[f][0]);
        g.setColorAt(1, faces[f][1]);
        p.setBrush(g);
        p.setPen(QColor(16, 17, 19));
        p.drawRoundedRect(box, 3, 3);
        const QColor ink = f == 3 ? QColor(92, 96, 102) : (f == 2 ? accent.lighter(125) : accent);
        // Set anew for each frame, because the face drawing above uses its own pen and brush and a
        // glyph may leave others behind.
        p.setPen(QPen(ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(ink);
        // The pressed glyph moves one pixel right and down along with the sunken face.
        const double shift = f == 1 ? 1.0 : 0.0;
        // The glyph must return with the painter active on the strip and antialiasing on, since
        // the next frame goes on using it.
        glyph(p, QRectF(f * w + shift, shift, w, h));
    }
    return strip;
}

// One button as both outputs need it: the bitmap in `file` and the section of the skin file. x and
// y are panel pixels; w and h are the size of a single frame, not of the whole strip.
struct ButtonDef {
    const char* section;
    const char* command;
    const char* file;
    const char* hint;
    int x, y, w, h;
    GlyphPainter glyph;
    QColor accent;
};

// The order of this list becomes the Object0, Object1... numbering in the skin file. The glyph
// painters run only after this function has returned, so they must capture by value; a reference
// to a local would dangle.
std::vector<ButtonDef> Buttons() {
    const QColor ink(220, 226, 234);
    const QColor green(120, 240, 150);
    const QColor red(245, 110, 100);
    auto c = [](QRectF r) { return r.center(); };
    std::vector<ButtonDef> b;
    // Row A covers y 86 to 105 and row B 111 to 128, within the panel's 140.
    const int rowA = 86, rowB = 111, hA = 20, hB = 18, wA = 30;
    // A step of 34 leaves 4 pixels between 30-pixel buttons; the seventh starts at 216 and ends at
    // 246.
    auto xA = [](int i) { return 12 + i * 34; };
    b.push_back({"Button Prev", "PREV", "prev.bmp", "Previous track", xA(0), rowA, wA, hA,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     p.drawLine(QPointF(m.x() - 6, m.y() - 5), QPointF(m.x() - 6, m.y() + 5));
                     // Measured from the centre, this triangle spans -5 to 0 and the next 1 to 6.
                     // With the bar at -6 the glyph is balanced around the centre.
                     Triangle(p, {m.x() - 5, m.y()}, 5, false);
                     Triangle(p, {m.x() + 1, m.y()}, 5, false);
                 },
                 ink});
    b.push_back({"Button Rew", "Seek Backward", "rew.bmp", "Seek backward", xA(1), rowA, wA, hA,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     Triangle(p, {m.x() - 5, m.y()}, 5, false);
                     Triangle(p, {m.x() + 1, m.y()}, 5, false);
                 },
                 ink});
    b.push_back({"Button Play", "PLAY/PAUSE", "play.bmp", "Play / pause", xA(2), rowA, wA, hA,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     // A play triangle from -4 to 1, then two pause bars at 4 and 7, as one button
                     // does both.
                     Triangle(p, {m.x() + 1, m.y()}, 5, true);
                     p.drawLine(QPointF(m.x() + 4, m.y() - 4), QPointF(m.x() + 4, m.y() + 4));
                     p.drawLine(QPointF(m.x() + 7, m.y() - 4), QPointF(m.x() + 7, m.y() + 4));
                 },
                 green});
    b.push_back({"Button Stop", "STOP", "stop.bmp", "Stop", xA(3), rowA, wA, hA,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     p.drawRect(QRectF(m.x() - 4, m.y() - 4, 8, 8));
                 },
                 ink});
    b.push_back({"Button Ffwd", "Seek Forward", "ffwd.bmp", "Seek forward", xA(4), rowA, wA, hA,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     Triangle(p, {m.x() - 1, m.y()}, 5, true);
                     Triangle(p, {m.x() + 5, m.y()}, 5, true);
                 },
                 ink});
    b.push_back({"Button Next", "NEXT", "next.bmp", "Next track", xA(5), rowA, wA, hA,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     Triangle(p, {m.x() - 1, m.y()}, 5, true);
                     Triangle(p, {m.x() + 5, m.y()}, 5, true);
                     p.drawLine(QPointF(m.x() + 6, m.y() - 5), QPointF(m.x() + 6, m.y() + 5));
                 },
                 ink});
    b.push_back({"Button Eject", "EJECT", "eject.bmp", "Open / close the tray", xA(6), rowA, wA, hA,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     QPolygonF up;
                     up << QPointF(m.x(), m.y() - 6) << QPointF(m.x() + 6, m.y() + 1)
                        << QPointF(m.x() - 6, m.y() + 1);
                     p.drawPolygon(up);
                     // The gap of 2.5 above this bar keeps it apart from the triangle once both
                     // have their 1.6-pixel outline.
                     p.drawRect(QRectF(m.x() - 6, m.y() + 3.5, 12, 2));
                 },
                 ink});
    // Makes a glyph painter that writes a word in the pixel font. Only the pointer is captured, so
    // the word must outlive the button list, as a string literal does.
    auto text = [](const char* word) {
        return [word](QPainter& p, QRectF r) {
            const QString s(word);
            const int w = PixelTextWidth(s, 1);
            // Holds only while the painter works on a QImage, as ButtonStrip()'s does; on another
            // paint device the cast would be wrong.
            QImage* image = static_cast<QImage*>(p.device());
            // Read before end(), which discards the pen; it carries the frame's ink, so the word
            // follows the hover and disabled colours.
            const QColor color = p.pen().color();
            // Centres the word by its width and half the 7-pixel letter height. "REP" is 17 wide,
            // so in the first 30 x 18 frame it starts at 15 - 8 = 7 and 9 - 3 = 6.
            const QPoint origin(static_cast<int>(r.center().x()) - w / 2,
                                static_cast<int>(r.center().y()) - 3);
            p.end();
            DrawPixelText(*image, origin.x(), origin.y(), s, color, 1);
            p.begin(image);
            // begin() resets a painter to its defaults, so without this the faces of the following
            // frames would have jagged corners.
            p.setRenderHint(QPainter::Antialiasing);
        };
    };
    auto xB = [](int i) { return 12 + i * 34; };
    b.push_back(
        {"Button Repeat", "REPEAT", "repeat.bmp", "Repeat", xB(0), rowB, wA, hB, text("REP"), ink});
    b.push_back({"Button Single", "SINGLE", "single.bmp", "Single track", xB(1), rowB, wA, hB,
                 text("1"), ink});
    b.push_back({"Button Mute", "Toggle Mute", "mute.bmp", "Mute", xB(2), rowB, wA, hB,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     QPolygonF speaker;
                     speaker << QPointF(m.x() - 7, m.y() - 2) << QPointF(m.x() - 4, m.y() - 2)
                             << QPointF(m.x(), m.y() - 6) << QPointF(m.x(), m.y() + 6)
                             << QPointF(m.x() - 4, m.y() + 2) << QPointF(m.x() - 7, m.y() + 2);
                     p.drawPolygon(speaker);
                     p.drawLine(QPointF(m.x() + 3, m.y() - 3), QPointF(m.x() + 8, m.y() + 3));
                     p.drawLine(QPointF(m.x() + 3, m.y() + 3), QPointF(m.x() + 8, m.y() - 3));
                 },
                 ink});
    b.push_back({"Button Vol Down", "Volume Decrement", "voldown.bmp", "Volume down", xB(3), rowB,
                 wA, hB, text("-"), ink});
    b.push_back({"Button Vol Up", "Volume Increment", "volup.bmp", "Volume up", xB(4), rowB, wA, hB,
                 text("+"), ink});
    // The last two buttons leave the 34-pixel grid and sit at the right: Power ends at 288 + 30 =
    // 318, 12 pixels from the edge, matching the left margin.
    b.push_back({"Button Mini", "MINI", "mini.bmp", "Minimize", 252, rowB, 30, hB,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     p.drawLine(QPointF(m.x() - 5, m.y() + 4), QPointF(m.x() + 5, m.y() + 4));
                 },
                 ink});
    b.push_back({"Button Power", "Power Off", "power.bmp", "Close", 288, rowB, 30, hB,
                 [c](QPainter& p, QRectF r) {
                     const QPointF m = c(r);
                     p.setBrush(Qt::NoBrush);
                     // Qt counts angles in sixteenths of a degree, counter-clockwise from three
                     // o'clock. Starting at 120 and sweeping 300 ends at 60, which leaves a
                     // 60-degree opening at the top for the stem.
                     p.drawArc(QRectF(m.x() - 5, m.y() - 5, 10, 10), 120 * 16, 300 * 16);
                     p.drawLine(QPointF(m.x(), m.y() - 6), QPointF(m.x(), m.y() - 1));
                 },
                 red});
    return b;
}

// Builds the skin file as text. A key belongs to the section opened last, so the order of calls
// decides where it lands.
struct Brc {
    std::string text;
    void Section(const std::string& name) { text += "\r\n[" + name + "]\r\n"; }
    void Key(const std::string& key, const std::string& value) {
        text += key + "=" + value + "\r\n";
    }
    void Key(const std::string& key, int value) { Key(key, std::to_string(value)); }
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <program folder> <logo folder>\n", argv[0]);
        return 2;
    }
    // Must precede the application object, which chooses its platform plugin on construction;
    // "offscreen" needs no display.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QGuiApplication app(argc, argv);
    const fs::path programFolder = argv[1];
    const fs::path bitmaps = programFolder / "Spindle";
    const fs::path logoFolder = argv[2];
    std::error_code error;
    // The error code only keeps these calls from throwing. A folder that could not be made shows
    // up later, when writing into it fails.
    fs::create_directories(bitmaps, error);
    fs::create_directories(logoFolder, error);

    bool ok = true;
    auto save = [&](const std::string& name, const QImage& image) {
        // The write stands before `&& ok` so that it still runs after an earlier failure, while a
        // single failure keeps `ok` false to the end.
        ok = WriteFile(bitmaps / name, EncodeBmp24(image)) && ok;
    };

    Brc brc;
    brc.text = "; The default skin of the panel, written by the build.\r\n";
    brc.Section("System");
    brc.Key("Copy Right", "Copyright (C) Quorva");
    // Must stay the same as the folder name in `bitmaps`, where the files named in this skin are
    // written.
    brc.Key("SubDirectory", "Spindle");
    brc.Section("Main");
    brc.Key("Background", "background.bmp");
    // This program does not write the file named here; it puts just the plain logo.bmp into the
    // logo folder.
    brc.Key("Logo", "logo.qsb");
    brc.Key("Logo Protected", 1);
    brc.Key("Logo X", 226);
    brc.Key("Logo Y", 14);
    save("background.bmp", Background());
    ok = WriteFile(logoFolder / "logo.bmp", EncodeBmp24(Logo())) && ok;

    const QImage digits = DigitStrip();
    // Saves the bitmap and opens its section in one go. The section stays open afterwards, so
    // further keys for an element must directly follow its call, as the two offsets of the time
    // digits do.
    auto element = [&](const std::string& section, const std::string& file, const QImage& image,
                       QPoint at) {
        save(file, image);
        brc.Section(section);
        brc.Key("Bitmap", file);
        brc.Key("X", at.x());
        brc.Key("Y", at.y());
    };
    // The indicators share the row at y = 16 and are spaced by their frame widths. From the left,
    // PLAY covers 18 to 44, PAUSE starts at 48, REP at 84, SINGLE at 108 and MUTE at 150, with
    // three free pixels between frames; a longer word would need new positions.
    element("LCD CDA Logo", "lcd_cd.bmp", CdBadge(), {194, 16});
    element("LCD CDA Mute", "lcd_mute.bmp", IndicatorStrip("MUTE"), {150, 16});
    element("LCD CDA Rep", "lcd_rep.bmp", IndicatorStrip("REP"), {84, 16});
    element("LCD CDA Pause", "lcd_pause.bmp", IndicatorStrip("PAUSE"), {48, 16});
    element("LCD CDA Play", "lcd_play.bmp", IndicatorStrip("PLAY"), {18, 16});
    element("LCD CDA Track Number", "lcd_track_digits.bmp", digits, TRACK_POS);
    element("LCD CDA Track", "lcd_track.bmp", Label("TRACK"), {TRACK_POS.x(), 31});
    element("LCD CDA Single", "lcd_single.bmp", IndicatorStrip("SINGLE"), {108, 16});
    element("LCD CDA Time Number", "lcd_time_digits.bmp", digits, TIME_POS);
    brc.Key("Offset1 Width", OFFSET1);
    brc.Key("Offset2 Width", OFFSET2);
    element("LCD CDA Volume Number", "lcd_volume.bmp", VolumeStrip(), VOLUME_POS);
    // One hour digit, a label gap, two minute digits with a small gap between them: 68 + 39 + 9 +
    // 3 = 119. The seconds add a label gap, two digits and a small gap: 119 + 9 + 26 + 3 = 157.
    const int minutesEnd = TIME_POS.x() + 3 * DIGIT_W + OFFSET2 + OFFSET1;
    const int secondsEnd = minutesEnd + OFFSET2 + 2 * DIGIT_W + OFFSET1;
    // The 7-pixel label fits into the 9-pixel gap after the digit. Its y of 42 + 22 - 8 = 56, plus
    // the one-pixel margin, puts the letter's last row at 63, level with the bottom of the digit
    // cells.
    element("LCD Time Hour", "lcd_hour.bmp", Label("H"),
            {TIME_POS.x() + DIGIT_W + 1, TIME_POS.y() + DIGIT_H - 8});
    element("LCD Time Min", "lcd_min.bmp", Label("M"),
            {minutesEnd + 1, TIME_POS.y() + DIGIT_H - 8});
    element("LCD Time Sec", "lcd_sec.bmp", Label("S"),
            {secondsEnd + 1, TIME_POS.y() + DIGIT_H - 8});

    const auto buttons = Buttons();
    brc.Section("Objects");
    // The list has to name exactly the sections written below; both loops read the same vector, so
    // they cannot drift apart.
    for (std::size_t i = 0; i < buttons.size(); ++i)
        brc.Key("Object" + std::to_string(i), buttons[i].section);
    for (const ButtonDef& def : buttons) {
        save(def.file, ButtonStrip(def.w, def.h, def.glyph, def.accent));
        brc.Section(def.section);
        brc.Key("Command", def.command);
        brc.Key("Bitmap", def.file);
        brc.Key("Style", "Pushed");
        brc.Key("X", def.x);
        brc.Key("Y", def.y);
        // Has to match the number of frames ButtonStrip() draws.
        brc.Key("States", "4");
        brc.Key("Hint", def.hint);
    }

    // Binary mode, because the text already carries its own \r\n line ends.
    std::ofstream out(programFolder / "Spindle.BRC", std::ios::binary);
    out << brc.text;
    ok = static_cast<bool>(out) && ok;
    if (!ok) std::fprintf(stderr, "make_default_skin: could not write the skin\n");
    return ok ? 0 : 1;
}
