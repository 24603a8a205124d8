// The camera and the controls, without a window: single-precision camera
// motions, held-key flags and their per-frame order, and the menu's reload.
#include <gtest/gtest.h>

#include <GL/freeglut.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "orbits/orbits.h"
#include "process.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

namespace {

bool Same(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void Expect_Near(const Vec3& a, const Vec3& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

Vec3 Combine(const Vec3& a, float p, const Vec3& b, float q)
{
    return {a.x * p + b.x * q, a.y * p + b.y * q, a.z * p + b.z * q};
}

TEST(Camera, Defaults)
{
    const Camera c;
    EXPECT_EQ(c.right.z, 0.0f);
    EXPECT_EQ(c.step, 0.005f);
    EXPECT_EQ(c.turn, 0.01f);
    auto dot = [](const Vec3& a, const Vec3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; };
    for (const Vec3* v : {&c.forward, &c.right, &c.up}) EXPECT_NEAR(dot(*v, *v), 1.0, 2.4e-6);
    EXPECT_NEAR(dot(c.forward, c.right), 0.0, 1.2e-6);
    EXPECT_NEAR(dot(c.forward, c.up), 0.0, 1.2e-6);
    EXPECT_NEAR(dot(c.right, c.up), 0.0, 1.2e-6);
    Expect_Near(Cross(c.forward, c.up), c.right, 2e-6f, "right = forward x up");
    Expect_Near(Cross(c.right, c.forward), c.up, 2e-6f, "up = right x forward");
}

TEST(Camera, MovesAndTheirOpposites)
{
    struct Case {
        const char* name;
        void (Camera::*go)();
        void (Camera::*back)();
        Vec3 Camera::*direction;
        float sign;
    } cases[] = {
        {"forward", &Camera::Move_Forward, &Camera::Move_Backward, &Camera::forward, 1},
        {"backward", &Camera::Move_Backward, &Camera::Move_Forward, &Camera::forward, -1},
        {"left", &Camera::Strafe_Left, &Camera::Strafe_Right, &Camera::right, -1},
        {"right", &Camera::Strafe_Right, &Camera::Strafe_Left, &Camera::right, 1},
    };
    for (const Case& k : cases) {
        Camera c;
        const Vec3 start = c.position;
        (c.*k.go)();
        Expect_Near(c.position, Combine(start, 1, c.*k.direction, k.sign * 0.005f), 1e-7f, k.name);
        (c.*k.back)();
        Expect_Near(c.position, start, 2e-7f, k.name);
        EXPECT_TRUE(Same(c.forward, Camera().forward));
    }
}

TEST(Camera, RotationsTurnTheRightWayAndUndo)
{
    const float a = 0.01f, cs = std::cos(a), sn = std::sin(a);
    struct Case {
        const char* name;
        void (Camera::*turn)();
        void (Camera::*undo)();
        Vec3 Camera::*axis;
        Vec3 Camera::*moved;  // this vector moves toward `toward`
        Vec3 Camera::*toward;
        float sign;
    } cases[] = {
        {"yaw left", &Camera::Yaw_Left, &Camera::Yaw_Right, &Camera::up, &Camera::forward, &Camera::right, -1},
        {"yaw right", &Camera::Yaw_Right, &Camera::Yaw_Left, &Camera::up, &Camera::forward, &Camera::right, 1},
        {"pitch up", &Camera::Pitch_Up, &Camera::Pitch_Down, &Camera::right, &Camera::forward, &Camera::up, 1},
        {"pitch down", &Camera::Pitch_Down, &Camera::Pitch_Up, &Camera::right, &Camera::forward, &Camera::up, -1},
        {"roll left", &Camera::Roll_Left, &Camera::Roll_Right, &Camera::forward, &Camera::up, &Camera::right, -1},
        {"roll right", &Camera::Roll_Right, &Camera::Roll_Left, &Camera::forward, &Camera::up, &Camera::right, 1},
    };
    for (const Case& k : cases) {
        Camera c;
        const Camera start;
        (c.*k.turn)();
        EXPECT_TRUE(Same(c.*k.axis, start.*k.axis)) << k.name << ": the axis is unchanged bit for bit";
        Expect_Near(c.*k.moved, Combine(start.*k.moved, cs, start.*k.toward, k.sign * sn), 2e-7f, k.name);
        (c.*k.undo)();
        Expect_Near(c.forward, start.forward, 3e-7f, k.name);
        Expect_Near(c.right, start.right, 3e-7f, k.name);
        Expect_Near(c.up, start.up, 3e-7f, k.name);
    }
    Camera c;
    c.Yaw_Left();
    EXPECT_LT(c.right.z, 0.0f);
    Expect_Near(c.right, Combine(Camera().right, cs, Camera().forward, sn), 2e-7f,
                "yaw left turns right toward forward");
}

TEST(Camera, StepLimits)
{
    Camera c;
    for (int i = 0; i < 8; ++i) c.Double_Step();
    EXPECT_EQ(c.step, 1.28f);
    c.Double_Step();
    EXPECT_EQ(c.step, 1.28f);
    c.step = 0.64f;
    c.Double_Step();
    EXPECT_EQ(c.step, 1.28f);

    c.step = 0.005f;
    for (int i = 0; i < 13; ++i) c.Halve_Step();
    EXPECT_EQ(c.step, 0.005f / 8192);
    c.Halve_Step();
    EXPECT_EQ(c.step, 0.005f / 8192);
}

TEST(Camera, LookAt)
{
    Camera c;
    const Vec3 origin = {0, 0, 0};
    c.Look_At(origin);
    const Camera start;
    EXPECT_TRUE(Same(c.position, start.position));
    const float d = std::sqrt(start.position.x * start.position.x + start.position.y * start.position.y +
                              start.position.z * start.position.z);
    Expect_Near(c.forward, Combine(start.position, -1 / d, origin, 0), 1e-6f, "forward aims at the origin");
    EXPECT_EQ(c.right.z, 0.0f);
    EXPECT_NEAR(std::hypot(c.right.x, c.right.y), 1.0f, 1e-6f);
    Expect_Near(c.up, Cross(c.right, c.forward), 1e-6f, "up = right x forward");
    EXPECT_GT(c.up.z, 0.0f);

    // Where no level frame exists the frame stays as it was.
    for (const Vec3 point :
         {c.position, Vec3{c.position.x, c.position.y, 5.0f}, Vec3{c.position.x, c.position.y, -5.0f}}) {
        Camera k;
        k.Look_At(point);
        EXPECT_TRUE(Same(k.forward, start.forward) && Same(k.right, start.right) && Same(k.up, start.up));
    }
}

class Controls : public ::testing::Test {
protected:
    void SetUp() override
    {
        camera = Camera();
        for (bool& f : Key_Flags) f = false;
        viewer.trails_on = true;
    }
};

TEST_F(Controls, HeldKeyFlags)
{
    const char keys[] = "wsadqekijl";
    const Key_Flag flags[] = {KEY_W, KEY_S, KEY_A, KEY_D, KEY_Q, KEY_E, KEY_K, KEY_I, KEY_J, KEY_L};
    for (int n = 0; n < 10; ++n) {
        On_Key_Down(keys[n], 0, 0);
        EXPECT_TRUE(Key_Flags[flags[n]]) << keys[n];
        On_Key_Down(keys[n], 0, 0);  // auto-repeat changes nothing
        EXPECT_TRUE(Key_Flags[flags[n]]) << keys[n];
        On_Key_Up(static_cast<unsigned char>(keys[n] - 'a' + 'A'), 0, 0);  // upper case clears nothing
        EXPECT_TRUE(Key_Flags[flags[n]]) << keys[n];
        On_Key_Up(keys[n], 0, 0);
        EXPECT_FALSE(Key_Flags[flags[n]]) << keys[n];
        On_Key_Down(static_cast<unsigned char>(keys[n] - 'a' + 'A'), 0, 0);
        EXPECT_FALSE(Key_Flags[flags[n]]) << keys[n] << " in upper case";
    }
    for (unsigned char other : {'x', 'O', '<', '>', ' ', '1'}) On_Key_Down(other, 0, 0);
    for (bool f : Key_Flags) EXPECT_FALSE(f);
    EXPECT_TRUE(viewer.trails_on);
    EXPECT_EQ(camera.step, 0.005f);
}

TEST_F(Controls, InstantKeysActOnEveryKeyDown)
{
    On_Key_Down(',', 0, 0);
    EXPECT_EQ(camera.step, 0.0025f);
    On_Key_Down(',', 0, 0);
    EXPECT_EQ(camera.step, 0.00125f);
    On_Key_Up(',', 0, 0);
    for (int i = 0; i < 3; ++i) On_Key_Down('.', 0, 0);
    EXPECT_EQ(camera.step, 0.01f);
    On_Key_Down('o', 0, 0);
    EXPECT_FALSE(viewer.trails_on);
    On_Key_Up('o', 0, 0);
    EXPECT_FALSE(viewer.trails_on);
    On_Key_Down('o', 0, 0);
    EXPECT_TRUE(viewer.trails_on);
}

TEST_F(Controls, HeldKeysApplyOncePerFrameRollsBeforePitches)
{
    On_Key_Down('j', 0, 0);
    On_Key_Down('k', 0, 0);
    On_Key_Down('w', 0, 0);
    Apply_Held_Keys();
    Camera expected;
    expected.Move_Forward();
    expected.Roll_Left();
    expected.Pitch_Up();
    EXPECT_TRUE(Same(camera.forward, expected.forward) && Same(camera.up, expected.up) &&
                Same(camera.right, expected.right) && Same(camera.position, expected.position));
    Camera other;
    other.Move_Forward();
    other.Pitch_Up();
    other.Roll_Left();
    EXPECT_FALSE(Same(camera.forward, other.forward) && Same(camera.up, other.up));

    // w and s together, and q and e together, cancel up to rounding.
    camera = Camera();
    for (bool& f : Key_Flags) f = false;
    for (char k : {'w', 's', 'q', 'e'}) On_Key_Down(k, 0, 0);
    for (int frame = 0; frame < 10; ++frame) Apply_Held_Keys();
    Expect_Near(camera.position, Camera().position, 1e-6f, "w with s");
    Expect_Near(camera.forward, Camera().forward, 1e-6f, "q with e");
}

TEST_F(Controls, MenuReload)
{
    const char* names[] = {"HD106315", "kepler-9", "gliese876", "Sun", "unstable", "user_program"};
    for (int v = 1; v <= 6; ++v) EXPECT_STREQ(Menu_Work_File(v), names[v - 1]);
    EXPECT_EQ(Menu_Work_File(0), nullptr);
    EXPECT_EQ(Menu_Work_File(7), nullptr);

    char name[] = "/tmp/orrery_menu_XXXXXX";
    const std::string dir = mkdtemp(name);
    Spit(dir + "/Sun.txt", "n = 1\nh = 0.01\nk = 3\nm0 = 1\nbodies =\n1e-3 1.0 0.1 5 30 40 50 0.05\np = 1\ne = 1\n");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Set_Installed_Data_Folders({});  // only this folder's Work Files

    camera.Yaw_Left();
    On_Key_Down('w', 0, 0);
    // A load that succeeds shows a new system: nothing of the one before
    // (its tables, its rows) stays, and its recording is another one.
    const System* before = &Shown_System();
    const long long recording = before->history_generation;
    Reload_Scenario(4);
    EXPECT_NE(&Shown_System(), before);
    EXPECT_GT(Shown_System().history_generation, recording);
    EXPECT_EQ(Shown_System().Bodies, 1);
    EXPECT_EQ(Shown_System().history_rows, 0);
    EXPECT_EQ(camera.right.z, 0.0f);  // aimed at the origin, level
    EXPECT_TRUE(Key_Flags[KEY_W]);    // held keys survive a reload
    const double start[7] = {Shown_System().Current_State[0], Shown_System().Current_State[1],
                             Shown_System().Current_State[2], Shown_System().Current_State[3],
                             Shown_System().Current_State[4], Shown_System().Current_State[5],
                             Shown_System().Current_State[6]};
    for (int f = 0; f < 5; ++f) Advance_Frame(Shown_System());
    EXPECT_EQ(Shown_System().history_rows, 5);

    // An unknown value restarts the running scenario.
    Reload_Scenario(42);
    EXPECT_EQ(Shown_System().history_rows, 0);
    EXPECT_EQ(Shown_System().Bodies, 1);
    EXPECT_EQ(std::memcmp(Shown_System().Current_State, start, sizeof start), 0);
    for (int f = 0; f < 5; ++f) Advance_Frame(Shown_System());

    // A Work File that is missing (HD106315.txt) or fails part-way (a
    // gliese876.txt broken at its second body) changes nothing: the running
    // system goes on with its step, tables, states, history and view.
    Spit(dir + "/gliese876.txt", "n = 2\nh = 0.5\nk = 9\nm0 = 2\nbodies =\n1e-3 1.5 0 0 0 0 0 0.05\n1e-3\n");
    camera.Yaw_Left();
    for (int value : {1, 3}) {
        const Camera view = camera;
        const System* running = &Shown_System();
        const double* current = Shown_System().Current_State;
        const double* mass = Shown_System().Mass;
        const std::vector<double> state(Shown_System().Current_State,
                                        Shown_System().Current_State + Shown_System().state_length);
        const std::vector<double> rows(
            History_Row(Shown_System(), 0),
            History_Row(Shown_System(), 0) + Shown_System().history_rows * Shown_System().state_length);
        const double radius = Shown_System().Radius_Table[1];
        const Orbit_Elements elements = Shown_System().Element_Table[1];
        EXPECT_EQ(Reload_Scenario(value), value == 1 ? -100 : -11);
        EXPECT_EQ(&Shown_System(), running) << "the running system stays shown";
        EXPECT_EQ(Shown_System().Bodies, 1);
        EXPECT_EQ(Shown_System().Mass, mass);
        EXPECT_EQ(Shown_System().step_size, 0.01);
        EXPECT_EQ(Shown_System().steps_per_frame, 3);
        EXPECT_EQ(Shown_System().Radius_Table[1], radius);
        EXPECT_EQ(std::memcmp(&Shown_System().Element_Table[1], &elements, sizeof elements), 0);
        EXPECT_EQ(Shown_System().Current_State, current) << "the states are not rebuilt";
        EXPECT_EQ(std::memcmp(Shown_System().Current_State, state.data(), sizeof(double) * state.size()), 0);
        EXPECT_EQ(Shown_System().history_rows, 5);
        EXPECT_EQ(std::memcmp(History_Row(Shown_System(), 0), rows.data(), sizeof(double) * rows.size()), 0);
        EXPECT_TRUE(Same(camera.forward, view.forward) && Same(camera.position, view.position));
        Advance_Frame(Shown_System());
        EXPECT_EQ(Shown_System().history_rows, 6) << "and it goes on";
        Reload_Scenario(4);
        for (int f = 0; f < 5; ++f) Advance_Frame(Shown_System());
    }
    ASSERT_EQ(chdir(previous), 0);
    Run_Process("rm -rf '" + dir + "'");
}

// t shows the date of the drawn state, to the minute in UTC, under the time,
// when the system has an epoch and a time unit; otherwise no date.
TEST(Overlay, TheDateUnderTheTime)
{
    double jd = 0;
    ASSERT_EQ(Parse_Date("2026-12-17T21:04", &jd), DATE_OK);
    ASSERT_EQ(Load_Solar_System(Shown_System(), jd, stdout), 0);
    ASSERT_EQ(Build_States(Shown_System()), 1);
    std::vector<std::string> lines;
    Info_Lines(lines);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[2], "t = 0 days (0 time units)");
    EXPECT_EQ(lines[3], "2026-12-17 21:04 UTC");
    // 26 frames of 0.004 time units are 6.0458 days: 2026-12-23 22:09:54 UTC.
    for (int f = 0; f < 26; ++f) Advance_Frame(Shown_System());
    Info_Lines(lines);
    EXPECT_EQ(lines[3], "2026-12-23 22:09 UTC");

    const double masses[2] = {1.0, 1e-3}, elements[2][6] = {{0}, {1.0, 0.1, 0, 0, 0, 0}}, radii[2] = {0, 0.05};
    System_Description plain{1, 0.01, 1, masses, elements, radii, nullptr, 58.1324409, "plain"};
    ASSERT_EQ(Load_System(Shown_System(), plain), 0);
    ASSERT_EQ(Build_States(Shown_System()), 1);
    Info_Lines(lines);
    for (const std::string& line : lines) EXPECT_EQ(line.find("UTC"), std::string::npos) << line;
}

// `t` names the frame and the epoch of the elements when the Work File does,
// and shows nothing more for a file without them.
TEST(Overlay, FrameAndEpochLine)
{
    char name[] = "/tmp/orrery_overlay_XXXXXX";
    const std::string dir = mkdtemp(name);
    const std::string body = "n = 1\nh = 0.01\nk = 3\nm0 = 1\nbodies =\n1e-3 1.0 0.1 5 30 40 50 0.05\np = 1\ne = 1\n";
    struct Case {
        const char* extra;
        const char* line;
    } cases[] = {
        {"", nullptr},
        {"Coordinates =\njacobi\nEpoch =\n2450602.093\n", "elements jacobi, epoch JD 2450602.09300 (TDB)"},
        {"Coordinates =\nheliocentric\n", "elements heliocentric"},
        {"Epoch =\n2451545\n", "elements barycentric, epoch JD 2451545.00000 (TDB)"},
    };
    for (const Case& c : cases) {
        Spit(dir + "/framed.txt", body + c.extra);
        ASSERT_EQ(Read_Config(Shown_System(), (dir + "/framed.txt").c_str(), Shown_System().Element_Table).code, 0);
        std::vector<std::string> lines;
        Info_Lines(lines);
        int found = 0;
        for (const std::string& line : lines)
            if (line.compare(0, 9, "elements ") == 0) {
                ++found;
                EXPECT_EQ(line, c.line != nullptr ? c.line : "") << c.extra;
            }
        EXPECT_EQ(found, c.line != nullptr ? 1 : 0) << c.extra;
    }
    Run_Process("rm -rf '" + dir + "'");
}

// The last lines of `t`: the integrator and the largest energy error of the
// run, and past 1e-6 with the fixed steps that they are too coarse (the
// fixed steps of 0.02 through the unstable planets' encounters), not with
// the adaptive steps, which the Integrator item chooses.
TEST(Overlay, TheIntegratorAndTheEnergyError)
{
    char name[] = "/tmp/orrery_integrator_XXXXXX";
    const std::string dir = mkdtemp(name);
    const std::string body =
        "n =\n4\nh =\n0.02\nk =\n1\nm0 =\n1.0\nbodies =\n"
        "2.0e-3 1.0 0.02 0.0 0.0 0.0 0.0 0.06\n2.0e-3 1.2 0.02 0.5 90.0 60.0 30.0 0.06\n"
        "2.0e-3 1.44 0.02 1.0 180.0 120.0 60.0 0.06\n2.0e-3 1.73 0.02 1.5 270.0 180.0 90.0 0.06\np =\n1\ne =\n1\n";
    for (const bool adaptive : {false, true}) {
        Spit(dir + "/packed.txt", body + (adaptive ? "Integrator =\nadaptive\n" : ""));
        ASSERT_EQ(Read_Config(Shown_System(), (dir + "/packed.txt").c_str(), Shown_System().Element_Table).code, 0);
        ASSERT_EQ(Build_States(Shown_System()), 1);
        std::vector<std::string> lines;
        Info_Lines(lines);
        EXPECT_EQ(lines.back(), adaptive ? "integrator adaptive" : "integrator yoshida6");
        for (int f = 0; f < 3000; ++f) ASSERT_EQ(Advance_Frames_Within_Budget(1), 1);
        Info_Lines(lines);
        const std::string prefix = adaptive ? "integrator adaptive, largest |dE/E0| " : "integrator yoshida6, largest |dE/E0| ";
        const std::string& line = adaptive ? lines.back() : lines[lines.size() - 2];
        ASSERT_EQ(line.compare(0, prefix.size(), prefix), 0) << line;
        const double error = std::strtod(line.c_str() + prefix.size(), nullptr);
        if (adaptive) {
            EXPECT_LT(error, 1e-12) << line;
        } else {
            EXPECT_GT(error, 1e-6) << line;
            EXPECT_EQ(lines.back(), "steps too coarse for a close encounter: --integrator adaptive");
        }
    }
    Run_Process("rm -rf '" + dir + "'");
}

// g, b and the click: the keys set their switches, a press and release
// without motion is a click to resolve, a drag is none.
TEST_F(Controls, OrbitKeysAndClicks)
{
    viewer = Viewer_Switches();
    On_Key_Down('g', 0, 0);
    EXPECT_TRUE(viewer.orbits_shown);
    On_Key_Down('g', 0, 0);
    EXPECT_FALSE(viewer.orbits_shown);
    On_Key_Down('G', 0, 0);
    EXPECT_FALSE(viewer.orbits_shown) << "lower case only";
    On_Mouse_Button(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200);
    On_Mouse_Button(GLUT_LEFT_BUTTON, GLUT_UP, 300, 200);
    EXPECT_TRUE(viewer.click_pending);
    EXPECT_EQ(viewer.click_x, 300);
    EXPECT_EQ(viewer.click_y, 200);
    viewer.click_pending = false;
    On_Mouse_Button(GLUT_LEFT_BUTTON, GLUT_DOWN, 300, 200);
    On_Mouse_Drag(305, 200);
    On_Mouse_Drag(300, 200);
    On_Mouse_Button(GLUT_LEFT_BUTTON, GLUT_UP, 300, 200);
    EXPECT_FALSE(viewer.click_pending) << "a drag, even back to where it began, is no click";
    viewer = Viewer_Switches();
}

// The osculating conic drawn for a body: every point of it lies on the
// ellipse with the body's own a and e (from its relative state in the
// file's frame) about its primary, pericentre and apocentre included, and
// the body itself lies on it. In each of the three frames.
TEST(Orbits, ConicPointsHaveTheBodysElements)
{
    ASSERT_EQ(Read_Config(Shown_System(), SOURCE_DIR "/gliese876.txt", Shown_System().Element_Table).code, 0);
    ASSERT_EQ(Build_States(Shown_System()), 1);
    for (int f = 0; f < 200; ++f) Advance_Frame(Shown_System());
    const int32_t saved = Shown_System().element_frame;
    double points[128][3];
    for (int32_t frame : {FRAME_BARYCENTRIC, FRAME_HELIOCENTRIC, FRAME_JACOBI}) {
        Shown_System().element_frame = frame;
        static double relative[MAX_TABLE_ENTRIES][6];
        double pair_mu[MAX_TABLE_ENTRIES];
        Frame_Relative_States(Shown_System(), Shown_System().Current_State, frame, relative, pair_mu);
        for (int j = 1; j <= Shown_System().Bodies; ++j) {
            Orbit_Elements el{};
            ASSERT_EQ(State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], el), 0);
            const double a = el.Sema, e = el.Ecce;
            bool closed = false;
            ASSERT_EQ(Osculating_Orbit(Shown_System(), Shown_System().Current_State, j, 128, points, closed), 128);
            EXPECT_TRUE(closed);
            double focus[3], centre[3] = {0, 0, 0};
            for (int c = 0; c < 3; ++c) focus[c] = Shown_System().Current_State[Position_Index(j, c)] - relative[j][c];
            for (const auto& p : points)
                for (int c = 0; c < 3; ++c) centre[c] += p[c] / 128;
            double other[3];
            for (int c = 0; c < 3; ++c) other[c] = 2 * centre[c] - focus[c];
            auto distance = [](const double* p, const double* q) {
                return std::sqrt((p[0] - q[0]) * (p[0] - q[0]) + (p[1] - q[1]) * (p[1] - q[1]) +
                                 (p[2] - q[2]) * (p[2] - q[2]));
            };
            // The centre lies a e from the focus; the two foci's distances sum to 2a.
            EXPECT_NEAR(distance(centre, focus), a * e, 1e-9 * a) << Frame_Word(frame) << " body " << j;
            for (const auto& p : points)
                EXPECT_NEAR(distance(p, focus) + distance(p, other), 2 * a, 1e-9 * a) << Frame_Word(frame) << j;
            EXPECT_NEAR(distance(points[0], focus), a * (1 - e), 1e-9 * a) << "pericentre";
            EXPECT_NEAR(distance(points[64], focus), a * (1 + e), 1e-9 * a) << "apocentre";
            const double* body = Shown_System().Current_State + Position_Index(j, 0);
            EXPECT_NEAR(distance(body, focus) + distance(body, other), 2 * a, 1e-9 * a) << "the body is on it";
        }
    }
    Shown_System().element_frame = saved;
}

// An orbit that is not an ellipse is drawn open, each point at the
// distance p / (1 + e cos nu) from the focus and within the reach.
TEST(Orbits, OpenConics)
{
    const double focus[3] = {0.5, -0.25, 0.125};
    for (double speed : {std::sqrt(2.0), 2.0, 5.0}) {  // parabola (to rounding), hyperbolas
        const double x[3] = {1.0, 0.0, 0.0}, v[3] = {0.0, speed * 0.8, speed * 0.6};
        double points[64][3];
        const int n = Conic_Points(focus, x, v, 1.0, 64, points);
        ASSERT_GT(n, 60) << speed;
        const double h2 = speed * speed, p = h2;  // |x x v|^2 / mu with x perpendicular to v
        const double e = std::fabs(h2 - 1.0);     // e = |v x h / mu - x / r| along x here
        for (int k = 0; k < n; ++k) {
            double q[3], r = 0;
            for (int c = 0; c < 3; ++c) q[c] = points[k][c] - focus[c];
            for (int c = 0; c < 3; ++c) r += q[c] * q[c];
            r = std::sqrt(r);
            const double cos_nu = q[0] / r;  // pericentre along +x
            EXPECT_NEAR(r * (1 + e * cos_nu), p, 1e-9 * r) << speed;
            EXPECT_LE(r, OPEN_CONIC_REACH * (1 + 1e-9));
            EXPECT_NEAR(q[0] * 0.0 + q[1] * -0.6 + q[2] * 0.8, 0.0, 1e-9 * r) << "in the orbit's plane";
        }
    }
    const double x[3] = {1.0, 0.0, 0.0}, radial[3] = {0.5, 0.0, 0.0};
    double points[8][3];
    EXPECT_EQ(Conic_Points(focus, x, radial, 1.0, 8, points), 0) << "a fall has no conic";
}

// [ and ] halve and double the trail shown, ] after [ giving it whole
// again; c starts it afresh from the frame shown.
TEST(Trails, LengthAndClearing)
{
    ASSERT_EQ(Read_Config(Shown_System(), SOURCE_DIR "/Sun.txt", Shown_System().Element_Table).code, 0);
    ASSERT_EQ(Build_States(Shown_System()), 1);
    viewer = Viewer_Switches();
    for (int f = 0; f < 100; ++f) Advance_Frame(Shown_System());
    int first, end;
    Trail_Rows(first, end);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(end, 100);
    Shorten_Trails();
    Trail_Rows(first, end);
    EXPECT_EQ(end - first, 49);
    Lengthen_Trails();
    Trail_Rows(first, end);
    EXPECT_EQ(first, 1) << "the whole trail again";
    for (int k = 0; k < 30; ++k) Shorten_Trails();
    Trail_Rows(first, end);
    EXPECT_EQ(end - first, MIN_TRAIL);
    Lengthen_Trails();
    for (int f = 0; f < 50; ++f) Advance_Frame(Shown_System());
    Trail_Rows(first, end);
    EXPECT_EQ(end - first, 2 * MIN_TRAIL) << "a length of its own follows the body";
    playback.trail_length = 0;
    Clear_Trails();
    Trail_Rows(first, end);
    EXPECT_EQ(end - first, 0);
    for (int f = 0; f < 10; ++f) Advance_Frame(Shown_System());
    Trail_Rows(first, end);
    EXPECT_EQ(first, 150);
    EXPECT_EQ(end, 160);
    EXPECT_EQ(Shown_System().history_rows, 160) << "the record is kept whole";
    ASSERT_EQ(Build_States(Shown_System()), 1);
    for (int f = 0; f < 5; ++f) Advance_Frame(Shown_System());
    Trail_Rows(first, end);
    EXPECT_EQ(first, 1) << "a restart draws its trails from its start";
    EXPECT_EQ(end, 5);
    viewer = Viewer_Switches();
}

// A visitor on a hyperbola: its panel gives its a (below 0) and e.
TEST(Overlay, PanelOfAHyperbola)
{
    const System_Ptr held(Create_System(0));
    System& flyby = *held;
    ASSERT_EQ(Read_Config(flyby, SOURCE_DIR "/docs/examples/flyby.txt", flyby.Element_Table).code, 0);
    ASSERT_EQ(Build_States(flyby), 1);
    std::vector<std::string> lines;
    Describe_Body(flyby, flyby.Current_State, 3, lines);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "Visitor");
    EXPECT_EQ(lines[4], "a hyperbola, a -1 au, e 1.5, i 30 degrees");
}

// A body's panel and the scale bar speak in au, km/s, Earth or Jupiter
// masses and days where the Work File gives its units, else in its own.
TEST(Overlay, UnitsOfThePanelAndTheScaleBar)
{
    const System_Ptr held(Create_System(0));
    System& kepler = *held;
    ASSERT_EQ(Read_Config(kepler, SOURCE_DIR "/kepler-9.txt", kepler.Element_Table).code, 0);
    ASSERT_EQ(Build_States(kepler), 1);
    std::vector<std::string> lines;
    // b: 0.137 Jupiter masses (43.5 Earth masses), a period of 19.246 days.
    Describe_Body(kepler, kepler.Current_State, 2, lines);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "b");
    EXPECT_EQ(lines[1], "mass 0.1368 Jupiter masses");
    EXPECT_NE(lines[2].find(" au"), std::string::npos) << lines[2];
    EXPECT_NE(lines[2].find("distance from Kepler-9 "), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find(" km/s about Kepler-9"), std::string::npos) << lines[3];
    EXPECT_EQ(lines[4].rfind("a 0.141", 0), 0u) << lines[4];  // 1.76975 x 0.08 au
    EXPECT_EQ(lines[5].rfind("period 19.2", 0), 0u) << lines[5];
    Describe_Body(kepler, kepler.Current_State, 1, lines);  // d: below a tenth of Jupiter's
    EXPECT_EQ(lines[1], "mass 4 Earth masses");
    Describe_Body(kepler, kepler.Current_State, 0, lines);
    EXPECT_EQ(lines[1], "mass 1.022 solar masses");
    std::string label;
    // 1000 pixels a model unit of 0.08 au: 12,500 an au, 125 for 0.01 au.
    EXPECT_EQ(Scale_Bar(kepler, 1000.0, 300.0, label), 0.01 / 0.08);
    EXPECT_EQ(label, "0.01 au");

    // The same system without its units: the file's own.
    kepler.length_unit_au = kepler.mass_unit_solar = 0.0;
    Describe_Body(kepler, kepler.Current_State, 2, lines);
    EXPECT_EQ(lines[1], "mass 0.000130652 mass units");
    EXPECT_NE(lines[3].find(" units about Kepler-9"), std::string::npos) << lines[3];
    EXPECT_EQ(Scale_Bar(kepler, 200.0, 300.0, label), 1.0);
    EXPECT_EQ(label, "1 unit");
    EXPECT_EQ(Scale_Bar(kepler, 2.0, 300.0, label), 100.0);
    EXPECT_EQ(label, "100 units");

    // The rate: 3 steps of 0.001 time units of 1.31538698 days a frame, 100
    // frames a second at one a display.
    View_Facts facts;
    facts.frames_drawn_per_second = 100.0;
    EXPECT_EQ(Rate_Text(kepler, facts), "0.395 days a second");
    facts.frames_per_display = 64;
    EXPECT_EQ(Rate_Text(kepler, facts), "25.3 days a second");
    kepler.time_unit_days = 0.0;
    EXPECT_EQ(Rate_Text(kepler, facts), "");
}

// Names choose the images; without a name, or an unknown one, the place in
// the file does; a texture item comes before both.
TEST(Overlay, TheImageABodyWears)
{
    const System_Ptr held(Create_System(0));
    System& sun = *held;
    ASSERT_EQ(Read_Config(sun, SOURCE_DIR "/Sun.txt", sun.Element_Table).code, 0);
    const char* const named[] = {"sun", "mercury", "venus", "earth", "mars", "jupiter", "saturn", "uranus", "neptune"};
    for (int j = 0; j <= 8; ++j) EXPECT_EQ(Body_Image(sun, j), std::string("images/") + named[j] + ".tga") << j;
    std::snprintf(sun.Body_Names[3], BODY_NAME_SIZE, "EARTH-moon");
    std::snprintf(sun.Body_Names[4], BODY_NAME_SIZE, "Vulcan");
    EXPECT_EQ(Body_Image(sun, 3), "images/earth.tga");
    EXPECT_EQ(Body_Image(sun, 4), "images/mars.tga") << "an unknown name: the fourth place's image";
    sun.names_given = false;
    EXPECT_EQ(Body_Image(sun, 3), "images/jupiter.tga") << "without names the place's";
    sun.textures_given = true;
    std::snprintf(sun.Body_Textures[3], BODY_NAME_SIZE, "#0000ff");
    std::snprintf(sun.Body_Textures[4], BODY_NAME_SIZE, "pluto");
    EXPECT_EQ(Body_Image(sun, 3), "#0000ff");
    EXPECT_EQ(Body_Image(sun, 4), "images/pluto.tga");
}

// The scale bar's round lengths.
TEST(Overlay, ScaleBarLength)
{
    EXPECT_EQ(Scale_Bar_Length(300.0, 200.0), 0.1);
    EXPECT_EQ(Scale_Bar_Length(200.0, 200.0), 1.0);
    EXPECT_EQ(Scale_Bar_Length(0.5, 200.0), 100.0);
    EXPECT_EQ(Scale_Bar_Length(1e9, 200.0), 0.0);
    EXPECT_EQ(Scale_Bar_Length(0.0, 200.0), 0.0);
}

}  // namespace

namespace {

// The words: days or years first where the time unit is known; the Earth
// and the Moon called so where a body is the pair; the star by its name.
TEST(Words, TimeInDaysOrYearsWhereKnown)
{
    const struct {
        double t, days_per_unit;
        const char* text;
    } cases[] = {
        {0.404, 0.0, "t = 0.404 time units"},
        {0.404, 58.1324409, "t = 23.49 days (0.404 time units)"},
        {1.0, 58.1324409, "t = 58.13 days (1 time unit)"},
        {20.0, 58.1324409, "t = 3.183 years (20 time units)"},
        {-20.0, 58.1324409, "t = -3.183 years (-20 time units)"},
    };
    for (const auto& c : cases) EXPECT_EQ(Format_Time(c.t, c.days_per_unit), c.text);
}

TEST(Words, TheEarthMoonBarycentreAndTheSun)
{
    const System_Ptr held(Create_System(0));
    System& sun = *held;
    ASSERT_EQ(Read_Config(sun, SOURCE_DIR "/Sun.txt", sun.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sun), 1);
    std::vector<std::string> lines;
    Describe_Body(sun, sun.Current_State, 3, lines);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "Earth: the Earth-Moon barycentre");
    EXPECT_EQ(lines[1], "mass 1.012 Earth masses (the Earth and the Moon)");
    EXPECT_EQ(lines[2].rfind("distance from the Sun 0.98", 0), 0u) << lines[2];
    EXPECT_NE(lines[3].find(" km/s about the Sun"), std::string::npos) << lines[3];
    Describe_Body(sun, sun.Current_State, 4, lines);
    EXPECT_EQ(lines[0], "Mars");
    EXPECT_EQ(lines[1], "mass 0.1074 Earth masses");
    // The Earth alone (DE405's GM ratio 332946.05) is not the pair.
    sun.Mass[3] = 1.0 / 332946.0487;
    Describe_Body(sun, sun.Current_State, 3, lines);
    EXPECT_EQ(lines[0], "Earth");
    EXPECT_EQ(lines[1], "mass 1 Earth mass");
    EXPECT_FALSE(Is_Earth_Moon_Barycentre(sun, 3));
    // A star called Star is the star.
    std::snprintf(sun.Body_Names[0], BODY_NAME_SIZE, "%s", "Star");
    EXPECT_EQ(Star_Words(sun), "the star");
    std::snprintf(sun.Body_Names[0], BODY_NAME_SIZE, "%s", "Kepler-9");
    EXPECT_EQ(Star_Words(sun), "Kepler-9");
}

TEST(Words, BodiesByNameOrNumber)
{
    const System_Ptr held(Create_System(0));
    System& sun = *held;
    ASSERT_EQ(Read_Config(sun, SOURCE_DIR "/Sun.txt", sun.Element_Table).code, 0);
    ASSERT_EQ(Build_States(sun), 1);
    const struct {
        const char* text;
        int body;
    } cases[] = {{"Earth", 3}, {"mars", 4}, {"NEPTUNE", 8}, {"Sun", 0}, {"0", 0}, {"8", 8},
                 {"9", -1},    {"-1", -1},  {"Pluto", -1},  {"", -1},   {"3x", -1}};
    for (const auto& c : cases) EXPECT_EQ(Body_Of_Name(sun, c.text), c.body) << c.text;
}

// y stands on the bodies in turn, then on none; / looks at the star and the
// bodies but the one stood on, then freely, then at the star again.
TEST(View_From, KeysChooseTheBodies)
{
    ASSERT_EQ(Read_Config(Shown_System(), SOURCE_DIR "/Sun.txt", Shown_System().Element_Table).code, 0);
    ASSERT_EQ(Build_States(Shown_System()), 1);
    viewer = Viewer_Switches();
    viewer.followed_body = 2;
    std::vector<int> stood;
    for (int k = 0; k < 10; ++k) {
        On_Key_Down('y', 0, 0);
        stood.push_back(viewer.standing_body);
    }
    EXPECT_EQ(stood, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 0, 1}));
    EXPECT_EQ(viewer.followed_body, 0) << "standing stops following";
    On_Key_Down('y', 0, 0);
    On_Key_Down('y', 0, 0);  // the Earth
    std::vector<int> looked;
    for (int k = 0; k < 10; ++k) {
        On_Key_Down('/', 0, 0);
        looked.push_back(viewer.looked_at_body);
    }
    EXPECT_EQ(looked, (std::vector<int>{1, 2, 4, 5, 6, 7, 8, -1, 0, 1}));
    // Looking at Mars and then standing on it: one looks on, at Jupiter.
    viewer.looked_at_body = 4;
    On_Key_Down('y', 0, 0);
    EXPECT_EQ(viewer.standing_body, 4);
    EXPECT_EQ(viewer.looked_at_body, 5);
    // Standing moves the eye to the body and aims it there; a free look
    // keeps the direction.
    Stand_On_Body();
    const double* state = Drawn_State();
    EXPECT_EQ(camera.position.x, static_cast<float>(state[3 * 4 - 2]));
    float d[3];
    for (int c = 0; c < 3; ++c) d[c] = static_cast<float>(state[3 * 5 - 2 + c]) - (&camera.position.x)[c];
    const float n = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    EXPECT_NEAR(camera.forward.x, d[0] / n, 1e-6);
    EXPECT_NEAR(camera.forward.y, d[1] / n, 1e-6);
    EXPECT_NEAR(camera.forward.z, d[2] / n, 1e-6);
    viewer.looked_at_body = -1;
    const Vec3 forward = camera.forward;
    Advance_Frame(Shown_System());
    Stand_On_Body();
    EXPECT_TRUE(Same(camera.forward, forward));
    EXPECT_EQ(camera.position.x, static_cast<float>(Drawn_State()[3 * 4 - 2]));
    // r (and f, u) end the standing: the start view stays the start view.
    On_Key_Down('r', 0, 0);
    EXPECT_EQ(viewer.standing_body, 0);
    Stand_On_Body();
    EXPECT_TRUE(Same(camera.position, Camera().position));
    viewer = Viewer_Switches();
    camera = Camera();
}

}  // namespace
