// The window's drawing in a real GL context (run under Xvfb), compared pixel
// for pixel: the trails drawn as vertex arrays from the history rows give
// the picture of the point-by-point draw; a display in which no new key is
// used is the original frame; the on-screen text stays inside the window.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

namespace {

std::vector<unsigned char> Read_Window()
{
    glFinish();
    std::vector<unsigned char> pixels(1200 * 700 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1200, 700, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

std::vector<unsigned char> Render(bool immediate)
{
    trails_immediate = immediate;
    while (glGetError() != GL_NO_ERROR) {
    }
    Begin_Frame();
    Draw_Bodies();
    glFinish();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "the draw is one GL accepts";
    std::vector<unsigned char> pixels(1200 * 700 * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, 1200, 700, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

int Differing(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

// One window for the whole program, as the viewer has.
class Window_Environment : public ::testing::Environment {
public:
    void SetUp() override
    {
        ASSERT_EQ(chdir(SOURCE_DIR), 0);  // the Work Files and images
        int argc = 1;
        char name[] = "test_window_gl";
        char* argv[] = {name, nullptr};
        glutInit(&argc, argv);
        glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
        glutInitWindowSize(1200, 700);
        glutCreateWindow(name);
        Init_Scene();
        On_Reshape(1200, 700);
    }
};
const auto* const window_environment = ::testing::AddGlobalTestEnvironment(new Window_Environment);

TEST(Trails, ArraysDrawTheSamePictureAsPointByPoint)
{
    System& sys = Shown_System();
    // 99 bodies have rows wider than the stride GL must accept (2048 bytes).
    struct Case { const char* file; int frames; } cases[] = {
        {"Sun.txt", 3000}, {"gliese876.txt", 1500}, {"bench/planets99.txt", 400}, {"Sun.txt", 40},
        {"bench/planets99.txt", 30}};
    for (const Case& c : cases) {
        ASSERT_EQ(Read_Config(sys, c.file, sys.Element_Table).code, 0);
        ASSERT_EQ(Build_States(sys), 1);
        for (int f = 0; f < c.frames; ++f) Advance_Frame(sys);
        viewer.trails_on = false;
        const std::vector<unsigned char> bare = Render(false);
        viewer.trails_on = true;
        const std::vector<unsigned char> arrays = Render(false);
        const std::vector<unsigned char> points = Render(true);
        EXPECT_EQ(Differing(arrays, points), 0) << c.file;
        EXPECT_GT(Differing(points, bare), 50) << c.file << ": the trails are visible";
        // A few more frames: the new rows are drawn too.
        for (int f = 0; f < 7; ++f) Advance_Frame(sys);
        EXPECT_EQ(Differing(Render(false), Render(true)), 0) << c.file << " extended";
    }
}

// With none of the new keys used, a display is the frame the loop always
// drew: held keys, the sky, one Advance_Frame, the bodies and trails. Same
// pixels, same state bits, frame after frame, for a small and a wide system.
TEST(Window, DisplaysWithNoNewKeyAreTheOriginalFrames)
{
    System& sys = Shown_System();
    for (const char* file : {"Sun.txt", "bench/planets99.txt"}) {
        std::vector<std::vector<unsigned char>> frames;
        std::vector<double> last;
        for (int run = 0; run < 2; ++run) {
            ASSERT_EQ(Read_Config(sys, file, sys.Element_Table).code, 0);
            ASSERT_EQ(Build_States(sys), 1);
            camera = Camera();
            for (bool& flag : Key_Flags) flag = false;
            Key_Flags[KEY_Q] = Key_Flags[KEY_W] = true;  // the camera flies meanwhile
            for (int f = 1; f <= 40; ++f) {
                if (run == 0) {
                    Apply_Held_Keys();
                    Begin_Frame();
                    Advance_Frame(sys);
                    Draw_Bodies();
                } else {
                    Compose_Frame();
                }
                if (f % 13 == 1) {
                    const std::vector<unsigned char> pixels = Read_Window();
                    if (run == 0) frames.push_back(pixels);
                    else EXPECT_EQ(Differing(frames[f / 13], pixels), 0) << file << " frame " << f;
                }
            }
            EXPECT_EQ(sys.history_rows, 40);
            if (run == 0) last.assign(sys.Current_State, sys.Current_State + sys.state_length);
            else EXPECT_EQ(std::memcmp(last.data(), sys.Current_State, sizeof(double) * sys.state_length), 0) << file;
        }
    }
    for (bool& flag : Key_Flags) flag = false;
}

// Raised, the frames per display are whole frames, each recorded: the
// trajectory of as many Advance_Frame calls.
TEST(Window, FramesPerDisplayAreWholeFrames)
{
    System& sys = Shown_System();
    std::vector<double> expected;
    for (int run = 0; run < 2; ++run) {
        ASSERT_EQ(Read_Config(sys, "gliese876.txt", sys.Element_Table).code, 0);
        ASSERT_EQ(Build_States(sys), 1);
        if (run == 0) {
            for (int f = 0; f < 24; ++f) Advance_Frame(sys);
            expected.assign(sys.Current_State, sys.Current_State + sys.state_length);
        } else {
            viewer.frames_per_display = 8;
            for (int d = 0; d < 3; ++d) Compose_Frame();
            viewer.frames_per_display = 1;
            EXPECT_EQ(sys.history_rows, 24);
            EXPECT_EQ(std::memcmp(expected.data(), sys.Current_State, sizeof(double) * sys.state_length), 0);
        }
    }
    // Paused, nothing advances but a pending single frame.
    viewer.paused = true;
    Compose_Frame();
    EXPECT_EQ(sys.history_rows, 24);
    viewer.single_frames_pending = 2;
    Compose_Frame();
    Compose_Frame();
    Compose_Frame();
    EXPECT_EQ(sys.history_rows, 26);
    EXPECT_EQ(viewer.single_frames_pending, 0);
    viewer.paused = false;
}

// The text's panels lie inside the window whatever its size; where all
// does not fit, the lines that fit are shown.
TEST(Window, TextStaysInsideTheWindow)
{
    System& sys = Shown_System();
    ASSERT_EQ(Read_Config(sys, "Sun.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    viewer.help_shown = viewer.text_shown = true;
    const int sizes[][2] = {{1200, 700}, {1920, 1080}, {640, 480}, {400, 300}, {300, 200}, {120, 90}, {40, 30}};
    for (const auto& size : sizes) {
        window_width = size[0];
        window_height = size[1];
        Overlay_Box boxes[3];
        ASSERT_EQ(Overlay_Boxes(boxes), 2);
        for (int k = 0; k < 2; ++k) {
            const Overlay_Box& b = boxes[k];
            EXPECT_GE(b.left, 0) << size[0] << "x" << size[1];
            EXPECT_GE(b.top, 0);
            EXPECT_LE(b.left + b.width, size[0]) << size[0] << "x" << size[1];
            EXPECT_LE(b.top + b.height, size[1]) << size[0] << "x" << size[1];
        }
        if (size[0] >= 640) {
            const bool apart = boxes[0].left + boxes[0].width <= boxes[1].left ||
                               boxes[0].top + boxes[0].height <= boxes[1].top;
            EXPECT_TRUE(apart) << size[0] << "x" << size[1] << ": the two panels do not overlap";
        }
    }
    On_Reshape(1200, 700);
    // Drawn, the text changes the picture; off again, it is gone.
    viewer.help_shown = viewer.text_shown = false;
    Begin_Frame();
    Draw_Bodies();
    const std::vector<unsigned char> bare = Read_Window();
    viewer.help_shown = viewer.text_shown = true;
    Prepare_Overlay();
    Begin_Frame();
    Draw_Bodies();
    Draw_Overlay();
    EXPECT_GT(Differing(bare, Read_Window()), 5000);
    viewer.help_shown = viewer.text_shown = false;
    Begin_Frame();
    Draw_Bodies();
    Draw_Overlay();
    EXPECT_EQ(Differing(bare, Read_Window()), 0);
}

// b: frames recorded going forward come back bit for bit going backward;
// before the start the frames are integrated backward (time below 0, the
// bodies retracing their orbits), and forward again the run goes on from
// the latest frame exactly as if b had never been pressed.
TEST(Window, TimeBackward)
{
    System& sys = Shown_System();
    ASSERT_EQ(Read_Config(sys, "gliese876.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    viewer = Viewer_Switches();
    for (int d = 0; d < 20; ++d) Compose_Frame();
    ASSERT_EQ(sys.frames_since_start, 20);
    const std::vector<double> latest(Drawn_State(), Drawn_State() + sys.state_length);
    Toggle_Backward();
    viewer.frames_per_display = 2;
    for (int d = 0; d < 5; ++d) Compose_Frame();
    EXPECT_EQ(Shown_Frame(), 10);
    EXPECT_EQ(std::memcmp(Drawn_State(), History_Row(sys, 10), sizeof(double) * sys.state_length), 0);
    int first, end;
    Trail_Rows(first, end);
    EXPECT_EQ(end, 10) << "the trails go back with the bodies";
    for (int d = 0; d < 8; ++d) Compose_Frame();
    EXPECT_EQ(Shown_Frame(), -6);
    const double frame_time = sys.step_size * sys.steps_per_frame;
    EXPECT_NEAR(Drawn_State()[0], -6 * frame_time, 1e-9);
    // Backward by the symmetric step and forward again: the start, to rounding.
    Toggle_Backward();
    for (int d = 0; d < 2; ++d) Compose_Frame();
    EXPECT_EQ(Shown_Frame(), -2);
    for (int d = 0; d < 1; ++d) Compose_Frame();
    EXPECT_EQ(Shown_Frame(), 0);
    EXPECT_EQ(std::memcmp(Drawn_State(), History_Row(sys, 0), sizeof(double) * sys.state_length), 0) << "the recorded start";
    for (int d = 0; d < 10; ++d) Compose_Frame();
    EXPECT_EQ(Shown_Frame(), 20);
    EXPECT_EQ(std::memcmp(Drawn_State(), latest.data(), sizeof(double) * sys.state_length), 0);
    EXPECT_EQ(sys.frames_since_start, 20) << "nothing new was computed meanwhile";
    for (int d = 0; d < 5; ++d) Compose_Frame();
    EXPECT_EQ(sys.frames_since_start, 30);
    // The same 30 frames without b.
    const std::vector<double> with_b(sys.Current_State, sys.Current_State + sys.state_length);
    ASSERT_EQ(Read_Config(sys, "gliese876.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    for (int f = 0; f < 30; ++f) Advance_Frame(sys);
    EXPECT_EQ(std::memcmp(with_b.data(), sys.Current_State, sizeof(double) * sys.state_length), 0);
    viewer = Viewer_Switches();
}

// A display whose budget ends before its frames are made says how many it
// made; one that makes them all says nothing more.
TEST(Window, FramesMadeAreShown)
{
    System& sys = Shown_System();
    viewer = Viewer_Switches();
    std::vector<std::string> lines;
    auto running = [&lines]() {
        for (const std::string& line : lines)
            if (line.compare(0, 7, "running") == 0) return line;
        return std::string("no running line");
    };
    ASSERT_EQ(Read_Config(sys, "Sun.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    Compose_Frame();
    Info_Lines(lines);
    EXPECT_EQ(running(), "running, 1 frame per display");
    ASSERT_EQ(Read_Config(sys, "tests/fixtures/huge_steps.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    Compose_Frame();
    Info_Lines(lines);
    EXPECT_EQ(running(), "running, 1 frame per display (0 made)");
    viewer = Viewer_Switches();
}

// The osculating orbits drawn and hidden again: the picture before, pixel
// for pixel.
TEST(Window, OrbitsOnAndOff)
{
    System& sys = Shown_System();
    viewer = Viewer_Switches();
    ASSERT_EQ(Read_Config(sys, "Sun.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    for (int f = 0; f < 50; ++f) Advance_Frame(sys);
    Begin_Frame();
    Draw_Bodies();
    const std::vector<unsigned char> bare = Read_Window();
    viewer.orbits_shown = true;
    while (glGetError() != GL_NO_ERROR) {
    }
    Begin_Frame();
    Draw_Bodies();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_GT(Differing(bare, Read_Window()), 2000);
    viewer.orbits_shown = false;
    Begin_Frame();
    Draw_Bodies();
    EXPECT_EQ(Differing(bare, Read_Window()), 0);
}

}  // namespace

namespace {

bool Overlap(const Overlay_Box& a, const Overlay_Box& b)
{
    return a.left < b.left + b.width && b.left < a.left + a.width && a.top < b.top + b.height &&
           b.top < a.top + a.height;
}

// The names as the text places them from the camera where it is now.
int Names_Placed(std::vector<Overlay_Box>& boxes, std::vector<std::string>& labels, Overlay_Box& help)
{
    Begin_Frame();
    Draw_Bodies();
    return Name_Boxes(boxes, labels, help);
}

}  // namespace

// From above the inner planets of the Solar System lie within a few pixels
// of the Sun: their names are placed apart or left out, the Sun's first and
// the nearest to it before the farther; coming closer, all come back. The
// help goes where it covers no name it can avoid.
TEST(Names, PlacedApartAndBackAsTheCameraComesCloser)
{
    System& sys = Shown_System();
    ASSERT_EQ(Read_Config(sys, "Sun.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    Advance_Frame(sys);
    viewer = Viewer_Switches();
    viewer.text_shown = true;
    Prepare_Overlay();
    camera = Camera();
    Frame_System(FRAME_ABOVE);
    std::vector<Overlay_Box> boxes;
    std::vector<std::string> labels;
    Overlay_Box help;
    const int far = Names_Placed(boxes, labels, help);
    ASSERT_GE(far, 3);
    EXPECT_LT(far, 9) << "from this far the inner names cannot all stand apart";
    EXPECT_EQ(labels[0], "Sun");
    EXPECT_EQ(labels[1], "Mercury") << "the nearest to the star comes next";
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b)
            EXPECT_FALSE(Overlap(boxes[a], boxes[b])) << labels[a] << " and " << labels[b];
    // Ten times nearer (the inner planets in view): every name there, apart.
    const float distance = camera.position.z;
    camera.position.z = distance / 10.0f;
    Names_Placed(boxes, labels, help);
    for (const char* name : {"Sun", "Mercury", "Venus", "Earth", "Mars"})
        EXPECT_NE(std::find(labels.begin(), labels.end(), name), labels.end()) << name << " near";
    for (size_t a = 0; a < boxes.size(); ++a)
        for (size_t b = a + 1; b < boxes.size(); ++b)
            EXPECT_FALSE(Overlap(boxes[a], boxes[b])) << labels[a] << " and " << labels[b] << " near";
    // With the help: no name under it. At its corner it would cover Mars
    // and Jupiter: it moves under the state, in a smaller font, and every
    // name near the star is shown.
    viewer.help_shown = true;
    const int with_help = Names_Placed(boxes, labels, help);
    ASSERT_GT(help.width, 0);
    for (size_t a = 0; a < boxes.size(); ++a) EXPECT_FALSE(Overlap(boxes[a], help)) << labels[a] << " under the help";
    EXPECT_GE(with_help, 5) << help.left << "," << help.top << " " << help.width << "x" << help.height << ": "
                            << ::testing::PrintToString(labels);
    EXPECT_LT(help.left, 600) << "the help moved to the left, where no name is";
    viewer = Viewer_Switches();
    camera = Camera();
}

// z: from far away the bodies are discs of about five pixels in radius, near
// they keep their radii; m: each trail in its body's colour, not white.
TEST(Window, SizesAndTrailColours)
{
    System& sys = Shown_System();
    ASSERT_EQ(Read_Config(sys, "Sun.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    for (int f = 0; f < 300; ++f) Advance_Frame(sys);
    viewer = Viewer_Switches();
    camera = Camera();
    Frame_System(FRAME_ABOVE);
    const double* state = Drawn_State();
    EXPECT_EQ(Drawn_Radius(3, state), sys.Radius_Table[3]) << "without z";
    viewer.sizes_enlarged = true;
    const double d = std::sqrt(std::pow(state[7] - camera.position.x, 2) + std::pow(state[8] - camera.position.y, 2) +
                               std::pow(state[9] - camera.position.z, 2));
    EXPECT_NEAR(Drawn_Radius(5, state),
                Sizes_Angle * std::sqrt(std::pow(state[13] - camera.position.x, 2) +
                                        std::pow(state[14] - camera.position.y, 2) +
                                        std::pow(state[15] - camera.position.z, 2)),
                1e-9)
        << "far: Jupiter enlarged";
    EXPECT_GT(Sizes_Angle * d, 0.5) << "the Earth would be larger than its distance from the Sun";
    EXPECT_NEAR(Drawn_Radius(3, state), 0.5 * std::sqrt(state[7] * state[7] + state[8] * state[8] + state[9] * state[9]),
                1e-9)
        << "it is half as large";
    EXPECT_EQ(Drawn_Radius(0, state), 0.2) << "the star keeps its radius";
    viewer.sizes_enlarged = false;
    const std::vector<unsigned char> plain = Render(false);
    viewer.sizes_enlarged = true;
    const std::vector<unsigned char> enlarged = Render(false);
    EXPECT_GT(Differing(plain, enlarged), 300) << "the planets are larger";
    viewer.sizes_enlarged = false;
    // Near the Earth its own radius is the larger.
    Set_Vector(camera.position, static_cast<float>(state[7]), static_cast<float>(state[8]),
               static_cast<float>(state[9] + 0.1));
    viewer.sizes_enlarged = true;
    EXPECT_EQ(Drawn_Radius(3, state), sys.Radius_Table[3]);
    viewer.sizes_enlarged = false;

    // The trails, from the start view (the inner planets' trails in it):
    // white and grey before, coloured with m, white again after.
    camera = Camera();
    auto tinted = [](const std::vector<unsigned char>& p) {
        int n = 0;
        for (size_t i = 0; i + 2 < p.size(); i += 3) {
            const int hi = std::max({p[i], p[i + 1], p[i + 2]}), lo = std::min({p[i], p[i + 1], p[i + 2]});
            n += hi > 120 && hi - lo > 80;
        }
        return n;
    };
    viewer.trails_on = false;
    const std::vector<unsigned char> bare = Render(false);
    viewer.trails_on = true;
    const std::vector<unsigned char> white = Render(false);
    viewer.trails_coloured = true;
    const std::vector<unsigned char> coloured = Render(false);
    EXPECT_GT(tinted(coloured) - tinted(bare), 3 * (tinted(white) - tinted(bare)) + 100)
        << "coloured points: " << tinted(coloured) << ", white: " << tinted(white) << ", none: " << tinted(bare);
    viewer.trails_coloured = false;
    EXPECT_EQ(Differing(Render(false), white), 0) << "m off: the trails as they were";
    viewer = Viewer_Switches();
    camera = Camera();
}

// Standing on the Earth, the trails are drawn as seen from it: a point of
// Mars's trail lies in the direction Mars had from the Earth at that frame,
// not where Mars was in space.
TEST(Window, TrailsSeenFromTheBodyStoodOn)
{
    System& sys = Shown_System();
    ASSERT_EQ(Read_Config(sys, "Sun.txt", sys.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sys), 1);
    viewer = Viewer_Switches();
    camera = Camera();
    for (int k = 0; k < 3; ++k) On_Key_Down('y', 0, 0);
    viewer.looked_at_body = -1;  // a free look, along a direction set here
    for (int f = 0; f < 100; ++f) Advance_Frame(sys);
    Stand_On_Body();
    // Look where Mars was seen from the Earth at frame 50 (30 degrees from
    // the Sun, whose drawn disc is 11 degrees in radius from the Earth).
    const double* then = History_Row(sys, 50);
    const Vec3 target = {static_cast<float>(then[10] - then[7] + Drawn_State()[7]),
                         static_cast<float>(then[11] - then[8] + Drawn_State()[8]),
                         static_cast<float>(then[12] - then[9] + Drawn_State()[9])};
    camera.Look_At(target);
    viewer.trails_on = false;
    const std::vector<unsigned char> bare = Render(false);
    viewer.trails_on = true;
    const std::vector<unsigned char> seen = Render(false);
    // Each of these frames' points is drawn in the direction Mars had from
    // the Earth then: a pixel of the trail within one of where it projects.
    // (Drawn where Mars was in space, the early ones would lie degrees off.)
    double model[16], projection[16];
    int viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    const double* now = Drawn_State();
    for (int r : {1, 10, 30, 50}) {
        const double* row = History_Row(sys, r);
        double wx, wy, wz;
        ASSERT_EQ(gluProject(static_cast<float>(row[10] - row[7] + now[7]), static_cast<float>(row[11] - row[8] + now[8]),
                             static_cast<float>(row[12] - row[9] + now[9]), model, projection, viewport, &wx, &wy, &wz),
                  GL_TRUE);
        int drawn = 0;
        for (int y = static_cast<int>(wy) - 1; y <= static_cast<int>(wy) + 1; ++y)
            for (int x = static_cast<int>(wx) - 1; x <= static_cast<int>(wx) + 1; ++x) {
                if (x < 0 || x >= 1200 || y < 0 || y >= 700) continue;
                const size_t i = (static_cast<size_t>(y) * 1200 + x) * 3;
                drawn += seen[i] != bare[i] || seen[i + 1] != bare[i + 1] || seen[i + 2] != bare[i + 2];
            }
        EXPECT_GT(drawn, 0) << "Mars's trail passes where Mars was seen at frame " << r << " (" << wx << ", " << wy
                            << "); " << Differing(seen, bare) << " pixels differ";
    }
    EXPECT_EQ(camera.position.x, static_cast<float>(Drawn_State()[7]));
    viewer = Viewer_Switches();
    camera = Camera();
}
