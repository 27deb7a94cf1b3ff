// Draws the program's icon: one description of its shapes, written out as a scalable SVG and
// painted into PNGs at the sizes desktops look for, so that every size shows the same picture.
//
//   make_icon OUTPUT_FOLDER NAME   writes OUTPUT_FOLDER/scalable/apps/NAME.svg and
//                                  OUTPUT_FOLDER/<n>x<n>/apps/NAME.png
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Everything is laid out on a 256-unit square.
constexpr double CANVAS = 256;

// A disc or annulus in canvas units. Both writers put the outer and inner circles into one path
// and fill it by the even-odd rule, so the inner circle becomes a hole through which lower shapes
// or the transparent ground show. The stroke runs along both edges.
struct Ring {
    double cx, cy, outer, inner;  // inner 0: a full disc
    const char* fill;             // "#rrggbb", or "face" for the disc's gradient
    const char* stroke;           // "" for none
    double strokeWidth;
};

// One gradient colour; `at` runs from 0 at the top left corner to 1 at the bottom right.
struct Stop {
    double at;
    const char* color;
};

const Stop FACE[] = {{0.0, "#f4f6f9"}, {0.45, "#b9c3ce"}, {0.55, "#d9c7e8"}, {1.0, "#8c97a4"}};

// Painted in this order, so a later entry covers an earlier one: the badge must stay last to lie
// over the disc. The badge reaches 190 + 58 = 248, plus half its stroke, 3, makes 251, still
// inside the 256-unit canvas.
const std::vector<Ring> RINGS = {
    {124, 124, 116, 14, "face", "#4a5361", 4},    // the disc, with its hole
    {124, 124, 84, 72, "#c9d8ec", "", 0},         // the shine of the data area
    {124, 124, 36, 14, "#eef1f4", "#4a5361", 3},  // the hub
    {190, 190, 58, 0, "#2f7d4f", "#ffffff", 6},   // the play badge
};
// The badge's play triangle.
const double TRIANGLE[3][2] = {{172, 160}, {172, 220}, {222, 190}};

// %g drops trailing zeros and keeps six significant digits: 0.45 gives "0.45" and 84.0 gives "84".
std::string Num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

std::string RingPath(const Ring& r) {
    // An SVG arc whose end equals its start draws nothing, so a circle is made of two half arcs,
    // out and back. The disc's outer edge starts at 124 - 116 = 8, goes 232 to the right and then
    // 232 back.
    auto circle = [&](double radius) {
        char text[200];
        std::snprintf(text, sizeof text, "M %g %g a %g %g 0 1 0 %g 0 a %g %g 0 1 0 %g 0 Z ",
                      r.cx - radius, r.cy, radius, radius, 2 * radius, radius, radius, -2 * radius);
        return std::string(text);
    };
    return circle(r.outer) + (r.inner > 0 ? circle(r.inner) : "");
}

std::string Svg() {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
        "viewBox=\"0 0 256 256\">\n"
        "  <defs>\n"
        "    <linearGradient id=\"face\" x1=\"0\" y1=\"0\" x2=\"1\" y2=\"1\">\n";
    for (const Stop& s : FACE) {
        out += "      <stop offset=\"" + Num(s.at) + "\" stop-color=\"" + s.color + "\"/>\n";
    }
    out += "    </linearGradient>\n  </defs>\n";
    for (const Ring& r : RINGS) {
        // "face" is a marker, not a colour; it has to be turned into a reference to the gradient
        // defined above under that id.
        const std::string fill = std::string(r.fill) == "face" ? "url(#face)" : r.fill;
        out += "  <path fill-rule=\"evenodd\" fill=\"" + fill + "\" d=\"" + RingPath(r) + "\"";
        // Without a stroke attribute SVG draws no outline, so an empty stroke simply leaves both
        // attributes out.
        if (*r.stroke != '\0') {
            out += " stroke=\"" + std::string(r.stroke) + "\" stroke-width=\"" +
                   Num(r.strokeWidth) + "\"";
        }
        out += "/>\n";
    }
    char triangle[200];
    std::snprintf(triangle, sizeof triangle,
                  "  <path fill=\"#ffffff\" d=\"M %g %g L %g %g L %g %g Z\"/>\n", TRIANGLE[0][0],
                  TRIANGLE[0][1], TRIANGLE[1][0], TRIANGLE[1][1], TRIANGLE[2][0], TRIANGLE[2][1]);
    out += triangle;
    out += "</svg>\n";
    return out;
}

QImage Png(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory; this clears it and leaves the corners around the
    // disc see-through.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // From here on all coordinates are canvas units, as in the SVG. CANVAS is a double, so 16 /
    // 256 gives 0.0625 instead of an integer 0; at that size the disc's 4-unit stroke is a quarter
    // of a pixel wide.
    p.scale(size / CANVAS, size / CANVAS);
    QLinearGradient face(0, 0, CANVAS, CANVAS);
    for (const Stop& s : FACE) face.setColorAt(s.at, QColor(s.color));
    for (const Ring& r : RINGS) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addEllipse(QPointF(r.cx, r.cy), r.outer, r.outer);
        if (r.inner > 0) path.addEllipse(QPointF(r.cx, r.cy), r.inner, r.inner);
        p.setBrush(std::string(r.fill) == "face" ? QBrush(face) : QBrush(QColor(r.fill)));
        p.setPen(*r.stroke != '\0' ? QPen(QColor(r.stroke), r.strokeWidth) : QPen(Qt::NoPen));
        p.drawPath(path);
    }
    QPainterPath triangle;
    triangle.moveTo(TRIANGLE[0][0], TRIANGLE[0][1]);
    triangle.lineTo(TRIANGLE[1][0], TRIANGLE[1][1]);
    triangle.lineTo(TRIANGLE[2][0], TRIANGLE[2][1]);
    triangle.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawPath(triangle);
    // The painter has to let go of the image before the image is handed to the caller.
    p.end();
    return image;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icon OUTPUT_FOLDER NAME\n");
        return 2;
    }
    // Qt picks its platform plugin while the application object is constructed, so this must come
    // first. With "offscreen" the tool runs on a build machine that has no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    namespace fs = std::filesystem;
    const fs::path out = argv[1];
    const std::string name = argv[2];
    fs::create_directories(out / "scalable/apps");
    std::ofstream(out / "scalable/apps" / (name + ".svg")) << Svg();
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const fs::path folder = out / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        // Saving does not create missing folders, so each size's folder is made beforehand.
        fs::create_directories(folder);
        // The first PNG that fails ends the run with 1; files written before it stay in place.
        if (!Png(size).save(QString::fromStdString((folder / (name + ".png")).string()), "PNG")) {
            std::fprintf(stderr, "make_icon: cannot write %s\n", folder.c_str());
            return 1;
        }
    }
    return 0;
}
