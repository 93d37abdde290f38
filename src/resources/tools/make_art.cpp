// Draws the viewer's built-in pictures and writes them as BMP files:
//   icon.bmp              48 x 48, 16 colours   the window icon (a framed landscape)
//   icon-64/128/256.bmp   the same icon drawn larger, for the desktop's launchers
//   startup.bmp           160 x 151, 16 colours the start-up picture (mascot beside "PLIX")
//   placeholder.bmp       160 x 120, 16 colours shown for a picture that cannot be read
//   banner_lettering.bmp  242 x 80, two colours brush lettering of "PLIX"; the bottom band
//                         stays white for the maker's name, which is added when the program is built
//
// The files are committed under src/resources/art/; this program is the record of how they
// were made and is not part of the normal build. To remake them:
//   cmake --build <build dir> --target plix_make_art && <build dir>/src/resources/plix_make_art src/resources/art
// then remake the installed icons (48, 64, 128 and 256 pixels):
//   convert src/resources/art/icon.bmp -strip src/resources/icons/48.png
//   for s in 64 128 256; do convert /tmp/art/icon-$s.bmp -strip src/resources/icons/$s.png; done
// (the larger sizes are drawn into a scratch folder, /tmp/art here: only the PNGs are kept).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Rgb {
    std::uint8_t r, g, b;
};

struct Pt {
    double x, y;
};

// ---------------------------------------------------------------- raster

class Canvas {
public:
    Canvas(int w, int h, int fill) : w_(w), h_(h), px_(static_cast<std::size_t>(w * h), static_cast<std::uint8_t>(fill)) {}
    int width() const { return w_; }
    int height() const { return h_; }
    bool inside(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_; }
    void set(int x, int y, int c) {
        if (inside(x, y)) px_[idx(x, y)] = static_cast<std::uint8_t>(c);
    }
    int at(int x, int y) const { return px_[idx(x, y)]; }

private:
    std::size_t idx(int x, int y) const { return static_cast<std::size_t>(y * w_ + x); }
    int w_, h_;
    std::vector<std::uint8_t> px_;
};

using Shape = std::function<bool(double, double)>;  // tested at pixel centres

class Mask {
public:
    Mask(int w, int h) : w_(w), h_(h), m_(static_cast<std::size_t>(w * h), 0) {}
    static Mask of(int w, int h, const Shape& s) {
        Mask m(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (s(x + 0.5, y + 0.5)) m.set(x, y);
        return m;
    }
    int width() const { return w_; }
    int height() const { return h_; }
    bool get(int x, int y) const { return x >= 0 && y >= 0 && x < w_ && y < h_ && m_[idx(x, y)] != 0; }
    void set(int x, int y, bool on = true) {
        if (x >= 0 && y >= 0 && x < w_ && y < h_) m_[idx(x, y)] = on ? 1 : 0;
    }
    // Every pixel within distance r of a set pixel.
    Mask dilated(double r) const {
        Mask out(w_, h_);
        const int ri = static_cast<int>(std::ceil(r));
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x) {
                if (!get(x, y)) continue;
                for (int dy = -ri; dy <= ri; ++dy)
                    for (int dx = -ri; dx <= ri; ++dx)
                        if (dx * dx + dy * dy <= r * r + 0.01) out.set(x + dx, y + dy);
            }
        return out;
    }
    Mask shifted(int dx, int dy) const {
        Mask out(w_, h_);
        for (int y = 0; y < h_; ++y)
            for (int x = 0; x < w_; ++x)
                if (get(x, y)) out.set(x + dx, y + dy);
        return out;
    }
    Mask minus(const Mask& o) const {
        Mask out = *this;
        for (std::size_t i = 0; i < m_.size(); ++i)
            if (o.m_[i]) out.m_[i] = 0;
        return out;
    }
    Mask both(const Mask& o) const {
        Mask out = *this;
        for (std::size_t i = 0; i < m_.size(); ++i) out.m_[i] = (m_[i] && o.m_[i]) ? 1 : 0;
        return out;
    }
    Mask& add(const Mask& o) {
        for (std::size_t i = 0; i < m_.size(); ++i)
            if (o.m_[i]) m_[i] = 1;
        return *this;
    }

private:
    std::size_t idx(int x, int y) const { return static_cast<std::size_t>(y * w_ + x); }
    int w_, h_;
    std::vector<std::uint8_t> m_;
};

void paint(Canvas& c, const Mask& m, int colour) {
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (m.get(x, y)) c.set(x, y, colour);
}

void paint(Canvas& c, const Shape& s, int colour) { paint(c, Mask::of(c.width(), c.height(), s), colour); }

// The shape in its colour with an outline of the given thickness around it.
void paintOutlined(Canvas& c, const Mask& m, int fill, int outline, double t) {
    paint(c, m.dilated(t), outline);
    paint(c, m, fill);
}

void paintOutlined(Canvas& c, const Shape& s, int fill, int outline, double t) {
    paintOutlined(c, Mask::of(c.width(), c.height(), s), fill, outline, t);
}

// ---------------------------------------------------------------- shapes

Shape ellipse(double cx, double cy, double rx, double ry) {
    return [=](double x, double y) {
        const double u = (x - cx) / rx, v = (y - cy) / ry;
        return u * u + v * v <= 1.0;
    };
}

Shape rect(double x0, double y0, double x1, double y1) {
    return [=](double x, double y) { return x >= x0 && x <= x1 && y >= y0 && y <= y1; };
}

Shape roundRect(double x0, double y0, double x1, double y1, double r) {
    return [=](double x, double y) {
        if (x < x0 || x > x1 || y < y0 || y > y1) return false;
        const double cx = std::clamp(x, x0 + r, x1 - r), cy = std::clamp(y, y0 + r, y1 - r);
        return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r;
    };
}

double segmentDistance(Pt p, Pt a, Pt b) {
    const double vx = b.x - a.x, vy = b.y - a.y;
    const double len2 = vx * vx + vy * vy;
    double t = len2 > 0 ? ((p.x - a.x) * vx + (p.y - a.y) * vy) / len2 : 0.0;
    t = std::clamp(t, 0.0, 1.0);
    const double dx = p.x - (a.x + t * vx), dy = p.y - (a.y + t * vy);
    return std::sqrt(dx * dx + dy * dy);
}

// A pen stroke of the given radius along the points, with round ends.
Shape stroke(std::vector<Pt> pts, double r) {
    return [pts = std::move(pts), r](double x, double y) {
        if (pts.size() == 1) return segmentDistance({x, y}, pts[0], pts[0]) <= r;
        for (std::size_t i = 1; i < pts.size(); ++i)
            if (segmentDistance({x, y}, pts[i - 1], pts[i]) <= r) return true;
        return false;
    };
}

Shape polygon(std::vector<Pt> pts) {
    return [pts = std::move(pts)](double x, double y) {
        bool in = false;
        for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
            const Pt a = pts[i], b = pts[j];
            if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
        }
        return in;
    };
}

Shape unite(Shape a, Shape b) {
    return [a = std::move(a), b = std::move(b)](double x, double y) { return a(x, y) || b(x, y); };
}

// Points along a circular arc, angles in degrees (0 = right, 90 = down).
std::vector<Pt> arc(double cx, double cy, double r, double fromDeg, double toDeg, int steps = 24) {
    std::vector<Pt> pts;
    for (int i = 0; i <= steps; ++i) {
        const double a = (fromDeg + (toDeg - fromDeg) * i / steps) * kPi / 180.0;
        pts.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return pts;
}

std::vector<Pt> join(std::vector<Pt> a, const std::vector<Pt>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A four-pointed twinkle.
Shape sparkle(double cx, double cy, double r) {
    const double k = r * 0.28;
    return polygon({{cx, cy - r}, {cx + k, cy - k}, {cx + r, cy}, {cx + k, cy + k},
                    {cx, cy + r}, {cx - k, cy + k}, {cx - r, cy}, {cx - k, cy - k}});
}

// ---------------------------------------------------------------- BMP output

bool writeBmp(const std::string& path, const Canvas& c, int bits, const std::vector<Rgb>& palette) {
    const int w = c.width(), h = c.height();
    const int stride = ((w * bits + 31) / 32) * 4;
    const int colours = static_cast<int>(palette.size());
    const int offset = 14 + 40 + 4 * colours;
    const int size = offset + stride * h;
    std::vector<std::uint8_t> out;
    auto u16 = [&](int v) {
        out.push_back(static_cast<std::uint8_t>(v & 0xff));
        out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
    };
    auto u32 = [&](int v) {
        u16(v & 0xffff);
        u16((v >> 16) & 0xffff);
    };
    out.push_back('B');
    out.push_back('M');
    u32(size);
    u32(0);
    u32(offset);
    u32(40);
    u32(w);
    u32(h);  // positive: rows stored bottom-up
    u16(1);
    u16(bits);
    u32(0);  // no compression
    u32(stride * h);
    u32(3780);  // 96 dots per inch
    u32(3780);
    u32(colours);
    u32(colours);
    for (const Rgb& p : palette) {
        out.push_back(p.b);
        out.push_back(p.g);
        out.push_back(p.r);
        out.push_back(0);
    }
    for (int y = h - 1; y >= 0; --y) {
        std::vector<std::uint8_t> row(static_cast<std::size_t>(stride), 0);
        for (int x = 0; x < w; ++x) {
            const int v = c.at(x, y);
            const int bit = x * bits;
            const int shift = 8 - bits - bit % 8;
            row[static_cast<std::size_t>(bit / 8)] |= static_cast<std::uint8_t>(v << shift);
        }
        out.insert(out.end(), row.begin(), row.end());
    }
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// ---------------------------------------------------------------- icon

// Drawn on a grid of 48 units; n is the size in pixels (48 for the window,
// larger for the desktop's launchers), each pixel tested at its centre.
Canvas drawIcon(int n = 48) {
    enum : int { Edge, Wood, WoodLight, WoodDark, Sky, SkyLight, Sun, SunRim, HillFar, Hill, HillLight, Snow, Grass, Mat, Ink, Cloud };
    const double unit = n / 48.0;  // pixels per grid unit
    Canvas c(n, n, SkyLight);
    // The frame: a bevelled wooden moulding, lit from the top left.
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const double d = std::min(std::min(x, y), std::min(n - 1 - x, n - 1 - y)) / unit;
            if (d >= 7) continue;
            int col = Wood;
            const bool topOrLeft = (y <= x && y <= n - 1 - x) || (x <= y && x <= n - 1 - y);
            if (d < 1) col = Edge;
            else if (d < 3) col = topOrLeft ? WoodLight : WoodDark;
            else if (d >= 6) col = Edge;
            else if (d >= 5) col = topOrLeft ? WoodDark : WoodLight;
            c.set(x, y, col);
        }
    // Inside: sky, a sun, a snow-capped mountain and a green hill.
    const int in0 = 7, in1 = 48 - 8;
    auto inner = [&](const Shape& s) {
        return [s, in0, in1, unit](double px, double py) {
            const double x = px / unit, y = py / unit;
            return x >= in0 && x <= in1 + 1 && y >= in0 && y <= in1 + 1 && s(x, y);
        };
    };
    paint(c, inner(rect(0, 0, 48, 17)), Sky);
    paint(c, inner(ellipse(31.5, 16.5, 6.2, 6.2)), SunRim);
    paint(c, inner(ellipse(31.5, 16.5, 4.6, 4.6)), Sun);
    paint(c, inner(unite(ellipse(14, 14, 4.5, 2.2), ellipse(17.5, 13, 3.5, 2.6))), Cloud);
    paint(c, inner(polygon({{4, 41}, {19, 19}, {26, 28}, {30, 24}, {44, 41}})), HillFar);
    paint(c, inner(polygon({{15.1, 25}, {19, 19}, {23.4, 24.5}, {21, 26.5}, {19, 24.5}, {17, 26.5}})), Snow);
    paint(c, inner(ellipse(34, 47, 22, 13)), Hill);
    paint(c, inner(ellipse(8, 49, 18, 12)), Grass);
    paint(c, inner(ellipse(36, 37.5, 6, 2)), HillLight);
    return c;
}

std::vector<Rgb> iconPalette() {
    return {
        {58, 34, 16},    // Edge
        {196, 128, 52},  // Wood
        {238, 184, 96},  // WoodLight
        {140, 84, 34},   // WoodDark
        {104, 176, 240}, // Sky
        {168, 214, 252}, // SkyLight
        {255, 216, 56},  // Sun
        {250, 150, 40},  // SunRim
        {96, 124, 150},  // HillFar
        {64, 164, 72},   // Hill
        {132, 208, 96},  // HillLight
        {252, 252, 252}, // Snow
        {36, 116, 56},   // Grass
        {244, 238, 222}, // Mat
        {28, 28, 36},    // Ink
        {236, 246, 255}, // Cloud
    };
}

// ---------------------------------------------------------------- start-up picture

Canvas drawStartup() {
    enum : int { Back, Ink, White, Body, BodyShade, BodyLight, Cheek, CamDark, CamLight, Lens, LensLight, Word, WordLight, Halo, Ground, Gold };
    constexpr int w = 160, h = 151;
    Canvas c(w, h, Back);
    auto mask = [&](const Shape& s) { return Mask::of(w, h, s); };

    // A soft rounded border and a dotted line under the name.
    paint(c, Mask::of(w, h, roundRect(2, 2, w - 2, h - 2, 8)).minus(Mask::of(w, h, roundRect(4, 4, w - 4, h - 4, 6))), Halo);
    for (int i = 0; i < 4; ++i) paint(c, ellipse(100 + i * 13.3, 111, 2, 2), i % 2 ? Cheek : Word);

    // Backdrop: a warm disc behind the mascot and its shadow on the ground.
    paint(c, ellipse(44, 80, 45, 45), Halo);
    paint(c, ellipse(44, 126, 33, 5), Ground);

    // The mascot: a round apricot creature with round ears, holding a camera.
    const double mx = 44, my = 84;
    paintOutlined(c, ellipse(mx - 14, 119, 10, 6.5), Body, Ink, 1.5);
    paintOutlined(c, ellipse(mx + 14, 119, 10, 6.5), Body, Ink, 1.5);
    for (double s : {-1.0, 1.0}) {
        paintOutlined(c, ellipse(mx + s * 24, 54, 10, 10), Body, Ink, 1.5);
        paint(c, ellipse(mx + s * 24.5, 54.5, 5, 5), Cheek);
    }
    const Mask body = mask(ellipse(mx, my, 37, 35));
    paintOutlined(c, body, Body, Ink, 1.5);
    paint(c, body.minus(body.shifted(-6, -6)), BodyShade);
    paint(c, ellipse(mx - 17, 63, 7, 4.5), BodyLight);
    paint(c, ellipse(mx - 25, 71, 2.5, 2.5), BodyLight);

    // Face: big shiny eyes, pink cheeks and a small open mouth.
    for (double s : {-1.0, 1.0}) {
        paint(c, ellipse(mx + s * 12, 76, 5.2, 7.2), Ink);
        paint(c, ellipse(mx + s * 12 - 1.6, 73.2, 2.2, 2.4), White);
        paint(c, ellipse(mx + s * 12 + 1.8, 79.5, 1.1, 1.1), White);
        paint(c, ellipse(mx + s * 22, 87.5, 5.5, 3), Cheek);
    }
    paint(c, ellipse(mx, 87.5, 3.4, 2.8), Ink);
    paint(c, ellipse(mx, 89.2, 2, 1.2), Cheek);

    // The camera, held in both hands.
    paintOutlined(c, roundRect(mx - 15, 90, mx - 5, 98, 2), CamLight, Ink, 1);
    paintOutlined(c, roundRect(mx + 8, 92, mx + 14, 98, 1), Gold, Ink, 1);
    paintOutlined(c, roundRect(mx - 22, 96, mx + 22, 119, 4), CamDark, Ink, 1);
    paint(c, roundRect(mx - 21, 97, mx + 21, 101, 2), CamLight);
    paintOutlined(c, rect(mx + 14, 103, mx + 19, 106), LensLight, Ink, 1);
    paintOutlined(c, ellipse(mx, 108.5, 10.5, 10.5), CamLight, Ink, 1);
    paint(c, ellipse(mx, 108.5, 8, 8), Ink);
    paint(c, ellipse(mx, 108.5, 6.4, 6.4), Lens);
    paint(c, ellipse(mx - 2.4, 106, 2.3, 2.1), LensLight);
    paint(c, ellipse(mx + 2.8, 111.4, 1.1, 1.1), LensLight);
    for (double s : {-1.0, 1.0}) paintOutlined(c, ellipse(mx + s * 22, 110, 5.5, 6), Body, Ink, 1.5);

    // The product name, in rounded letters with a drop shadow.
    const double r = 2.8, top = 62, bottom = 98, bowl = 7.5;
    const double xp = 93, xl = 112, xi = 130, xx = 138;
    Mask word = mask(stroke({{xp, top}, {xp, bottom}}, r));
    word.add(mask(stroke(join(join({{xp, top}, {xp + 4, top}}, arc(xp + 4, top + bowl, bowl, -90, 90)), {{xp + 4, top + 2 * bowl}, {xp, top + 2 * bowl}}), r)));
    word.add(mask(stroke({{xl, top}, {xl, bottom}, {xl + 10, bottom}}, r)));
    word.add(mask(stroke({{xi, top}, {xi, bottom}}, r)));
    word.add(mask(stroke({{xx, top}, {xx + 10, bottom}}, r)));
    word.add(mask(stroke({{xx + 10, top}, {xx, bottom}}, r)));
    paint(c, word.dilated(1).shifted(2, 2), Ink);
    paintOutlined(c, word, Word, Ink, 1);
    paint(c, word.minus(word.shifted(1, 1)), WordLight);

    // Twinkles around the name.
    paint(c, sparkle(150, 46, 7), Gold);
    paint(c, sparkle(98, 44, 4), Gold);
    paint(c, sparkle(142, 128, 5), Gold);
    paint(c, sparkle(14, 22, 4), Gold);
    return c;
}

std::vector<Rgb> startupPalette() {
    return {
        {252, 246, 230}, // Back
        {44, 36, 52},    // Ink
        {255, 255, 255}, // White
        {255, 184, 96},  // Body
        {232, 134, 64},  // BodyShade
        {255, 226, 172}, // BodyLight
        {255, 132, 148}, // Cheek
        {64, 72, 92},    // CamDark
        {156, 166, 186}, // CamLight
        {60, 120, 204},  // Lens
        {164, 212, 255}, // LensLight
        {44, 96, 204},   // Word
        {124, 176, 250}, // WordLight
        {255, 232, 190}, // Halo
        {230, 216, 188}, // Ground
        {255, 206, 48},  // Gold
    };
}

// ---------------------------------------------------------------- placeholder

Canvas drawPlaceholder() {
    enum : int { Back, Frame, Edge, Sheet, Fold, Mark, Sun, Crack };
    constexpr int w = 160, h = 120;
    Canvas c(w, h, Back);
    paint(c, rect(0, 0, w, h), Edge);
    paint(c, rect(1, 1, w - 1, h - 1), Frame);
    paint(c, rect(6, 6, w - 6, h - 6), Edge);
    paint(c, rect(7, 7, w - 7, h - 7), Back);

    // A picture sheet with a turned-down corner, a sun and two hills on it...
    const double x0 = 48, y0 = 34, x1 = 112, y1 = 84, fold = 12;
    Canvas sheet(w, h, Back);
    const Mask page = Mask::of(w, h, polygon({{x0, y0}, {x1 - fold, y0}, {x1, y0 + fold}, {x1, y1}, {x0, y1}}));
    paint(sheet, page, Sheet);
    paint(sheet, polygon({{x1 - fold, y0}, {x1 - fold, y0 + fold}, {x1, y0 + fold}}), Fold);
    paint(sheet, stroke({{x1 - fold, y0}, {x1 - fold, y0 + fold}, {x1, y0 + fold}}, 0.5), Crack);
    paint(sheet, ellipse(63, 49, 5.5, 5.5), Sun);
    paint(sheet, polygon({{x0 + 3, y1 - 3}, {66, 60}, {76, 70}, {86, 58}, {x1 - 3, y1 - 3}}), Mark);

    // ...torn in two along a jagged line, the halves pulled apart.
    auto tear = [](double y) {
        const double t = std::fmod(y + 3.0, 14.0) / 14.0;
        return 80.0 + (t < 0.5 ? -3.0 + 12.0 * t : 9.0 - 12.0 * t);
    };
    for (int side = 0; side < 2; ++side) {
        const int dx = side == 0 ? -5 : 5, dy = side == 0 ? 2 : -2;
        Mask half(w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (page.get(x, y) && ((x + 0.5 < tear(y + 0.5)) == (side == 0))) half.set(x, y);
        const Mask moved = half.shifted(dx, dy);
        paint(c, moved.dilated(1), Crack);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (half.get(x, y)) c.set(x + dx, y + dy, sheet.at(x, y));
    }
    return c;
}

std::vector<Rgb> placeholderPalette() {
    std::vector<Rgb> p = {
        {222, 222, 222}, // Back
        {184, 184, 184}, // Frame
        {128, 128, 128}, // Edge
        {246, 246, 246}, // Sheet
        {204, 204, 204}, // Fold
        {160, 160, 160}, // Mark
        {190, 190, 190}, // Sun
        {104, 104, 104}, // Crack
    };
    p.resize(16, Rgb{0, 0, 0});
    return p;
}

// ---------------------------------------------------------------- banner lettering

// Rows from this one down are left white: the maker's name is lettered there when the program
// is built (kNameTop in banner.cpp).
constexpr int kBannerNameTop = 58;

struct Cubic {
    Pt a, b, c, d;
};

std::vector<Pt> bezierPath(const std::vector<Cubic>& segments) {
    std::vector<Pt> pts;
    for (const Cubic& s : segments)
        for (int i = pts.empty() ? 0 : 1; i <= 64; ++i) {
            const double t = i / 64.0, u = 1 - t;
            pts.push_back({u * u * u * s.a.x + 3 * u * u * t * s.b.x + 3 * u * t * t * s.c.x + t * t * t * s.d.x,
                           u * u * u * s.a.y + 3 * u * u * t * s.b.y + 3 * u * t * t * s.c.y + t * t * t * s.d.y});
        }
    return pts;
}

class Random {
public:
    explicit Random(unsigned seed) : state_(seed * 2654435761u + 12345u) {}
    double next() {  // in [0, 1)
        state_ = state_ * 1664525u + 1013904223u;
        return (state_ >> 8) / 16777216.0;
    }

private:
    std::uint32_t state_;
};

// One stroke of a round brush along the path: the brush lands with a press, thins out
// towards the end and runs dry there, leaving the streaks of single bristles.
void brushStroke(Mask& ink, std::vector<Pt> path, double width, unsigned seed, double slant) {
    for (Pt& p : path) p.x += (kBannerNameTop - p.y) * slant;
    std::vector<double> at(path.size(), 0.0);
    for (std::size_t i = 1; i < path.size(); ++i)
        at[i] = at[i - 1] + std::hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    const double length = at.back();
    constexpr int kBristles = 13;
    Random rnd(seed);
    std::array<double, kBristles> dryAt{}, phase{};
    for (int b = 0; b < kBristles; ++b) {
        const double edge = std::abs(b - (kBristles - 1) / 2.0) / ((kBristles - 1) / 2.0);  // 0 centre, 1 edge
        dryAt[static_cast<std::size_t>(b)] = 1.0 - edge * (0.12 + 0.22 * rnd.next()) - 0.05 * rnd.next();
        phase[static_cast<std::size_t>(b)] = rnd.next() * 2 * kPi;
    }
    auto profile = [](double u) {
        if (u < 0.12) return 0.8 + 0.45 * std::sin(u / 0.12 * kPi / 2);
        if (u < 0.72) return 1.25 - 0.25 * (u - 0.12) / 0.6;
        return 1.0 - 0.6 * std::pow((u - 0.72) / 0.28, 1.6);
    };
    std::size_t seg = 1;
    for (double s = 0; s <= length; s += 0.25) {
        while (seg + 1 < path.size() && at[seg] < s) ++seg;
        const Pt a = path[seg - 1], b = path[seg];
        const double span = at[seg] - at[seg - 1];
        const double t = span > 0 ? (s - at[seg - 1]) / span : 0.0;
        const Pt p{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
        const double dl = span > 0 ? span : 1.0;
        const Pt n{-(b.y - a.y) / dl, (b.x - a.x) / dl};
        const double u = s / length;
        const double w = width * profile(u);
        const double rb = std::max(0.75, 0.8 * w / (kBristles - 1));
        for (int k = 0; k < kBristles; ++k) {
            const auto kk = static_cast<std::size_t>(k);
            if (u > dryAt[kk]) continue;
            const double o = (-1.0 + 2.0 * k / (kBristles - 1) + 0.05 * std::sin(s * 0.21 + phase[kk])) * (w / 2 - rb);
            const double cx = p.x + n.x * o, cy = p.y + n.y * o;
            for (int y = static_cast<int>(cy - rb - 1); y <= static_cast<int>(cy + rb + 1); ++y)
                for (int x = static_cast<int>(cx - rb - 1); x <= static_cast<int>(cx + rb + 1); ++x)
                    if ((x + 0.5 - cx) * (x + 0.5 - cx) + (y + 0.5 - cy) * (y + 0.5 - cy) <= rb * rb) ink.set(x, y);
        }
    }
    // The blot where the brush first touched the paper.
    const Pt p0 = path.front();
    const double r0 = width * 0.5;
    for (int y = static_cast<int>(p0.y - r0 - 1); y <= static_cast<int>(p0.y + r0 + 1); ++y)
        for (int x = static_cast<int>(p0.x - r0 - 1); x <= static_cast<int>(p0.x + r0 + 1); ++x)
            if ((x + 0.5 - p0.x) * (x + 0.5 - p0.x) + (y + 0.5 - p0.y) * (y + 0.5 - p0.y) <= r0 * r0) ink.set(x, y);
}

Canvas drawBannerLettering() {
    enum : int { Black, White };
    constexpr int w = 242, h = 80;
    constexpr double slant = 0.14;
    Mask ink(w, h);
    // P: the stem, then the bowl from its top.
    brushStroke(ink, bezierPath({{{22, 10}, {23, 24}, {22, 38}, {19, 51}}}), 12, 1, slant);
    brushStroke(ink, bezierPath({{{25, 12}, {70, 3}, {74, 38}, {27, 34}}}), 11, 2, slant);
    // L: down and along in one stroke, flicking up at the end.
    brushStroke(ink, bezierPath({{{86, 9}, {88, 24}, {87, 36}, {85, 47}}, {{85, 47}, {100, 51}, {116, 50}, {132, 42}}}), 12, 3, slant);
    // I
    brushStroke(ink, bezierPath({{{148, 8}, {150, 22}, {148, 38}, {145, 51}}}), 13, 4, slant);
    // X: the long fall from the top left, then the cross stroke.
    brushStroke(ink, bezierPath({{{166, 10}, {184, 24}, {202, 38}, {220, 51}}}), 12, 5, slant);
    brushStroke(ink, bezierPath({{{218, 9}, {203, 24}, {187, 38}, {167, 52}}}), 11, 6, slant);
    // Centre the lettering across the banner.
    int left = w, right = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (ink.get(x, y)) left = std::min(left, x), right = std::max(right, x);
    ink = ink.shifted((w - 1 - right - left) / 2, 0);
    Canvas c(w, h, White);
    paint(c, ink, Black);
    return c;
}

bool bannerBandIsWhite(const Canvas& c) {
    for (int y = kBannerNameTop; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (c.at(x, y) != 1) return false;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = argc > 1 ? argv[1] : ".";
    bool ok = writeBmp(dir + "/icon.bmp", drawIcon(), 4, iconPalette());
    // The launchers' sizes of the same icon, converted to PNG for installing.
    for (int size : {64, 128, 256})
        ok = ok && writeBmp(dir + "/icon-" + std::to_string(size) + ".bmp", drawIcon(size), 4, iconPalette());
    ok = ok && writeBmp(dir + "/startup.bmp", drawStartup(), 4, startupPalette());
    ok = ok && writeBmp(dir + "/placeholder.bmp", drawPlaceholder(), 4, placeholderPalette());
    const Canvas lettering = drawBannerLettering();
    if (!bannerBandIsWhite(lettering)) {
        std::fprintf(stderr, "make_art: the lettering reaches into the name band\n");
        return 1;
    }
    ok = ok && writeBmp(dir + "/banner_lettering.bmp", lettering, 1, {{0, 0, 0}, {255, 255, 255}});
    if (!ok) {
        std::fprintf(stderr, "make_art: could not write into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
