// On-screen text: the help (h) and the system's state with a name beside
// each body (t). Drawn last, in window pixels, in freeglut's bitmap fonts:
// blocks of text on a dark translucent panel, names with a dark shadow, so
// that both read on the black sky and on the sun. The largest font that
// fits is used, and every block is placed inside the window whatever its
// size (a raster position outside the window would drop a whole line).
//
// With neither shown nothing here runs. The scene's GL state is restored:
// texturing on, lighting, depth test and blending off.
#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

void Help_Lines(std::vector<std::string>& lines)
{
    lines = {
        "Keys (letters in lower case only)",
        "  w / s       fly forward / backward, while held",
        "  a / d       fly left / right, while held",
        "  q / e       turn left / right, while held",
        "  k / i       tilt up / down, while held",
        "  j / l       bank left / right, while held",
        "  , / .       halve / double the flying speed",
        "  o           hide or show the trails",
        "  space       pause or go on",
        "  n           one frame on, while paused",
        "  + / -       more / fewer frames per display (1 to 64)",
        "  h           this help",
        "  t           the state of the system, and names",
        "  x           follow the next body (then none)",
        "  r           back to the start view",
        "  p           save the window as a PNG",
        "  v           record the window as a video, or stop",
        "  g           show or hide the osculating orbits",
        "  [ / ]       half / twice as much trail",
        "  c           clear the trails",
        "  b           time backward, or forward again",
        "Mouse",
        "  left click  select a body (the sky: none)",
        "  left drag   turn the view",
        "  wheel       fly forward / backward",
        "  right       the menu: HD 106315, kepler-9, gliese876,",
        "              Sun, unstable, user_system (restart",
        "              that system), exit",
    };
}

std::string Format_Time(double t, double days_per_unit)
{
    char text[128];
    if (!(days_per_unit > 0.0)) {
        std::snprintf(text, sizeof text, "t = %.6g time units", t);
        return text;
    }
    const double days = t * days_per_unit;
    if (std::fabs(days) >= 730.5)
        std::snprintf(text, sizeof text, "t = %.6g time units (%.4g years)", t, days / 365.25);
    else std::snprintf(text, sizeof text, "t = %.6g time units (%.4g days)", t, days);
    return text;
}

// Names belong to a system that loaded: a start-up load that failed keeps
// what it read, which names nothing that runs.
static std::string Body_Label(int j)
{
    const System& sys = Shown_System();
    if (!Model_Ready(sys)) return std::string();
    const char* name = Body_Name(sys, j);
    if (name != nullptr) return name;
    return j == 0 ? std::string() : "body " + std::to_string(j);
}

void Info_Lines(std::vector<std::string>& lines)
{
    const System& sys = Shown_System();
    char text[160];
    lines.clear();
    lines.push_back(sys.system_name[0] != '\0' ? sys.system_name : "no system loaded");
    const double* state = Drawn_State();
    std::snprintf(text, sizeof text, "frame %lld", Shown_Frame());
    lines.push_back(text);
    lines.push_back(Format_Time(state != nullptr ? state[0] : 0.0, Model_Ready(sys) ? sys.time_unit_days : 0.0));
    if (double jd; state != nullptr && Model_Ready(sys) && Simulated_Date(sys, state[0], &jd) &&
                   Format_Date(jd, DATE_MINUTES, text, sizeof text) == DATE_OK)
        lines.push_back(text);
    // The frame and epoch of the elements, when the Work File names them.
    if (sys.epoch_given)
        std::snprintf(text, sizeof text, "elements %s, epoch JD %.5f (TDB)", Frame_Word(sys.element_frame), sys.epoch_jd);
    else
        std::snprintf(text, sizeof text, "elements %s", Frame_Word(sys.element_frame));
    if (Model_Ready(sys) && (sys.epoch_given || sys.element_frame != FRAME_BARYCENTRIC)) lines.push_back(text);
    std::snprintf(text, sizeof text, "%s%s, %d frame%s per display", viewer.paused ? "paused" : "running",
                  viewer.backward ? " backward" : "", viewer.frames_per_display,
                  viewer.frames_per_display == 1 ? "" : "s");
    std::string running = text;
    // The budget of a display may end before all its frames are made: say
    // how many the last one made.
    if (!viewer.paused && viewer.frames_made < viewer.frames_per_display && Model_Ready(sys)) {
        std::snprintf(text, sizeof text, " (%d made)", viewer.frames_made);
        running += text;
    }
    lines.push_back(running);
    std::snprintf(text, sizeof text, "%.0f frames drawn per second", frames_drawn_per_second);
    lines.push_back(text);
    std::snprintf(text, sizeof text, "camera speed %.3g units a frame", static_cast<double>(camera.step));
    lines.push_back(text);
    lines.push_back(viewer.trails_on ? "trails on" : "trails off");
    lines.push_back(viewer.followed_body > 0 ? "following " + Body_Label(viewer.followed_body) : "following nothing");
}

bool Solar_Units()
{
    const System& sys = Shown_System();
    return Model_Ready(sys) && sys.time_unit_days > 0.0 && std::fabs(sys.time_unit_days / 58.1324409 - 1.0) < 1e-6;
}

static double Length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// One au a time unit in km/s, for solar units: 1731.456837 km/s is an au a day.
static double Solar_Speed(double speed) { return speed * 1731.456837 / 58.1324409; }

void Selection_Lines(std::vector<std::string>& lines)
{
    const System& sys = Shown_System();
    lines.clear();
    const int j = viewer.selected_body;
    const double* state = Drawn_State();
    if (j < 0 || j > sys.Bodies || state == nullptr || !Model_Ready(sys) || sys.state_length != 6 * sys.Bodies + 1) return;
    char text[160];
    const bool solar = Solar_Units();
    const std::string label = Body_Label(j);
    lines.push_back(!label.empty() ? label : j == 0 ? "the star" : "body " + std::to_string(j));
    const double m = sys.Mass[j];
    if (!solar) std::snprintf(text, sizeof text, "mass %.6g mass units", m);
    else if (j == 0) std::snprintf(text, sizeof text, "mass %.6g solar masses", m);
    else if (m * 1047.348644 >= 0.1) std::snprintf(text, sizeof text, "mass %.4g Jupiter masses", m * 1047.348644);
    else std::snprintf(text, sizeof text, "mass %.4g Earth masses", m * 332946.0487);
    lines.push_back(text);
    const char* length = solar ? "au" : "units";
    double x0[3], v0[3];
    Central_Body_State(sys, state, x0, v0);
    if (j == 0) {
        std::snprintf(text, sizeof text, "distance from the barycentre %.6g %s", Length3(x0), length);
        lines.push_back(text);
        if (solar) std::snprintf(text, sizeof text, "speed %.4g km/s", Solar_Speed(Length3(v0)));
        else std::snprintf(text, sizeof text, "speed %.6g units", Length3(v0));
        lines.push_back(text);
        return;
    }
    double d[3], w[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = state[Position_Index(j, c)] - x0[c];
        w[c] = state[sys.coordinate_count + Position_Index(j, c)] - v0[c];
    }
    std::snprintf(text, sizeof text, "distance from the star %.6g %s", Length3(d), length);
    lines.push_back(text);
    if (solar) std::snprintf(text, sizeof text, "speed %.4g km/s about the star", Solar_Speed(Length3(w)));
    else std::snprintf(text, sizeof text, "speed %.6g units about the star", Length3(w));
    lines.push_back(text);
    static double relative[MAX_TABLE_ENTRIES][6];
    static double pair_mu[MAX_TABLE_ENTRIES];
    Frame_Relative_States(sys, state, sys.element_frame, relative, pair_mu);
    Orbit_Elements elements{};
    if (State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], elements) != 0) {
        std::snprintf(text, sizeof text, "an open orbit, e %.6g", elements.Ecce);
        lines.push_back(text);
        return;
    }
    std::snprintf(text, sizeof text, "a %.6g %s, e %.6g, i %.4g degrees", elements.Sema, length, elements.Ecce,
                  elements.Incl);
    lines.push_back(text);
    const double period = Two_Pi * std::sqrt(elements.Sema * elements.Sema * elements.Sema / pair_mu[j]);
    if (sys.time_unit_days > 0.0) std::snprintf(text, sizeof text, "period %.6g days", period * sys.time_unit_days);
    else std::snprintf(text, sizeof text, "period %.6g time units", period);
    lines.push_back(text);
}

double Scale_Bar_Length(double pixels_per_unit, double max_pixels)
{
    if (!(pixels_per_unit > 0.0) || !std::isfinite(pixels_per_unit)) return 0.0;
    for (int k = 3; k >= -3; --k) {
        const double length = std::pow(10.0, k);
        if (length * pixels_per_unit <= max_pixels) return length;
    }
    return 0.0;
}

// ---- Drawing ------------------------------------------------------------------------
// freeglut's bitmap fonts, read from the data libglut exports, so that the
// glyphs are drawn without glutInit (and so without an X display) exactly as
// glutBitmapCharacter draws them: the same glBitmap call with the same
// unpacking. The layout is freeglut's SFG_Font.
struct Glut_Font_Data {
    char* name;
    int quantity;                // characters in the font
    int height;                  // rows of every character's bitmap
    const GLubyte** characters;  // each: its width, then the rows, bottom first
    float xorig, yorig;
};
extern "C" Glut_Font_Data fgFontFixed9x15, fgFontFixed8x13, fgFontHelvetica10;

static int Glyph_Width(const Glut_Font_Data* face, int ch)
{
    return ch >= 1 && ch < face->quantity ? face->characters[ch][0] : 0;
}

static void Draw_Glyph(const Glut_Font_Data* face, int ch)
{
    if (ch < 1 || ch >= face->quantity) return;
    const GLubyte* glyph = face->characters[ch];
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    glPixelStorei(GL_UNPACK_SWAP_BYTES, GL_FALSE);
    glPixelStorei(GL_UNPACK_LSB_FIRST, GL_FALSE);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glBitmap(glyph[0], face->height, face->xorig, face->yorig, static_cast<float>(glyph[0]), 0.0f, glyph + 1);
    glPopClientAttrib();
}

struct Font {
    const Glut_Font_Data* face;
    int height;   // line advance in pixels
    int descent;  // pixels below the baseline
    int index;    // its glyph atlas
};

static const Font Fonts[] = {
    {&fgFontFixed9x15, 16, 4, 0},    // GLUT_BITMAP_9_BY_15
    {&fgFontFixed8x13, 14, 3, 1},    // GLUT_BITMAP_8_BY_13
    {&fgFontHelvetica10, 12, 3, 2},  // GLUT_BITMAP_HELVETICA_10
};
enum { FONT_COUNT = sizeof Fonts / sizeof Fonts[0] };

// Glyphs. A character drawn with glBitmap costs about a microsecond in a
// software renderer, so a name beside each of 99 bodies would cost
// milliseconds a frame. Instead each font's printable characters are drawn
// once as glutBitmapCharacter draws it, read back into an alpha texture, and text
// goes out as a batch of textured quads on whole pixels, sampled nearest
// and blended with alpha 0 or 1: the pixels glBitmap would draw.
enum { FIRST_GLYPH = 32, GLYPH_COUNT = 95, ATLAS_COLUMNS = 16, CELL_LEFT = 2 };

struct Atlas {
    GLuint texture;
    int cell_width, cell_height, baseline;  // baseline: pixels from a cell's bottom
    int texture_width, texture_height;
    int box[GLYPH_COUNT][4];  // each glyph's drawn pixels in its cell: x0, y0, x1, y1 (x1 == x0: none)
};
static Atlas atlases[FONT_COUNT];
static bool atlases_ready = false;

static bool Overlay_Wanted() { return viewer.help_shown || viewer.text_shown || viewer.selected_body >= 0; }

static int Power_Of_Two(int n)
{
    int p = 1;
    while (p < n) p = p * 2;
    return p;
}

// Draws the glyphs into the back buffer's corner and reads them back: run
// before a frame is drawn, which clears the buffer anyway.
static bool Build_Atlas(const Font& font, Atlas& atlas)
{
    int widest = 0;
    for (int c = 0; c < GLYPH_COUNT; ++c) {
        const int w = Glyph_Width(font.face, FIRST_GLYPH + c);
        if (w > widest) widest = w;
    }
    atlas.cell_width = widest + 2 * CELL_LEFT;
    atlas.cell_height = font.height + 2;
    atlas.baseline = font.descent + 1;
    const int rows = (GLYPH_COUNT + ATLAS_COLUMNS - 1) / ATLAS_COLUMNS;
    const int width = ATLAS_COLUMNS * atlas.cell_width, height = rows * atlas.cell_height;
    atlas.texture_width = Power_Of_Two(width);
    atlas.texture_height = Power_Of_Two(height);

    // As many cells at a time as the window holds (all of them in one pass
    // in a window of 256 x 128 or more), each read back into its place.
    std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
    const int fit = window_width / atlas.cell_width;
    const int across = fit < ATLAS_COLUMNS ? fit : ATLAS_COLUMNS, down = window_height / atlas.cell_height;
    if (across < 1 || down < 1) return false;
    std::vector<unsigned char> cell(static_cast<size_t>(atlas.cell_width) * atlas.cell_height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int first = 0; first < GLYPH_COUNT; first += across * down) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor3f(1.0f, 1.0f, 1.0f);
        const int last = first + across * down < GLYPH_COUNT ? first + across * down : GLYPH_COUNT;
        for (int c = first; c < last; ++c) {
            glRasterPos2i(((c - first) % across) * atlas.cell_width + CELL_LEFT,
                          ((c - first) / across) * atlas.cell_height + atlas.baseline);
            Draw_Glyph(font.face, FIRST_GLYPH + c);
        }
        for (int c = first; c < last; ++c) {
            glReadPixels(((c - first) % across) * atlas.cell_width, ((c - first) / across) * atlas.cell_height,
                         atlas.cell_width, atlas.cell_height, GL_RGB, GL_UNSIGNED_BYTE, cell.data());
            const int u = (c % ATLAS_COLUMNS) * atlas.cell_width, v = (c / ATLAS_COLUMNS) * atlas.cell_height;
            for (int y = 0; y < atlas.cell_height; ++y)
                for (int x = 0; x < atlas.cell_width * 3; ++x)
                    rgb[(static_cast<size_t>(v + y) * width + u) * 3 + x] =
                        cell[static_cast<size_t>(y) * atlas.cell_width * 3 + x];
        }
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<unsigned char> alpha(static_cast<size_t>(atlas.texture_width) * atlas.texture_height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            alpha[static_cast<size_t>(y) * atlas.texture_width + x] =
                rgb[(static_cast<size_t>(y) * width + x) * 3] > 127 ? 255 : 0;
    // Only a glyph's own pixels are sent as its quad: no fragments for the
    // empty rest of the cell.
    for (int c = 0; c < GLYPH_COUNT; ++c) {
        int* b = atlas.box[c];
        b[0] = atlas.cell_width, b[1] = atlas.cell_height, b[2] = 0, b[3] = 0;
        const int u = (c % ATLAS_COLUMNS) * atlas.cell_width, v = (c / ATLAS_COLUMNS) * atlas.cell_height;
        for (int y = 0; y < atlas.cell_height; ++y)
            for (int x = 0; x < atlas.cell_width; ++x)
                if (alpha[static_cast<size_t>(v + y) * atlas.texture_width + u + x] != 0) {
                    if (x < b[0]) b[0] = x;
                    if (y < b[1]) b[1] = y;
                    if (x + 1 > b[2]) b[2] = x + 1;
                    if (y + 1 > b[3]) b[3] = y + 1;
                }
        if (b[2] <= b[0]) b[0] = b[1] = b[2] = b[3] = 0;
    }

    if (atlas.texture != 0) glDeleteTextures(1, &atlas.texture);
    glGenTextures(1, &atlas.texture);
    glBindTexture(GL_TEXTURE_2D, atlas.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA, atlas.texture_width, atlas.texture_height, 0, GL_ALPHA, GL_UNSIGNED_BYTE,
                 alpha.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    return true;
}

void Prepare_Overlay()
{
    if (atlases_ready || !Overlay_Wanted()) return;
    // The atlases are drawn in the window, as many glyphs at a time as it
    // holds: wait for one that holds a glyph of each font (cells are at
    // most 13 x 18 pixels).
    if (window_width < 32 || window_height < 32) return;
    atlases_ready = true;
    glDisable(GL_TEXTURE_2D);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(0, window_width, 0, window_height);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    for (const Font& font : Fonts)
        if (!Build_Atlas(font, atlases[font.index])) atlases_ready = false;
    glEnable(GL_TEXTURE_2D);
}

static int Text_Width(const Font& font, const std::string& text)
{
    // As glutBitmapLength measures: the longest line.
    int width = 0, line = 0;
    for (const char c : text) {
        const int ch = static_cast<unsigned char>(c);
        if (ch == 0) break;
        if (ch == '\n') {
            if (line > width) width = line;
            line = 0;
        } else {
            line = line + Glyph_Width(font.face, ch);
        }
    }
    return line > width ? line : width;
}

static int Block_Width(const Font& font, const std::vector<std::string>& lines)
{
    int widest = 0;
    for (const std::string& line : lines) {
        const int w = Text_Width(font, line);
        if (w > widest) widest = w;
    }
    return widest;
}

enum { PAD = 6, MARGIN = 8 };

// The largest font whose block fits `width` x `height`, else the smallest.
static const Font& Fitting_Font(const std::vector<std::string>& lines, int width, int height)
{
    for (const Font& font : Fonts)
        if (Block_Width(font, lines) + 2 * PAD <= width &&
            static_cast<int>(lines.size()) * font.height + 2 * PAD <= height)
            return font;
    return Fonts[sizeof Fonts / sizeof Fonts[0] - 1];
}

// The quads of a line of text from its baseline at window pixel (x, y), y
// counted from the bottom, inside glBegin(GL_QUADS) with the font's atlas
// bound; what lies outside the window is clipped.
static void Emit_Text(const Font& font, const std::string& text, int x, int y)
{
    const Atlas& a = atlases[font.index];
    const float sw = 1.0f / a.texture_width, th = 1.0f / a.texture_height;
    int pen = x;
    for (const char c : text) {
        const int ch = c >= FIRST_GLYPH && c < FIRST_GLYPH + GLYPH_COUNT ? c : '?';
        const int g = ch - FIRST_GLYPH;
        const int* b = a.box[g];
        if (b[2] > b[0]) {
            const int u = (g % ATLAS_COLUMNS) * a.cell_width, v = (g / ATLAS_COLUMNS) * a.cell_height;
            const int x0 = pen - CELL_LEFT, y0 = y - a.baseline;  // the cell's corner
            glTexCoord2f((u + b[0]) * sw, (v + b[1]) * th);
            glVertex2i(x0 + b[0], y0 + b[1]);
            glTexCoord2f((u + b[2]) * sw, (v + b[1]) * th);
            glVertex2i(x0 + b[2], y0 + b[1]);
            glTexCoord2f((u + b[2]) * sw, (v + b[3]) * th);
            glVertex2i(x0 + b[2], y0 + b[3]);
            glTexCoord2f((u + b[0]) * sw, (v + b[3]) * th);
            glVertex2i(x0 + b[0], y0 + b[3]);
        }
        pen = pen + Glyph_Width(font.face, ch);
    }
}

// A block of text as it is drawn: its lines (those that fit), its font and
// its panel, in window pixels from the top-left corner.
struct Block {
    std::vector<std::string> lines;
    const Font* font;
    Overlay_Box box;
};

// The lines in the largest font that fits `room_width` x `room_height`;
// lines that fit in no font are dropped from the end, the last kept one
// saying so.
static Block Measure(std::vector<std::string> lines, int room_width, int room_height)
{
    const Font& font = Fitting_Font(lines, room_width, room_height);
    const int fit = (room_height - 2 * PAD) / font.height;
    if (fit < static_cast<int>(lines.size())) {
        lines.resize(fit > 0 ? fit : 0);
        if (!lines.empty()) lines.back() = "...";
    }
    if (lines.empty()) return Block{lines, &font, {0, 0, 0, 0}};  // no room at all: nothing shown
    const int width = Block_Width(font, lines) + 2 * PAD;
    return Block{
        lines,
        &font,
        {0, 0, width < room_width ? width : room_width, static_cast<int>(lines.size()) * font.height + 2 * PAD}};
}

// The state at the top left, the help at the top right, or below the state
// when the two do not fit side by side; the selected body's panel at the
// bottom left, below the state; everything inside the window.
static void Layout(Block* info, Block* help, Block* selection = nullptr)
{
    const int room_width = window_width - 2 * MARGIN, room_height = window_height - 2 * MARGIN;
    if (info != nullptr) {
        std::vector<std::string> lines;
        Info_Lines(lines);
        *info = Measure(lines, room_width, room_height);
        info->box.left = MARGIN;
        info->box.top = MARGIN;
    }
    if (help != nullptr) {
        std::vector<std::string> lines;
        Help_Lines(lines);
        *help = Measure(lines, room_width, room_height);
        if (info != nullptr && info->box.width + help->box.width + 3 * MARGIN > window_width) {
            const int top = 2 * MARGIN + info->box.height;
            *help = Measure(lines, room_width, window_height - top - MARGIN);
            help->box.top = top;
        } else {
            help->box.top = MARGIN;
        }
        help->box.left = window_width - MARGIN - help->box.width;
        if (help->box.left < 0) help->box.left = 0;
    }
    if (selection != nullptr) {
        std::vector<std::string> lines;
        Selection_Lines(lines);
        const int above = info != nullptr && info->box.height > 0 ? info->box.height + MARGIN : 0;
        *selection = Measure(lines, room_width, room_height - above);
        selection->box.left = MARGIN;
        selection->box.top = window_height - MARGIN - selection->box.height;
    }
}

static bool Selection_Shown() { return viewer.selected_body >= 0; }

int Overlay_Boxes(Overlay_Box boxes[3])
{
    Block info, help, selection;
    Layout(viewer.text_shown ? &info : nullptr, viewer.help_shown ? &help : nullptr,
           Selection_Shown() ? &selection : nullptr);
    int n = 0;
    if (viewer.text_shown) boxes[n++] = info.box;
    if (viewer.help_shown) boxes[n++] = help.box;
    if (Selection_Shown() && !selection.lines.empty()) boxes[n++] = selection.box;
    return n;
}

// A block on its dark panel.
static void Draw_Block(const Block& block)
{
    if (block.lines.empty()) return;
    const Font& font = *block.font;
    const Overlay_Box& b = block.box;
    const int y_top = window_height - b.top;  // in GL's upward pixels
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.0f, 0.0f, 0.0f, 0.7f);
    glRecti(b.left, y_top - b.height, b.left + b.width, y_top);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, atlases[font.index].texture);
    glColor3f(1.0f, 1.0f, 1.0f);
    glBegin(GL_QUADS);
    for (size_t k = 0; k < block.lines.size(); ++k)
        Emit_Text(font, block.lines[k], b.left + PAD,
                  y_top - PAD - static_cast<int>(k + 1) * font.height + font.descent);
    glEnd();
}

int Project_Body(int j, const double* state, const double model[16], const double projection[16],
                 const int viewport[4], double& wx, double& wy, double& wz, double& edge)
{
    // The star is drawn at the origin with radius 0.2, the bodies where the state has them.
    const System& sys = Shown_System();
    const double p[3] = {j == 0 ? 0.0 : state[3 * j - 2], j == 0 ? 0.0 : state[3 * j - 1], j == 0 ? 0.0 : state[3 * j]};
    const double radius = j == 0 ? 0.2 : sys.Radius_Table[j];
    if (gluProject(p[0], p[1], p[2], model, projection, viewport, &wx, &wy, &wz) != GL_TRUE) return 0;
    if (!(wz > 0.0 && wz < 1.0)) return 0;  // behind the eye or beyond the far plane
    // The sphere's radius on screen, from a point on its edge.
    const Vec3 right = camera.right;
    double ex, ey, ez;
    edge = -1.0;
    if (gluProject(p[0] + radius * right.x, p[1] + radius * right.y, p[2] + radius * right.z, model, projection,
                   viewport, &ex, &ey, &ez) == GL_TRUE)
        edge = std::hypot(ex - wx, ey - wy);
    return 1;
}

// Each body's name just right of its sphere, with a shadow.
static void Draw_Names(const double model[16], const double projection[16], const int viewport[4])
{
    const System& sys = Shown_System();
    const double* state = Drawn_State();
    if (state == nullptr) return;
    const Font& font = Fonts[1];
    glBindTexture(GL_TEXTURE_2D, atlases[font.index].texture);
    glBegin(GL_QUADS);
    for (int j = 0; j <= sys.Bodies; ++j) {
        const std::string label = Body_Label(j);
        if (label.empty()) continue;
        double wx, wy, wz, edge;
        if (Project_Body(j, state, model, projection, viewport, wx, wy, wz, edge) != 1) continue;
        if (!(wx >= 0 && wx < window_width && wy >= 0 && wy < window_height)) continue;
        if (edge < 0.0) edge = 0.0;
        const double gap = edge < 2.0 ? 6.0 : edge + 4.0;
        if (!(gap < window_width)) continue;
        const int px = static_cast<int>(wx + gap), py = static_cast<int>(wy) - 4;
        if (px + Text_Width(font, label) > window_width) continue;
        glColor3f(0.0f, 0.0f, 0.0f);
        Emit_Text(font, label, px + 1, py - 1);
        glColor3f(1.0f, 1.0f, 1.0f);
        Emit_Text(font, label, px, py);
    }
    glEnd();
}

// The scale bar: a round length at the star's distance, bottom right, on
// its panel, labelled in au where the units are known.
static void Draw_Scale_Bar(const double model[16], const double projection[16], const int viewport[4])
{
    double wx, wy, wz, ex, ey, ez;
    const Vec3 r = camera.right;
    if (gluProject(0.0, 0.0, 0.0, model, projection, viewport, &wx, &wy, &wz) != GL_TRUE) return;
    if (!(wz > 0.0 && wz < 1.0)) return;  // the star is behind the eye
    if (gluProject(r.x, r.y, r.z, model, projection, viewport, &ex, &ey, &ez) != GL_TRUE) return;
    const double per_unit = std::hypot(ex - wx, ey - wy);
    const int room = window_width / 3 < 300 ? window_width / 3 : 300;
    const double length = Scale_Bar_Length(per_unit, room);
    if (length == 0.0) return;
    const Font& font = Fonts[1];
    char text[64];
    std::snprintf(text, sizeof text, "%g %s", length, Solar_Units() ? "au" : "units");
    const int bar = static_cast<int>(length * per_unit + 0.5);
    const int label = Text_Width(font, text);
    const int width = (bar > label ? bar : label) + 2 * PAD, height = font.height + 10 + 2 * PAD;
    const int right = window_width - MARGIN, bottom = MARGIN;
    if (right - width < 0 || bottom + height > window_height) return;
    glDisable(GL_TEXTURE_2D);
    glColor4f(0.0f, 0.0f, 0.0f, 0.7f);
    glRecti(right - width, bottom, right, bottom + height);
    glColor3f(1.0f, 1.0f, 1.0f);
    const int x1 = right - PAD, x0 = x1 - bar, y = bottom + PAD + 4;
    glRecti(x0, y, x1, y + 2);
    glRecti(x0, y - 4, x0 + 1, y + 6);
    glRecti(x1 - 1, y - 4, x1, y + 6);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, atlases[font.index].texture);
    glBegin(GL_QUADS);
    Emit_Text(font, text, x1 - label, y + 8 + font.descent);
    glEnd();
}

void Draw_Overlay()
{
    if (!Overlay_Wanted()) return;
    if (window_width <= 0 || window_height <= 0 || !atlases_ready) return;
    double model[16], projection[16];
    int viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);

    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    gluOrtho2D(0, window_width, 0, window_height);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();

    Block info, help, selection;
    Layout(viewer.text_shown ? &info : nullptr, viewer.help_shown ? &help : nullptr,
           Selection_Shown() ? &selection : nullptr);
    if (viewer.text_shown) {
        Draw_Names(model, projection, viewport);
        Draw_Scale_Bar(model, projection, viewport);
        Draw_Block(info);
    }
    if (viewer.help_shown) Draw_Block(help);
    if (Selection_Shown()) Draw_Block(selection);

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_BLEND);
    glColor3f(1.0f, 1.0f, 1.0f);
}
