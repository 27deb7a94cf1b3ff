/*
 * Draws two hand cursors and a disc icon pixel by pixel into transparent 32 x 32 images. A hand is
 * a list of round-ended strokes that DrawParts paints one over the other; the disc is coloured by
 * each pixel's distance and angle from its centre. LoadCursorA and LoadIconA build the images at
 * their first call and hand out the same shared pointers from then on.
 */
#include "display/resources.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// The stroke coordinates, hot spots and disc radii are laid out for this size and do not follow a
// change of it.
constexpr int SIZE = 32;

// A round-ended stroke from (x0, y0) to (x1, y1): one part of a hand.
struct Capsule {
    double x0, y0, x1, y1, radius;
    // Finds the nearest point of the segment and compares squared distances, which needs no root.
    // Limiting t to 0 to 1 makes the round ends: for (0, 0) to (10, 0) with radius 2, the point
    // (11, 1) gives t = 1.1, cut to 1, and a squared distance of 2, within 4.
    bool Contains(double x, double y) const {
        const double dx = x1 - x0;
        const double dy = y1 - y0;
        const double length2 = dx * dx + dy * dy;
        // A stroke of no length would divide by zero; t = 0 makes it a circle.
        double t = length2 > 0 ? ((x - x0) * dx + (y - y0) * dy) / length2 : 0;
        t = std::fmax(0.0, std::fmin(1.0, t));
        const double ex = x - (x0 + t * dx);
        const double ey = y - (y0 + t * dy);
        return ex * ex + ey * ey <= radius * radius;
    }
};

// Parts are painted in order, each as a white shape with its own black outline, so that a later
// finger shows its edge where it lies over an earlier part.
Bitmap DrawParts(const std::vector<Capsule>& parts) {
    Bitmap image = Bitmap::CreateTransparent(SIZE, SIZE);
    for (const Capsule& part : parts) {
        // Pixels are tested at their centres, so a finger at x = 9.5 is centred on column 9 and,
        // with radius 2.6, covers columns 7 to 11.
        auto inside = [&](int x, int y) { return part.Contains(x + 0.5, y + 0.5); };
        for (int y = 0; y < SIZE; ++y) {
            for (int x = 0; x < SIZE; ++x) {
                if (!inside(x, y)) continue;
                // The outline lies inside the shape and adds no width. Neighbours are tested by
                // geometry, not read from the image, so border pixels need no special case.
                const bool edge = !inside(x - 1, y) || !inside(x + 1, y) || !inside(x, y - 1) ||
                                  !inside(x, y + 1);
                image.SetPixel(x, y, edge ? 0xFF000000u : 0xFFFFFFFFu);
            }
        }
    }
    return image;
}

HCURSOR MakeMoveHand() {
    const std::vector<Capsule> parts = {
        {7.5, 20.5, 3.5, 14.5, 2.6},    // thumb
        {12.0, 22.0, 19.5, 22.0, 7.2},  // palm
        {9.5, 18.0, 9.5, 5.5, 2.6},     // index
        {14.0, 17.0, 14.0, 3.5, 2.6},   // middle
        {18.5, 18.0, 18.5, 4.5, 2.6},   // ring
        {22.5, 19.0, 22.5, 8.5, 2.4},   // little
        {12.0, 23.5, 19.5, 23.5, 6.4},  // the palm again, over the fingers' roots
    };
    // The hot spot lies on the middle finger, so it has to move along if the strokes do.
    return std::make_shared<const CursorImage>(CursorImage{DrawParts(parts), {14, 5}});
}

HCURSOR MakeButtonHand() {
    const std::vector<Capsule> parts = {
        {8.0, 22.0, 5.0, 16.5, 2.6},    // thumb
        {13.5, 22.5, 20.0, 22.5, 7.0},  // palm
        {11.5, 18.0, 11.5, 3.0, 2.6},   // index, raised
        {16.0, 17.5, 16.5, 14.5, 2.6},  // middle, folded
        {20.0, 18.0, 20.5, 15.5, 2.6},  // ring, folded
        {23.5, 19.0, 24.0, 17.0, 2.4},  // little, folded
        {13.5, 24.0, 20.0, 24.0, 6.2},
    };
    // The hot spot lies near the tip of the raised index finger.
    return std::make_shared<const CursorImage>(CursorImage{DrawParts(parts), {11, 4}});
}

// Each channel must be 0 to 255, or its bits spill into the neighbouring ones. Opaque(70, 70, 80)
// gives 0xFF464650.
constexpr std::uint32_t Opaque(int r, int g, int b) {
    return 0xFF000000u | static_cast<std::uint32_t>(r) << 16 | static_cast<std::uint32_t>(g) << 8 |
           static_cast<std::uint32_t>(b);
}

// An opaque colour from hue (degrees), saturation and value (0 to 255).
std::uint32_t FromHsv(int hue, int saturation, int value) {
    const double s = saturation / 255.0;
    const double v = value / 255.0;
    // The hue must not be negative; the remainder then keeps the sector within 0 to 5. Sector 0
    // uses the initial r, g, b. Hue 90 at full saturation and value is sector 1 with f = 0.5,
    // giving (128, 255, 0).
    const double h = (hue % 360) / 60.0;
    const int sector = static_cast<int>(h);
    const double f = h - sector;
    const double p = v * (1 - s);
    const double q = v * (1 - s * f);
    const double t = v * (1 - s * (1 - f));
    double r = v, g = t, b = p;
    switch (sector) {
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        case 5:
            r = v, g = p, b = q;
            break;
        default:
            break;
    }
    auto channel = [](double c) { return static_cast<int>(std::lround(c * 255)); };
    return Opaque(channel(r), channel(g), channel(b));
}

// A silver disc with a faint rainbow sheen and a clear hub.
HICON MakeDiscIcon() {
    Bitmap image = Bitmap::CreateTransparent(SIZE, SIZE);
    // The centre falls between pixels 15 and 16, which keeps the disc symmetric.
    const double c = 15.5;
    for (int y = 0; y < SIZE; ++y) {
        for (int x = 0; x < SIZE; ++x) {
            const double dx = x - c;
            const double dy = y - c;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Skipped pixels stay transparent: the corners and the hole.
            if (r > 15.5 || r < 2.5) continue;
            std::uint32_t color;
            // Dark rings mark the rim, the hub's border and the hole's edge; the plain hub lies
            // between the inner two.
            if (r > 14.5 || (r > 5.0 && r < 6.0) || r < 3.5) {
                color = Opaque(70, 70, 80);
            } else if (r < 5.0) {
                color = Opaque(215, 220, 228);
            } else {
                const double angle = std::atan2(dy, dx);
                // The hues run twice around the disc: angle 0 gives 360, which wraps to 0, and a
                // quarter turn further gives 540, which becomes 180.
                const int hue = static_cast<int>((angle + M_PI) / (2 * M_PI) * 720) % 360;
                // Doubling the angle makes two bright areas opposite each other. The sheen runs
                // from 0 to 1, so saturation stays within 0 to 60 and value within 190 to 245.
                const double sheen = 0.5 + 0.5 * std::cos(2 * angle - 0.8);
                color =
                    FromHsv(hue, static_cast<int>(60 * sheen), 190 + static_cast<int>(55 * sheen));
            }
            image.SetPixel(x, y, color);
        }
    }
    return std::make_shared<const IconImage>(IconImage{image});
}

}  // namespace

HCURSOR LoadCursorA(int id) {
    // Both hands are drawn at the first call, whichever id it asks for; initialising a local
    // static runs once even with several threads.
    static const HCURSOR moveHand = MakeMoveHand();
    static const HCURSOR buttonHand = MakeButtonHand();
    if (id == IDC_MOVE_HAND) return moveHand;
    if (id == IDC_BUTTON_HAND) return buttonHand;
    return nullptr;
}

HICON LoadIconA(int id) {
    static const HICON disc = MakeDiscIcon();
    return id == IDI_PANEL_ICON ? disc : nullptr;
}
