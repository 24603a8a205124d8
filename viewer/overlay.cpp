// On-screen text: the help (h) and the system's state with a name beside
// each body (t). Drawn last, in window pixels, in freeglut's bitmap fonts,
// each glyph white with a thin dark outline, so that text reads on the
// black sky and on the sun without hiding what lies under it (no panel
// behind it). Glyphs are drawn whole pixels larger in a large window or
// picture (twice in one of about 2400 x 1400, three times in 3840 x 2160),
// so that they are read at the same size on its screen. The largest font
// that fits is used, and every block is placed inside the window whatever
// its size (a raster position outside the window would drop a whole line).
//
// With neither shown nothing here runs. The scene's GL state is restored:
// texturing on, lighting, depth test and blending off.
#include <GL/freeglut.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

// The state text (t) and the selected body's panel of the system shown, in
// the words of Describe_State and Describe_Body.
static View_Facts Facts_Shown()
{
    View_Facts facts;
    facts.frame = Shown_Frame();
    facts.paused = viewer.paused;
    facts.backward = viewer.backward;
    facts.frames_per_display = viewer.frames_per_display;
    facts.displays_per_frame = viewer.displays_per_frame;
    facts.frames_made = viewer.frames_made;
    facts.frames_drawn_per_second = frames_drawn_per_second;
    facts.asked_days_per_second = viewer.paced_days_per_second;
    facts.measured_days_per_second = Shown_Days_Per_Second();
    facts.camera_step = camera.step;
    facts.trails_on = viewer.trails_on;
    facts.followed_body = viewer.followed_body;
    facts.largest_energy_error = Watched_Energy_Error(playback.energy_watch, Shown_System());
    facts.standing_body = viewer.standing_body;
    facts.looked_at_body = viewer.looked_at_body;
    facts.sizes_enlarged = viewer.sizes_enlarged;
    facts.trails_coloured = viewer.trails_coloured;
    return facts;
}

// The check's lines of the system shown, and the displays left that show
// them over the picture.
static std::vector<std::string> warnings;
static int warning_displays_left = 0;

void Show_Warnings(const std::vector<std::string>& lines)
{
    warnings = lines;
    warning_displays_left = lines.empty() ? 0 : WARNING_DISPLAYS;
}

void Warning_Lines(std::vector<std::string>& lines)
{
    lines.clear();
    for (const std::string& w : warnings) lines.push_back(Warning_Prefix + w);
}

void Watch_State_Finite(const double* state)
{
    static long long told_generation = -1;
    const System& sys = Shown_System();
    if (!warnings.empty() || told_generation == sys.history_generation) return;
    if (!Model_Ready(sys) || State_Finite(sys, state)) return;
    told_generation = sys.history_generation;
    const std::vector<std::string> lines = {Not_Finite_Message(sys.frames_since_start)};
    std::printf("%s%s\n", Warning_Prefix, lines[0].c_str());
    std::fflush(stdout);
    Show_Warnings(lines);
}

void Info_Lines(std::vector<std::string>& lines)
{
    Describe_State(Shown_System(), Drawn_State(), Facts_Shown(), lines);
    for (const std::string& w : warnings) lines.push_back(Warning_Prefix + w);
}

void Selection_Lines(std::vector<std::string>& lines)
{
    Describe_Body(Shown_System(), Drawn_State(), viewer.selected_body, lines);
}

static std::string Body_Label(int j) { return Body_Label(Shown_System(), j); }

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

static bool Overlay_Wanted()
{
    return viewer.help_shown || viewer.text_shown || viewer.selected_body >= 0 || warning_displays_left > 0 ||
           viewer.sizes_enlarged;
}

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

// How many window pixels a glyph's pixel takes: the window's size over that
// of the window the fonts were made for (1200 x 700), to the nearest whole.
static int Text_Scale()
{
    const double k = std::min(window_width / 1200.0, window_height / 700.0);
    const int scale = static_cast<int>(std::floor(k + 0.5));
    return scale < 1 ? 1 : scale;
}

static int Line_Height(const Font& font) { return font.height * Text_Scale(); }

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
    return (line > width ? line : width) * Text_Scale();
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

enum { PAD = 6, MARGIN = 8 };  // at a Text_Scale of 1
static int Pad() { return PAD * Text_Scale(); }
static int Margin() { return MARGIN * Text_Scale(); }

// The largest font whose block fits `width` x `height`, else the smallest.
static const Font& Fitting_Font(const std::vector<std::string>& lines, int width, int height)
{
    for (const Font& font : Fonts)
        if (Block_Width(font, lines) + 2 * Pad() <= width &&
            static_cast<int>(lines.size()) * Line_Height(font) + 2 * Pad() <= height)
            return font;
    return Fonts[sizeof Fonts / sizeof Fonts[0] - 1];
}

// The quads of a line of text from its baseline at window pixel (x, y), y
// counted from the bottom, inside glBegin(GL_QUADS) with the font's atlas
// bound, each glyph pixel `scale` window pixels wide; what lies outside the
// window is clipped.
static void Emit_Text(const Font& font, const std::string& text, int x, int y, int scale)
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
            // The cell's corner: CELL_LEFT before the pen, the baseline above its bottom.
            const int x0 = pen - CELL_LEFT * scale, y0 = y - a.baseline * scale;
            glTexCoord2f((u + b[0]) * sw, (v + b[1]) * th);
            glVertex2i(x0 + b[0] * scale, y0 + b[1] * scale);
            glTexCoord2f((u + b[2]) * sw, (v + b[1]) * th);
            glVertex2i(x0 + b[2] * scale, y0 + b[1] * scale);
            glTexCoord2f((u + b[2]) * sw, (v + b[3]) * th);
            glVertex2i(x0 + b[2] * scale, y0 + b[3] * scale);
            glTexCoord2f((u + b[0]) * sw, (v + b[3]) * th);
            glVertex2i(x0 + b[0] * scale, y0 + b[3] * scale);
        }
        pen = pen + Glyph_Width(font.face, ch) * scale;
    }
}

// The same in white on a dark outline one glyph pixel wide: the glyphs drawn
// dark at the eight neighbouring places first.
static void Emit_Outlined_Text(const Font& font, const std::string& text, int x, int y)
{
    const int s = Text_Scale();
    glColor3f(0.0f, 0.0f, 0.0f);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (dx != 0 || dy != 0) Emit_Text(font, text, x + dx * s, y + dy * s, s);
    glColor3f(1.0f, 1.0f, 1.0f);
    Emit_Text(font, text, x, y, s);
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
    const int fit = (room_height - 2 * Pad()) / Line_Height(font);
    if (fit < static_cast<int>(lines.size())) {
        lines.resize(fit > 0 ? fit : 0);
        if (!lines.empty()) lines.back() = "...";
    }
    if (lines.empty()) return Block{lines, &font, {0, 0, 0, 0}};  // no room at all: nothing shown
    const int width = Block_Width(font, lines) + 2 * Pad();
    return Block{
        lines,
        &font,
        {0, 0, width < room_width ? width : room_width, static_cast<int>(lines.size()) * Line_Height(font) + 2 * Pad()}};
}

// The state at the top left, the help at the top right, or below the state
// when the two do not fit side by side; the selected body's panel at the
// bottom left, below the state; everything inside the window.
static void Layout(Block* info, Block* help, Block* selection = nullptr)
{
    const int MARGIN = Margin();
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
        Window_Help_Lines(lines);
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

// A block of outlined text, nothing behind it.
static void Draw_Block(const Block& block)
{
    if (block.lines.empty()) return;
    const Font& font = *block.font;
    const Overlay_Box& b = block.box;
    const int y_top = window_height - b.top;  // in GL's upward pixels
    glBindTexture(GL_TEXTURE_2D, atlases[font.index].texture);
    glBegin(GL_QUADS);
    for (size_t k = 0; k < block.lines.size(); ++k)
        Emit_Outlined_Text(font, block.lines[k], b.left + Pad(),
                           y_top - Pad() - static_cast<int>(k + 1) * Line_Height(font) + font.descent * Text_Scale());
    glEnd();
}

int Project_Body(int j, const double* state, const double model[16], const double projection[16],
                 const int viewport[4], double& wx, double& wy, double& wz, double& edge)
{
    // The star is drawn at the origin with radius 0.2, the bodies where the state has them.
    if (j > 0 && j == viewer.standing_body) return 0;  // the eye is inside it
    const double p[3] = {j == 0 ? 0.0 : state[3 * j - 2], j == 0 ? 0.0 : state[3 * j - 1], j == 0 ? 0.0 : state[3 * j]};
    const double radius = Drawn_Radius(j, state);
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

// Names. Each body's name just right of its sphere; where that place is
// taken (by a name placed before, or a panel of text), left of it, above or
// below; where all four are taken, the name is left out at this zoom and
// comes back as the camera comes closer and the bodies draw apart. Names
// are placed in order of distance from the star, the star's first, so that
// it is the outer ones of a crowd that give way.
struct Name_Place {
    std::string label;
    int x, y;                    // the baseline's start, in GL's upward pixels
    int left, bottom, right, top;  // its box, outline included
};

static bool Boxes_Meet(const Name_Place& a, int left, int bottom, int right, int top)
{
    return a.left < right && left < a.right && a.bottom < top && bottom < a.top;
}

// `panels`: the boxes of text shown, in window pixels from the top left.
// The bodies projected here, placed by Place_Labels (presentation/labels.h).
static void Place_Names(const double model[16], const double projection[16], const int viewport[4],
                        const std::vector<Overlay_Box>& panels, std::vector<Name_Place>& placed)
{
    placed.clear();
    const System& sys = Shown_System();
    const double* state = Drawn_State();
    if (state == nullptr) return;
    const Font& font = Fonts[1];
    const int s = Text_Scale();
    const int above = (font.height - font.descent) * s, below = font.descent * s;
    std::vector<Label_Body> bodies;
    std::vector<std::string> labels(static_cast<size_t>(sys.Bodies) + 1);
    for (int j = 0; j <= sys.Bodies; ++j) {
        labels[j] = Body_Label(j);
        if (labels[j].empty()) continue;
        double wx, wy, wz, edge;
        if (Project_Body(j, state, model, projection, viewport, wx, wy, wz, edge) != 1) continue;
        const double d = j == 0 ? -1.0
                                : std::sqrt(state[3 * j - 2] * state[3 * j - 2] + state[3 * j - 1] * state[3 * j - 1] +
                                            state[3 * j] * state[3 * j]);
        bodies.push_back({j, d, wx, wy, edge, Text_Width(font, labels[j]), above, below});
    }
    std::vector<Label_Box> boxes;
    for (const Overlay_Box& b : panels)
        if (b.width > 0)
            boxes.push_back({b.left, window_height - b.top - b.height, b.left + b.width, window_height - b.top});
    std::vector<Label_Place> places;
    Place_Labels(bodies, boxes, window_width, window_height, s, places);
    for (const Label_Place& p : places)
        placed.push_back({labels[p.body], p.x, p.y, p.box.left, p.box.bottom, p.box.right, p.box.top});
}

// How many of the names would lie under a panel at `box`.
static int Names_Under(const std::vector<Name_Place>& names, const Overlay_Box& box)
{
    int n = 0;
    for (const Name_Place& name : names)
        if (Boxes_Meet(name, box.left, window_height - box.top - box.height, box.left + box.width,
                       window_height - box.top))
            n = n + 1;
    return n;
}

// The panels as Layout places them and, with the text shown, the names: the
// help moved to the left, under the state, where it would cover names that
// the left leaves free; then the names placed clear of every panel.
static void Layout_With_Names(const double model[16], const double projection[16], const int viewport[4], Block& info,
                              Block& help, Block& selection, std::vector<Name_Place>& names)
{
    Layout(viewer.text_shown ? &info : nullptr, viewer.help_shown ? &help : nullptr,
           Selection_Shown() ? &selection : nullptr);
    names.clear();
    if (!viewer.text_shown) return;
    if (viewer.help_shown) {
        Place_Names(model, projection, viewport, {info.box}, names);
        // Under the state, in the font that fits there (above the selected
        // body's panel when one is shown), all its lines or not at all.
        std::vector<std::string> lines;
        Window_Help_Lines(lines);
        const int top = info.box.top + info.box.height;  // the two panels' pads keep them apart
        const int bottom = Selection_Shown() && !selection.lines.empty() ? selection.box.top - Margin()
                                                                         : window_height - Margin();
        Block moved = Measure(lines, window_width - 2 * Margin(), bottom - top);
        moved.box.left = Margin();
        moved.box.top = top;
        if (moved.lines.size() == lines.size() && moved.lines == lines &&
            Names_Under(names, help.box) > Names_Under(names, moved.box))
            help = moved;
    }
    std::vector<Overlay_Box> panels = {info.box};
    if (viewer.help_shown) panels.push_back(help.box);
    if (Selection_Shown()) panels.push_back(selection.box);
    Place_Names(model, projection, viewport, panels, names);
}

int Name_Boxes(std::vector<Overlay_Box>& boxes, std::vector<std::string>& labels, Overlay_Box& help_box)
{
    boxes.clear();
    labels.clear();
    double model[16], projection[16];
    int viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    Block info, help, selection;
    std::vector<Name_Place> names;
    Layout_With_Names(model, projection, viewport, info, help, selection, names);
    help_box = viewer.help_shown ? help.box : Overlay_Box{0, 0, 0, 0};
    for (const Name_Place& n : names) {
        boxes.push_back({n.left, window_height - n.top, n.right - n.left, n.top - n.bottom});
        labels.push_back(n.label);
    }
    return static_cast<int>(names.size());
}

static void Draw_Names(const std::vector<Name_Place>& names)
{
    const Font& font = Fonts[1];
    glBindTexture(GL_TEXTURE_2D, atlases[font.index].texture);
    glBegin(GL_QUADS);
    for (const Name_Place& name : names) Emit_Outlined_Text(font, name.label, name.x, name.y);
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
    const int s = Text_Scale();
    const int room = window_width / 3 < 300 * s ? window_width / 3 : 300 * s;
    std::string text;
    const double length = Scale_Bar(Shown_System(), per_unit, room, text);
    if (length == 0.0) return;
    const Font& font = Fonts[1];
    const int bar = static_cast<int>(length * per_unit + 0.5);
    const int label = Text_Width(font, text);
    const int width = (bar > label ? bar : label) + 2 * Pad(), height = Line_Height(font) + 10 * s + 2 * Pad();
    const int right = window_width - Margin(), bottom = Margin();
    if (right - width < 0 || bottom + height > window_height) return;
    // The bar and its ends in white on a dark outline, as the text.
    const int x1 = right - Pad(), x0 = x1 - bar, y = bottom + Pad() + 4 * s;
    const int pieces[3][4] = {{x0, y, x1, y + 2 * s}, {x0, y - 4 * s, x0 + s, y + 6 * s}, {x1 - s, y - 4 * s, x1, y + 6 * s}};
    glDisable(GL_TEXTURE_2D);
    glColor3f(0.0f, 0.0f, 0.0f);
    for (const auto& p : pieces) glRecti(p[0] - s, p[1] - s, p[2] + s, p[3] + s);
    glColor3f(1.0f, 1.0f, 1.0f);
    for (const auto& p : pieces) glRecti(p[0], p[1], p[2], p[3]);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, atlases[font.index].texture);
    glBegin(GL_QUADS);
    Emit_Outlined_Text(font, text, x1 - label, y + 8 * s + font.descent * s);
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
    std::vector<Name_Place> names;
    Layout_With_Names(model, projection, viewport, info, help, selection, names);
    if (viewer.text_shown) {
        Draw_Names(names);
        Draw_Scale_Bar(model, projection, viewport);
        Draw_Block(info);
    }
    if (viewer.help_shown) Draw_Block(help);
    if (Selection_Shown()) Draw_Block(selection);
    if (viewer.sizes_enlarged && !viewer.text_shown) {
        // The picture is not to scale: said at the bottom centre (the state
        // text says it while it is shown).
        Block block = Measure({"sizes enlarged"}, window_width - 2 * Margin(), window_height - 2 * Margin());
        block.box.left = (window_width - block.box.width) / 2;
        block.box.top = window_height - Margin() - block.box.height;
        Draw_Block(block);
    }
    if (warning_displays_left > 0) {
        // Over the picture, a quarter of the way down, centred: clear of the
        // state's and the help's corners in a window of ordinary size.
        --warning_displays_left;
        std::vector<std::string> lines;
        Warning_Lines(lines);
        Block block = Measure(lines, window_width - 2 * Margin(), window_height - 2 * Margin());
        block.box.left = (window_width - block.box.width) / 2;
        block.box.top = window_height / 4;
        if (block.box.top + block.box.height > window_height) block.box.top = window_height - block.box.height;
        Draw_Block(block);
    }

    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glDisable(GL_BLEND);
    glColor3f(1.0f, 1.0f, 1.0f);
}
