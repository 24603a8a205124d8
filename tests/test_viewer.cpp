// The camera and the controls, without a window: single-precision camera
// motions, held-key flags and their per-frame order, and the menu's reload.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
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
    struct Case { const char* name; void (Camera::*go)(); void (Camera::*back)(); Vec3 Camera::*direction; float sign; } cases[] = {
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
        Vec3 Camera::*moved;      // this vector moves toward `toward`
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
    Expect_Near(c.right, Combine(Camera().right, cs, Camera().forward, sn), 2e-7f, "yaw left turns right toward forward");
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
    for (const Vec3 point : {c.position, Vec3{c.position.x, c.position.y, 5.0f},
                             Vec3{c.position.x, c.position.y, -5.0f}}) {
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
    Spit(dir + "/Sun.txt",
         "n = 1\nh = 0.01\nk = 3\nm0 = 1\nbodies =\n1e-3 1.0 0.1 5 30 40 50 0.05\np = 1\ne = 1\n");
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(dir.c_str()), 0);
    Set_Installed_Data_Folders({});  // only this folder's Work Files

    camera.Yaw_Left();
    On_Key_Down('w', 0, 0);
    Reload_Scenario(4);
    EXPECT_EQ(Bodies, 1);
    EXPECT_EQ(history_rows, 0);
    EXPECT_EQ(camera.right.z, 0.0f);  // aimed at the origin, level
    EXPECT_TRUE(Key_Flags[KEY_W]);    // held keys survive a reload
    const double start[7] = {Current_State[0], Current_State[1], Current_State[2], Current_State[3],
                             Current_State[4], Current_State[5], Current_State[6]};
    for (int f = 0; f < 5; ++f) Advance_Frame();
    EXPECT_EQ(history_rows, 5);

    // An unknown value restarts the running scenario.
    Reload_Scenario(42);
    EXPECT_EQ(history_rows, 0);
    EXPECT_EQ(Bodies, 1);
    EXPECT_EQ(std::memcmp(Current_State, start, sizeof start), 0);
    for (int f = 0; f < 5; ++f) Advance_Frame();

    // A Work File that is missing (HD106315.txt) or fails part-way (a
    // gliese876.txt broken at its second body) changes nothing: the running
    // system goes on with its step, tables, states, history and view.
    Spit(dir + "/gliese876.txt", "n = 2\nh = 0.5\nk = 9\nm0 = 2\nbodies =\n1e-3 1.5 0 0 0 0 0 0.05\n1e-3\n");
    camera.Yaw_Left();
    for (int value : {1, 3}) {
        const Camera view = camera;
        const double* current = Current_State;
        const double* mass = Mass;
        const std::vector<double> state(Current_State, Current_State + state_length);
        const std::vector<double> rows(History_Row(0), History_Row(0) + history_rows * state_length);
        const double radius = Radius_Table[1];
        const Orbit_Elements elements = Element_Table[1];
        EXPECT_EQ(Reload_Scenario(value), value == 1 ? -100 : -11);
        EXPECT_EQ(Bodies, 1);
        EXPECT_EQ(Mass, mass);
        EXPECT_EQ(step_size, 0.01);
        EXPECT_EQ(steps_per_frame, 3);
        EXPECT_EQ(Radius_Table[1], radius);
        EXPECT_EQ(std::memcmp(&Element_Table[1], &elements, sizeof elements), 0);
        EXPECT_EQ(Current_State, current) << "the states are not rebuilt";
        EXPECT_EQ(std::memcmp(Current_State, state.data(), sizeof(double) * state.size()), 0);
        EXPECT_EQ(history_rows, 5);
        EXPECT_EQ(std::memcmp(History_Row(0), rows.data(), sizeof(double) * rows.size()), 0);
        EXPECT_TRUE(Same(camera.forward, view.forward) && Same(camera.position, view.position));
        Advance_Frame();
        EXPECT_EQ(history_rows, 6) << "and it goes on";
        Reload_Scenario(4);
        for (int f = 0; f < 5; ++f) Advance_Frame();
    }
    ASSERT_EQ(chdir(previous), 0);
    Run_Process("rm -rf '" + dir + "'");
}

}  // namespace
