// make-images: draws the twelve textures of the viewer procedurally and
// writes them as TGA files. Deterministic: the same program always writes the
// same bytes. Planet maps are equirectangular (north at the top) and sample
// their noise on the unit sphere, so nothing shows a seam where the map wraps
// and nothing pinches at the poles.
//
// usage: make-images [DIRECTORY]   (default: images)
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

const double Pi = 3.141592653589793;

struct Colour { double r, g, b; };

// Blends linearly from a at t = 0 to b at t = 1. Clamping t lets callers pass ramps that
// overshoot: Mars's (0.47 - terrain) * 6 passes 1 for terrain below about 0.30 and then just gives
// the dark colour.
Colour Mix(const Colour& a, const Colour& b, double t)
{
    t = std::clamp(t, 0.0, 1.0);
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// Multiplies each channel without clamping, so a channel can pass 1 here; Byte clamps it only when
// the image is written.
Colour Scale(const Colour& c, double k) { return {c.r * k, c.g * k, c.b * k}; }

// ---- Noise ------------------------------------------------------------------------
uint32_t Hash(int32_t x, int32_t y, int32_t z, uint32_t seed)
{
    // Mixes the seed and the three lattice coordinates into one 32-bit value with multiplies,
    // rotations and xor-shifts. Unsigned arithmetic wraps, so negative coordinates and large seeds
    // need no special case, and the result depends on the inputs alone.
    uint32_t h = seed * 0x9E3779B9u;
    h ^= static_cast<uint32_t>(x) * 0x85EBCA6Bu;
    h = (h << 13) | (h >> 19);
    h ^= static_cast<uint32_t>(y) * 0xC2B2AE35u;
    h = (h << 11) | (h >> 21);
    h ^= static_cast<uint32_t>(z) * 0x27D4EB2Fu;
    h ^= h >> 16;
    h *= 0x7FEB352Du;
    h ^= h >> 15;
    h *= 0x846CA68Bu;
    h ^= h >> 16;
    return h;
}

// Maps the hash onto [0, 1]; hashes 0 and 4294967295 land exactly on the ends.
double Lattice(int32_t x, int32_t y, int32_t z, uint32_t seed) { return Hash(x, y, z, seed) / 4294967295.0; }

// Quintic fade 6t^5 - 15t^4 + 10t^3: it is 0 at t = 0 and 1 at t = 1, with first and second
// derivatives zero at both ends, so no crease shows at cell borders. For example, t = 0.5 gives
// 0.125 * (0.5 * -12 + 10) = 0.5.
double Smooth(double t) { return t * t * t * (t * (t * 6 - 15) + 10); }

// Value noise in [0, 1].
double Noise(double x, double y, double z, uint32_t seed)
{
    // Floor rather than truncation keeps negative coordinates, half of every sphere, in the cell
    // below them: x = -0.3 gives cell -1 and fraction 0.7.
    const double fx = std::floor(x), fy = std::floor(y), fz = std::floor(z);
    const int32_t ix = static_cast<int32_t>(fx), iy = static_cast<int32_t>(fy), iz = static_cast<int32_t>(fz);
    const double u = Smooth(x - fx), v = Smooth(y - fy), w = Smooth(z - fz);
    // Lattice values at the cell's eight corners, indexed by the corner's offset in x, y and z.
    double c[2][2][2];
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b)
            for (int d = 0; d < 2; ++d) c[a][b][d] = Lattice(ix + a, iy + b, iz + d, seed);
    auto lerp = [](double p, double q, double t) { return p + (q - p) * t; };
    // Trilinear interpolation on the faded fractions: along x for four edges, then along y, then
    // along z. Each step is a weighted mean of values in [0, 1], so the result stays in [0, 1].
    const double x00 = lerp(c[0][0][0], c[1][0][0], u), x10 = lerp(c[0][1][0], c[1][1][0], u);
    const double x01 = lerp(c[0][0][1], c[1][0][1], u), x11 = lerp(c[0][1][1], c[1][1][1], u);
    return lerp(lerp(x00, x10, v), lerp(x01, x11, v), w);
}

// Fractal sum of octaves, in [0, 1].
double Fbm(double x, double y, double z, int octaves, uint32_t seed, double gain = 0.5)
{
    // Octave o samples at frequency 2.03^o with weight gain^o, and seed + 101 * o gives each layer
    // its own lattice. Dividing by the total weight keeps the sum in [0, 1]: three octaves at gain
    // 0.5 weigh 1, 0.5 and 0.25 out of 1.75.
    double sum = 0, amplitude = 1, total = 0, f = 1;
    for (int o = 0; o < octaves; ++o) {
        sum += amplitude * Noise(x * f, y * f, z * f, seed + o * 101);
        total += amplitude;
        amplitude *= gain;
        f *= 2.03;
    }
    return sum / total;
}

struct Point { double x, y, z; };

// ---- Images -----------------------------------------------------------------------
struct Image {
    int width, height;
    std::vector<Colour> pixels;  // top row first
    // Row-major and black at first. The width is widened to size_t before the multiply, so the
    // pixel count is not formed in int.
    Image(int w, int h) : width(w), height(h), pixels(static_cast<size_t>(w) * h, Colour{0, 0, 0}) {}
    // No bounds check; callers keep x in [0, width) and y in [0, height).
    Colour& At(int x, int y) { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Calls shade(point on the sphere, latitude in radians) for every pixel.
template <typename Shade>
Image Sphere_Map(int width, int height, Shade shade)
{
    Image image(width, height);
    for (int y = 0; y < height; ++y) {
        // Latitude of the row's centre, running from near +pi/2 at the top to near -pi/2 at the
        // bottom. With height 256, row 0 sits at pi * (0.5 - 0.5/256).
        const double lat = Pi * (0.5 - (y + 0.5) / height);
        for (int x = 0; x < width; ++x) {
            // Longitude spans 0 to 2pi across the width, so the last column sits next to the first
            // on the sphere.
            const double lon = 2 * Pi * (x + 0.5) / width;
            // Unit vector with z along the pole axis. The noise is sampled at this 3D point, so
            // columns 0 and width - 1 get matching values and polar rows are not stretched.
            const Point p = {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
            image.At(x, y) = shade(p, lat);
        }
    }
    return image;
}

// Clamps to [0, 1], then rounds to nearest: 0.5 gives 127.5, which rounds away from zero to 128.
unsigned char Byte(double v) { return static_cast<unsigned char>(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

// Writes the image top row first and says so in the descriptor (bit 5).
bool Write_TGA(const std::string& path, const Image& image, bool run_length, int depth)
{
    // Bytes per pixel: 3 at depth 24, 4 at depth 32.
    const int P = depth / 8;
    std::vector<unsigned char> out;
    // The 18-byte header holds image type 10 (run-length true colour) or 2 (uncompressed true
    // colour), then width and height as two little-endian bytes each, then the depth. In the
    // descriptor, 0x20 marks the top-left origin and 8 gives the alpha bits of a 32-bit image.
    const unsigned char header[18] = {0, 0, static_cast<unsigned char>(run_length ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                      static_cast<unsigned char>(image.width & 0xFF),
                                      static_cast<unsigned char>(image.width >> 8),
                                      static_cast<unsigned char>(image.height & 0xFF),
                                      static_cast<unsigned char>(image.height >> 8),
                                      static_cast<unsigned char>(depth),
                                      static_cast<unsigned char>(0x20 | (P == 4 ? 8 : 0))};
    out.insert(out.end(), header, header + 18);
    std::vector<unsigned char> raw;
    // The file stores blue, green, red per pixel; a 32-bit image gets an opaque alpha byte of 255.
    for (const Colour& c : image.pixels) {
        raw.push_back(Byte(c.b));
        raw.push_back(Byte(c.g));
        raw.push_back(Byte(c.r));
        if (P == 4) raw.push_back(255);
    }
    if (!run_length) {
        out.insert(out.end(), raw.begin(), raw.end());
    } else {
        // Packets count whole pixels of P bytes, not single bytes.
        const size_t count = raw.size() / P;
        auto same = [&](size_t a, size_t b) { return std::equal(&raw[a * P], &raw[a * P] + P, &raw[b * P]); };
        size_t i = 0;
        while (i < count) {
            // A run packet covers up to 128 equal pixels: a header of 0x80 | (run - 1), then one
            // pixel. Five equal pixels give header 0x84 and P bytes.
            size_t run = 1;
            while (i + run < count && run < 128 && same(i, i + run)) ++run;
            if (run > 1) {
                out.push_back(static_cast<unsigned char>(0x80 | (run - 1)));
                out.insert(out.end(), &raw[i * P], &raw[i * P] + P);
                i += run;
                continue;
            }
            // A raw packet grows until the next two pixels are equal, so repeats are left for run
            // packets; it ends after 128 pixels at most. For pixels A B C C, it takes A and B
            // (header 1), and C C then becomes a run.
            size_t n = 1;
            while (i + n < count && n < 128 && !(i + n + 1 < count && same(i + n, i + n + 1))) ++n;
            out.push_back(static_cast<unsigned char>(n - 1));
            out.insert(out.end(), &raw[i * P], &raw[(i + n) * P]);
            i += n;
        }
    }
    // The whole file is built in memory and written in one call. The result is false if the open
    // fails, the write is short or the close fails.
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(out.data(), 1, out.size(), f) == out.size();
    return std::fclose(f) == 0 && ok;
}

// ---- The eleven pictures ------------------------------------------------------------
Image Stars()
{
    const int size = 1024;
    Image image(size, size);
    // Fixed LCG seed, so every run places the same stars. next() turns the top 24 bits of the
    // state into a value in [0, 1).
    uint32_t state = 12345;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    const Colour tints[] = {{0.75, 0.82, 1.0}, {1, 1, 1}, {1, 0.96, 0.85}, {1, 0.85, 0.6}, {1, 0.7, 0.55}};
    for (int s = 0; s < 2600; ++s) {
        const double x = next() * size, y = next() * size;
        // The fourth power makes most stars dim. Brightness lies in [0.1, 1.0): next() = 0.5 gives
        // 0.0625 * 0.9 + 0.1, about 0.156, which gets radius 0.7.
        const double brightness = std::pow(next(), 4.0) * 0.9 + 0.1;
        const Colour tint = tints[static_cast<int>(next() * 5) % 5];
        const double radius = brightness > 0.6 ? 1.6 : (brightness > 0.3 ? 1.1 : 0.7);
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                // Pixel indices wrap into the image. Each pixel gets a Gaussian glow from the
                // star's exact position; glows below one byte step are skipped. Glows add and
                // saturate at 1, so overlapping stars brighten.
                const int px = (static_cast<int>(x) + dx + size) % size, py = (static_cast<int>(y) + dy + size) % size;
                const double d2 = (px + 0.5 - x) * (px + 0.5 - x) + (py + 0.5 - y) * (py + 0.5 - y);
                const double glow = brightness * std::exp(-d2 / (radius * radius));
                if (glow < 1.0 / 255) continue;
                Colour& c = image.At(px, py);
                c = {std::min(1.0, c.r + tint.r * glow), std::min(1.0, c.g + tint.g * glow),
                     std::min(1.0, c.b + tint.b * glow)};
            }
    }
    return image;
}

Image Sun()
{
    return Sphere_Map(512, 256, [](const Point& p, double) {
        // Three noise scales shape the surface: cells, fine grain and large spots. Spot noise
        // above 0.72 lowers heat by 2.5 per unit. Heat 0.55 is the mid colour; below it the colour
        // blends toward dark, so heat 0.275 lies halfway between dark and mid.
        const double cells = Fbm(p.x * 18, p.y * 18, p.z * 18, 3, 7);
        const double fine = Fbm(p.x * 60, p.y * 60, p.z * 60, 2, 9);
        const double spots = Fbm(p.x * 4, p.y * 4, p.z * 4, 3, 11);
        double heat = 0.55 + 0.5 * (cells - 0.5) + 0.25 * (fine - 0.5);
        if (spots > 0.72) heat -= (spots - 0.72) * 2.5;
        const Colour dark = {0.75, 0.28, 0.02}, mid = {1.0, 0.62, 0.12}, hot = {1.0, 0.93, 0.62};
        return heat < 0.55 ? Mix(dark, mid, heat / 0.55) : Mix(mid, hot, (heat - 0.55) / 0.45);
    });
}

// Latitude bands perturbed by turbulence, for the gas giants.
template <typename Palette>
Image Banded(uint32_t seed, double band_count, double turbulence, Palette palette)
{
    return Sphere_Map(512, 256, [=](const Point& p, double lat) {
        // Swirl, centred on 0, shifts sin(lat) so band edges wander. Over sin(lat) in [-1, 1],
        // band_count 17 gives 17/pi, about 5.4 light-dark cycles from pole to pole.
        const double swirl = Fbm(p.x * 6, p.y * 6, p.z * 6, 5, seed) - 0.5;
        const double s = std::sin(lat) + turbulence * swirl;
        const double band = 0.5 + 0.5 * std::sin(s * band_count);
        // The detail noise is sampled at a lower frequency along z than along x and y.
        const double detail = Fbm(p.x * 20, p.y * 20, p.z * 3, 3, seed + 50);
        return palette(band, detail, p, lat);
    });
}

Image Jupiter()
{
    return Banded(21, 17.0, 0.18, [](double band, double detail, const Point& p, double lat) {
        const Colour cream = {0.93, 0.87, 0.76}, tan = {0.72, 0.53, 0.36}, brown = {0.52, 0.35, 0.24};
        Colour c = band > 0.5 ? Mix(tan, cream, (band - 0.5) * 2) : Mix(brown, tan, band * 2);
        c = Scale(c, 0.9 + 0.2 * detail);
        // The Great Red Spot, at about 22 degrees south.
        const double lon = std::atan2(p.y, p.x);
        // atan2 gives longitude in (-pi, pi], on the same meridians as Sphere_Map. The spot is an
        // ellipse centred at 1.0 rad longitude and -0.38 rad latitude, with half-widths 0.22 and
        // 0.09 rad. Weight (1 - spot) * 1.4 reaches the full colour where spot < 0.286.
        const double dx = (lon - 1.0) / 0.22, dy = (lat + 0.38) / 0.09;
        const double spot = dx * dx + dy * dy;
        if (spot < 1.0) c = Mix(c, Colour{0.75, 0.33, 0.2}, (1.0 - spot) * 1.4);
        return c;
    });
}

Image Saturn()
{
    return Banded(33, 12.0, 0.08, [](double band, double detail, const Point&, double lat) {
        const Colour pale = {0.94, 0.87, 0.66}, gold = {0.82, 0.69, 0.45};
        Colour c = Mix(gold, pale, band);
        // Above |lat| = 1.25 rad the colour greys. It would be fully grey at 1.25 + 1/3, about
        // 1.58, past pi/2, so the polar rows stop near 96 percent grey.
        if (std::fabs(lat) > 1.25) c = Mix(c, Colour{0.6, 0.62, 0.55}, (std::fabs(lat) - 1.25) * 3);
        return Scale(c, 0.93 + 0.12 * detail);
    });
}

Image Uranus()
{
    return Banded(45, 6.0, 0.05, [](double band, double detail, const Point&, double) {
        const Colour a = {0.62, 0.86, 0.88}, b = {0.55, 0.8, 0.85};
        return Scale(Mix(b, a, band), 0.96 + 0.06 * detail);
    });
}

Image Neptune()
{
    return Banded(57, 9.0, 0.15, [](double band, double detail, const Point& p, double lat) {
        const Colour deep = {0.16, 0.3, 0.75}, light = {0.32, 0.5, 0.92};
        Colour c = Scale(Mix(deep, light, band * 0.7 + detail * 0.3), 0.95 + 0.1 * detail);
        const double lon = std::atan2(p.y, p.x);
        // Dark oval centred at -2.0 rad longitude and -0.35 rad latitude, darkest at its centre.
        const double dx = (lon + 2.0) / 0.25, dy = (lat + 0.35) / 0.1;
        if (dx * dx + dy * dy < 1.0) c = Mix(c, Colour{0.08, 0.14, 0.42}, 1.0 - (dx * dx + dy * dy));
        return c;
    });
}

Image Mars()
{
    return Sphere_Map(512, 256, [](const Point& p, double lat) {
        const double terrain = Fbm(p.x * 3, p.y * 3, p.z * 3, 6, 61);
        const double grain = Fbm(p.x * 25, p.y * 25, p.z * 25, 3, 63);
        const Colour rust = {0.76, 0.4, 0.2}, dust = {0.86, 0.58, 0.36}, dark = {0.36, 0.2, 0.13};
        Colour c = Mix(rust, dust, grain);
        // Terrain below 0.47 darkens the ground, reaching fully dark at about 0.303. Caps start
        // where |lat| passes 1.32 rad, their edge moved by up to 0.04 by grain, and turn fully
        // white 1/12 rad further on.
        if (terrain < 0.47) c = Mix(c, dark, (0.47 - terrain) * 6);
        const double cap = std::fabs(lat) - 1.32 + 0.08 * (grain - 0.5);
        if (cap > 0) c = Mix(c, Colour{0.95, 0.95, 0.97}, cap * 12);
        return c;
    });
}

// Craters as bowls with bright rims, at random points of the sphere.
template <typename Base>
Image Cratered(uint32_t seed, int craters, Base base)
{
    struct Crater { Point centre; double radius; };
    std::vector<Crater> list;
    uint32_t state = seed;
    auto next = [&]() {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0;
    };
    for (int k = 0; k < craters; ++k) {
        // A uniform z in [-1, 1] with a uniform longitude spreads centres evenly over the sphere's
        // area. Angular radii run from 0.015 to 0.135 rad, mostly small because of the cube.
        const double z = 2 * next() - 1, lon = 2 * Pi * next(), r = std::sqrt(1 - z * z);
        list.push_back({{r * std::cos(lon), r * std::sin(lon), z}, 0.015 + 0.12 * std::pow(next(), 3.0)});
    }
    return Sphere_Map(512, 256, [=](const Point& p, double) {
        double shade = 0;
        for (const Crater& c : list) {
            const double dot = p.x * c.centre.x + p.y * c.centre.y + p.z * c.centre.z;
            // dot < 0.9 skips craters more than acos(0.9), about 0.451 rad, away. The widest rim
            // reaches 1.3 * 0.135, about 0.176 rad, so no crater that touches the point is
            // skipped. min keeps acos in its domain if rounding pushes dot above 1.
            if (dot < 0.9) continue;
            // d is the distance in crater radii. The bowl sinks by 0.16 * (1 - d^2), from 0.16 at
            // the centre to 0 at the rim. The rim from d = 1 to 1.3 starts at +0.07 and falls
            // linearly to 0. Overlapping craters add.
            const double d = std::acos(std::min(1.0, dot)) / c.radius;
            if (d < 1.0) shade -= 0.16 * (1.0 - d * d);
            else if (d < 1.3) shade += 0.07 * (1.0 - (d - 1.0) / 0.3);
        }
        return base(p, shade);
    });
}

Image Moon()
{
    return Cratered(71, 420, [](const Point& p, double shade) {
        const double maria = Fbm(p.x * 2.5, p.y * 2.5, p.z * 2.5, 5, 73);
        // The grey level starts at 0.62, plus fine noise and crater shade. Maria, where the
        // low-frequency noise is under 0.46, darken by 2.2 per unit; blue is raised 2 percent.
        double v = 0.62 + 0.12 * (Fbm(p.x * 30, p.y * 30, p.z * 30, 2, 75) - 0.5) + shade;
        if (maria < 0.46) v -= (0.46 - maria) * 2.2;
        return Colour{v, v, v * 1.02};
    });
}

Image Mercury()
{
    return Cratered(81, 600, [](const Point& p, double shade) {
        // The same grey scheme without maria, tinted warm: red times 1.04, blue times 0.94.
        const double v = 0.5 + 0.18 * (Fbm(p.x * 6, p.y * 6, p.z * 6, 5, 83) - 0.5) + shade;
        return Colour{v * 1.04, v, v * 0.94};
    });
}

Image Venus()
{
    return Sphere_Map(512, 256, [](const Point& p, double lat) {
        // The warp noise shifts the cloud sampling point, bending the cloud shapes. Streak adds
        // stripes along latitude whose phase follows the clouds.
        const double warp = Fbm(p.x * 3, p.y * 3, p.z * 3, 4, 91);
        const double clouds = Fbm(p.x * 4 + warp * 3, p.y * 4 + warp * 3, p.z * 1.5, 5, 93);
        const double streak = 0.5 + 0.5 * std::sin(lat * 9 + clouds * 5);
        const Colour pale = {0.97, 0.93, 0.78}, ochre = {0.85, 0.74, 0.5};
        return Mix(ochre, pale, 0.45 * streak + 0.55 * clouds);
    });
}

// Oceans and land, ice caps and cloud: blue at a glance, as the Earth is
// seen from space.
Image Earth()
{
    return Sphere_Map(512, 256, [](const Point& p, double lat) {
        const double height = Fbm(p.x * 2.2, p.y * 2.2, p.z * 2.2, 6, 111);
        const double grain = Fbm(p.x * 18, p.y * 18, p.z * 18, 3, 113);
        const double cloud = Fbm(p.x * 5 + 1.7, p.y * 5, p.z * 7, 5, 117);
        const Colour deep = {0.04, 0.14, 0.42}, shallow = {0.1, 0.32, 0.62};
        const Colour green = {0.2, 0.42, 0.17}, desert = {0.7, 0.6, 0.38}, snow = {0.95, 0.96, 0.98};
        const double sea = 0.53;  // below it ocean, about two thirds of the surface
        // Deserts in the subtropics, green towards the equator and the poles.
        const double dry = (std::fabs(lat) - 0.42) / 0.2;
        // A Gaussian in |lat| centred at 0.42 rad with width 0.2, plus grain, makes the subtropics
        // dry, and higher ground is drier. Mix clamps arid, so values outside [0, 1] give pure
        // green or pure desert.
        const double arid = 0.12 + 0.6 * std::exp(-dry * dry) + 0.5 * (grain - 0.5) + 0.8 * (height - 0.6);
        // Ocean shades from deep at height 0.3 to shallow at sea level; heights under 0.3 stay
        // deep.
        Colour c = height < sea ? Mix(deep, shallow, (height - 0.3) / (sea - 0.3)) : Mix(green, desert, arid);
        const double cap = std::fabs(lat) - 1.2 + 0.1 * (grain - 0.5);
        // Ice starts past |lat| 1.2 and is full 1/8 rad further on. Clouds come last, covering
        // land and ice alike, and ramp to white between 0.56 and 0.8725.
        if (cap > 0) c = Mix(c, snow, cap * 8);
        if (cloud > 0.56) c = Mix(c, snow, (cloud - 0.56) * 3.2);
        return c;
    });
}

Image Pluto()
{
    return Sphere_Map(512, 256, [](const Point& p, double) {
        const double mottle = Fbm(p.x * 5, p.y * 5, p.z * 5, 6, 101);
        const double spots = Fbm(p.x * 16, p.y * 16, p.z * 16, 3, 103);
        const Colour ice = {0.93, 0.88, 0.8}, tan = {0.74, 0.6, 0.45}, dark = {0.38, 0.24, 0.16};
        Colour c = mottle > 0.5 ? Mix(tan, ice, (mottle - 0.5) * 3) : Mix(dark, tan, mottle * 2.2);
        c = Scale(c, 0.9 + 0.2 * spots);
        // A bright, heart-shaped plain on one side.
        const double dot = p.x * 0.8 + p.y * 0.0 + p.z * 0.2;
        if (dot > 0.86 + 0.05 * (spots - 0.5)) c = Mix(c, ice, 0.8);
        return c;
    });
}

}  // namespace

int main(int argc, char** argv)
{
    // The first argument names the folder, with "images" as the default. mkdir's result is not
    // checked; a folder that cannot be used shows up as a write failure below.
    const std::string dir = argc > 1 ? argv[1] : "images";
    mkdir(dir.c_str(), 0755);
    // Each job gives a file name, a drawing function, whether to use run-length packets, and a
    // depth of 24 or 32. Files are drawn and written in table order.
    struct Job { const char* name; Image (*draw)(); bool run_length; int depth; } jobs[] = {
        {"stars", Stars, true, 24},      {"sun", Sun, false, 32},         {"jupiter", Jupiter, false, 24},
        {"mars", Mars, false, 24},       {"mercury", Mercury, false, 24}, {"moon", Moon, false, 24},
        {"neptune", Neptune, true, 24},  {"pluto", Pluto, false, 24},     {"saturn", Saturn, true, 32},
        {"uranus", Uranus, true, 24},    {"venus", Venus, false, 24},     {"earth", Earth, false, 24},
    };
    for (const Job& job : jobs) {
        const std::string path = dir + "/" + job.name + ".tga";
        // Stops at the first file that cannot be written, with exit status 1; files already
        // written stay. Each path written is printed on stdout.
        if (!Write_TGA(path, job.draw(), job.run_length, job.depth)) {
            std::fprintf(stderr, "make-images: cannot write %s\n", path.c_str());
            return 1;
        }
        std::printf("%s\n", path.c_str());
    }
    return 0;
}
