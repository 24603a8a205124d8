// Keyboard, mouse and menu. Motion keys only set and clear held-key flags,
// which the frame loop applies once per frame; ',' '.' and 'o' act at once on
// every key-down, repeats included, and so do the viewer's own keys (space,
// n, + - =, h, t, x, r, p). Letters act in lower case only. The left button
// turns the view, the wheel flies; the right button's menu restarts one of
// six built-in scenarios from its Work File, or quits.
#include <GL/freeglut.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "orbits/orbits.h"
#include "scenario/scenario.h"
#include "viewer.h"

bool Key_Flags[KEY_COUNT] = {};
Viewer_Switches viewer;

static int Flag_Of(unsigned char key)
{
    switch (key) {
    case 'w': return KEY_W;
    case 's': return KEY_S;
    case 'a': return KEY_A;
    case 'd': return KEY_D;
    case 'q': return KEY_Q;
    case 'e': return KEY_E;
    case 'k': return KEY_K;
    case 'i': return KEY_I;
    case 'j': return KEY_J;
    case 'l': return KEY_L;
    default: return -1;
    }
}

void On_Key_Down(unsigned char key, int, int)
{
    const int flag = Flag_Of(key);
    if (flag >= 0) {
        Key_Flags[flag] = true;
        return;
    }
    switch (key) {
    case ',': camera.Halve_Step(); break;
    case '.': camera.Double_Step(); break;
    case 'o': viewer.trails_on = !viewer.trails_on; break;
    case ' ':
        viewer.paused = !viewer.paused;
        viewer.single_frames_pending = 0;
        break;
    case 'n':
        if (viewer.paused && viewer.single_frames_pending < 1000)
            viewer.single_frames_pending = viewer.single_frames_pending + 1;
        break;
    case '+':
    case '=':
        // At a pace (--rate) twice the rate; slower than a frame a display,
        // faster comes first there.
        if (viewer.paced_days_per_second > 0.0) {
            if (viewer.paced_days_per_second < 1e9) viewer.paced_days_per_second = viewer.paced_days_per_second * 2;
        } else if (viewer.displays_per_frame > 1) viewer.displays_per_frame = viewer.displays_per_frame / 2;
        else if (viewer.frames_per_display < MAX_FRAMES_PER_DISPLAY)
            viewer.frames_per_display = viewer.frames_per_display * 2;
        break;
    case '-':
        if (viewer.paced_days_per_second > 0.0) {
            if (viewer.paced_days_per_second > 1e-6) viewer.paced_days_per_second = viewer.paced_days_per_second / 2;
        } else if (viewer.frames_per_display > 1) viewer.frames_per_display = viewer.frames_per_display / 2;
        else if (viewer.displays_per_frame > 1 && viewer.displays_per_frame * 2 <= MAX_DISPLAYS_PER_FRAME)
            viewer.displays_per_frame = viewer.displays_per_frame * 2;
        break;
    case 'h': viewer.help_shown = !viewer.help_shown; break;
    case 't': viewer.text_shown = !viewer.text_shown; break;
    case 'x': Follow_Next_Body(); break;
    case 'r': Reset_View(); break;
    case 'p': viewer.screenshot_pending = true; break;
    case 'v': viewer.video_toggle_pending = true; break;
    case 'g': viewer.orbits_shown = !viewer.orbits_shown; break;
    case '[': Shorten_Trails(); break;
    case ']': Lengthen_Trails(); break;
    case 'c': Clear_Trails(); break;
    case 'b': Toggle_Backward(); break;
    case 'f': viewer.framing_pending = FRAME_FIT; break;
    case 'u': viewer.framing_pending = FRAME_ABOVE; break;
    case '0': Back_To_Start(); break;
    case 'z': viewer.sizes_enlarged = !viewer.sizes_enlarged; break;
    case 'm': viewer.trails_coloured = !viewer.trails_coloured; break;
    case 'y': Stand_On_Next_Body(); break;
    case '/': Look_At_Next_Body(); break;
    default: break;
    }
}

void On_Key_Up(unsigned char key, int, int)
{
    const int flag = Flag_Of(key);
    if (flag >= 0) Key_Flags[flag] = false;
}

void Apply_Held_Keys()
{
    if (Key_Flags[KEY_W]) camera.Move_Forward();
    if (Key_Flags[KEY_S]) camera.Move_Backward();
    if (Key_Flags[KEY_A]) camera.Strafe_Left();
    if (Key_Flags[KEY_D]) camera.Strafe_Right();
    if (Key_Flags[KEY_Q]) camera.Yaw_Left();
    if (Key_Flags[KEY_E]) camera.Yaw_Right();
    if (Key_Flags[KEY_J]) camera.Roll_Left();
    if (Key_Flags[KEY_L]) camera.Roll_Right();
    if (Key_Flags[KEY_K]) camera.Pitch_Up();
    if (Key_Flags[KEY_I]) camera.Pitch_Down();
}

void Reset_View()
{
    const Camera start;
    camera.position = start.position;
    const Vec3 origin = {0.0f, 0.0f, 0.0f};
    camera.Look_At(origin);
    viewer.followed_body = 0;
    viewer.standing_body = 0;  // the start view is nowhere near a body
}

void Trail_Rows(int& first, int& end) { Playback_Trail_Rows(Shown_System(), playback, first, end); }
void Shorten_Trails() { Shorten_Trail(Shown_System(), playback); }
void Lengthen_Trails() { Lengthen_Trail(Shown_System(), playback); }
void Clear_Trails() { Clear_Trail(Shown_System(), playback); }

// Following keeps the camera's offset from the body: each display moves the
// camera by what the body moved since the display before.
static double follow_anchor[3];
static long long follow_generation = -1;

void Follow_Next_Body()
{
    const System& sys = Shown_System();
    viewer.followed_body = viewer.followed_body < sys.Bodies ? viewer.followed_body + 1 : 0;
    follow_generation = -1;  // anchored afresh at the next display
}

void Follow_Body()
{
    const System& sys = Shown_System();
    if (viewer.followed_body > sys.Bodies) viewer.followed_body = 0;  // a smaller system was loaded
    if (viewer.followed_body == 0) return;
    const double* state = Drawn_State();
    const int j = viewer.followed_body;
    const double p[3] = {state[3 * j - 2], state[3 * j - 1], state[3 * j]};
    // After a restart the body is somewhere else: anchor there, no jump.
    if (follow_generation == sys.history_generation) {
        const Vec3 moved = {static_cast<float>(p[0] - follow_anchor[0]), static_cast<float>(p[1] - follow_anchor[1]),
                            static_cast<float>(p[2] - follow_anchor[2])};
        Add_Vector(camera.position, moved);
    }
    for (int c = 0; c < 3; ++c) follow_anchor[c] = p[c];
    follow_generation = sys.history_generation;
}

void Stand_On_Next_Body()
{
    const System& sys = Shown_System();
    viewer.standing_body = viewer.standing_body < sys.Bodies ? viewer.standing_body + 1 : 0;
    viewer.followed_body = 0;
    // One does not look at the body one stands on.
    if (viewer.standing_body > 0 && viewer.looked_at_body == viewer.standing_body) Look_At_Next_Body();
}

void Look_At_Next_Body()
{
    const System& sys = Shown_System();
    int next = viewer.looked_at_body;
    do {
        next = next < 0 ? 0 : next < sys.Bodies ? next + 1 : -1;
    } while (next > 0 && next == viewer.standing_body);
    viewer.looked_at_body = next;
}

void Stand_On_Body()
{
    const System& sys = Shown_System();
    if (viewer.standing_body > sys.Bodies) viewer.standing_body = 0;  // a smaller system was loaded
    if (viewer.looked_at_body > sys.Bodies) viewer.looked_at_body = 0;
    const double* state = Drawn_State();
    if (viewer.standing_body == 0 || state == nullptr) return;
    const int s = viewer.standing_body, t = viewer.looked_at_body;
    Set_Vector(camera.position, static_cast<float>(state[3 * s - 2]), static_cast<float>(state[3 * s - 1]),
               static_cast<float>(state[3 * s]));
    if (t < 0 || t == s) return;
    const Vec3 target = {t == 0 ? 0.0f : static_cast<float>(state[3 * t - 2]),
                         t == 0 ? 0.0f : static_cast<float>(state[3 * t - 1]),
                         t == 0 ? 0.0f : static_cast<float>(state[3 * t])};
    camera.Look_At(target);
}

// Dragging moves the picture with the pointer: rightwards turns the view
// left, downwards tilts it up, one `turn` per pixel, by the camera's own
// rotations. A press and release with no motion between is a click: the
// next display picks what lies under it.
static bool dragging = false, dragged = false;
static int drag_x = 0, drag_y = 0;

void On_Mouse_Button(int button, int state, int x, int y)
{
    if (button == GLUT_LEFT_BUTTON) {
        if (state == GLUT_DOWN) {
            dragged = false;
        } else if (dragging && !dragged) {
            viewer.click_pending = true;
            viewer.click_x = x;
            viewer.click_y = y;
        }
        dragging = state == GLUT_DOWN;
        drag_x = x;
        drag_y = y;
        return;
    }
    // freeglut reports the wheel as buttons 3 (away) and 4 (toward you): a
    // notch moves along the view by a share of the distance to the star, so
    // that a few notches cross any system.
    if (state == GLUT_DOWN && (button == 3 || button == 4)) {
        float distance = Vector_Length(camera.position);
        if (!(distance > camera.step)) distance = camera.step;
        const float move = button == 3 ? distance * (1.0f - 1.0f / Wheel_Factor) : -(distance * (Wheel_Factor - 1.0f));
        Vec3 along;
        Copy_Vector(along, camera.forward);
        Scale_Vector(along, move);
        Add_Vector(camera.position, along);
    }
}

const float Wheel_Factor = 1.6f;

void Frame_System(int how)
{
    const System& sys = Shown_System();
    const double* state = Drawn_State();
    // The distance at which a sphere of the system's reach fills the
    // narrower of the two fields of view, with a little room.
    const double reach = System_Reach(sys, state);
    const double aspect = window_height > 0 ? static_cast<double>(window_width) / window_height : 1200.0 / 700.0;
    const double half_height = 35.0 * Pi / 180.0;
    const double half_width = std::atan(std::tan(half_height) * aspect);
    const double half = half_width < half_height ? half_width : half_height;
    const float distance = static_cast<float>(1.08 * reach / std::sin(half));
    const Vec3 origin = {0.0f, 0.0f, 0.0f};
    if (how == FRAME_ABOVE) {
        Set_Vector(camera.position, 0.0f, 0.0f, distance);
        Set_Vector(camera.forward, 0.0f, 0.0f, -1.0f);
        Set_Vector(camera.right, 1.0f, 0.0f, 0.0f);
        Set_Vector(camera.up, 0.0f, 1.0f, 0.0f);
    } else {
        Copy_Vector(camera.position, camera.forward);
        Scale_Vector(camera.position, -distance);
        camera.Look_At(origin);
    }
    viewer.followed_body = 0;
    viewer.standing_body = 0;
}

void Back_To_Start()
{
    if (!Playback_Back_To_Start(Shown_System(), playback)) return;
    viewer.paused = true;
    viewer.single_frames_pending = 0;
    viewer.backward = false;
}

void On_Mouse_Drag(int x, int y)
{
    if (!dragging) return;
    const int limit = 4096;  // a jump of the pointer turns no more than this
    int dx = x - drag_x, dy = y - drag_y;
    if (dx != 0 || dy != 0) dragged = true;
    drag_x = x;
    drag_y = y;
    dx = dx > limit ? limit : dx < -limit ? -limit : dx;
    dy = dy > limit ? limit : dy < -limit ? -limit : dy;
    for (int k = 0; k < (dx > 0 ? dx : -dx); ++k) dx > 0 ? camera.Yaw_Left() : camera.Yaw_Right();
    for (int k = 0; k < (dy > 0 ? dy : -dy); ++k) dy > 0 ? camera.Pitch_Up() : camera.Pitch_Down();
}

const char* Menu_Work_File(int value)
{
    static const char* const names[] = {"HD106315", "kepler-9", "gliese876", "Sun", "unstable", "user_program"};
    return value >= 1 && value <= 6 ? names[value - 1] : nullptr;
}

void Build_Menu()
{
    glutCreateMenu(Glut_Menu);
    glutAddMenuEntry("HD 106315", 1);
    glutAddMenuEntry("kepler-9", 2);
    glutAddMenuEntry("gliese876", 3);
    glutAddMenuEntry("Sun", 4);
    glutAddMenuEntry("unstable", 5);
    glutAddMenuEntry("user_system", 6);
    glutAddMenuEntry("exit", 7);
    glutAttachMenu(GLUT_RIGHT_BUTTON);
}

int Reload_Scenario(int value)
{
    const char* name = Menu_Work_File(value);
    if (name != nullptr) {
        // The file is read into a system of its own, shown only once it has
        // loaded: a file that cannot be read changes nothing, and the
        // running system goes on with its tables, states, history and view.
        // A replay reads the very file its session read, as its check found it.
        System* fresh = Create_System(HISTORY_ROWS);
        const std::string replayed = Replay_Work_File(name);
        const int result = fresh == nullptr   ? READ_CONFIG_NO_MEMORY
                           : replayed.empty() ? Load_Work_File(*fresh, name)
                                              : Load_Work_File_At(*fresh, replayed.c_str());
        if (result != 0) {
            Free_System(fresh);
            std::printf("Read_Config error %d\n", result);
            std::fflush(stdout);
            return result;
        }
        Show_System(fresh);
        Build_States(Shown_System());
        // The file read, for the check's second look at its text.
        const std::string path = replayed.empty() ? Find_Work_File(name, false) : replayed;
        Show_Warnings(Report_Plausibility(Shown_System(), path.empty() ? nullptr : path.c_str(), stdout,
                                          Warning_Prefix));
    } else {
        Build_States(Shown_System());
    }
    viewer.selected_body = -1;  // another system: its bodies are others
    const Vec3 origin = {0.0f, 0.0f, 0.0f};
    camera.Look_At(origin);
    return 0;
}

void On_Menu(int value)
{
    if (value == 7) std::exit(0);
    Reload_Scenario(value);
    glutPostRedisplay();
}

int Body_At_Pixel(int x, int y)
{
    const System& sys = Shown_System();
    const double* state = Drawn_State();
    double model[16], projection[16];
    int viewport[4];
    glGetDoublev(GL_MODELVIEW_MATRIX, model);
    glGetDoublev(GL_PROJECTION_MATRIX, projection);
    glGetIntegerv(GL_VIEWPORT, viewport);
    // The pixel's centre in GL's upward coordinates.
    const double px = x + 0.5, py = window_height - y - 0.5;
    int best = -1;
    double best_depth = 2.0;
    const int last = state != nullptr ? sys.Bodies : 0;
    for (int j = 0; j <= last; ++j) {
        double wx, wy, wz, reach;
        if (Project_Body(j, state, model, projection, viewport, wx, wy, wz, reach) != 1 || reach < 0.0) continue;
        if (!(reach >= PICK_RADIUS)) reach = PICK_RADIUS;
        const double dx = px - wx, dy = py - wy;
        if (dx * dx + dy * dy <= reach * reach && wz < best_depth) {
            best = j;
            best_depth = wz;
        }
    }
    return best;
}

void Resolve_Click()
{
    const System& sys = Shown_System();
    viewer.click_pending = false;
    // The pixel of the picture under the click: the same where the picture is
    // the window (an offscreen replay at another size scales it).
    int x = viewer.click_x, y = viewer.click_y;
    if (pointer_width > 0 && pointer_height > 0 && (pointer_width != window_width || pointer_height != window_height)) {
        x = static_cast<int>(std::floor((x + 0.5) * window_width / pointer_width));
        y = static_cast<int>(std::floor((y + 0.5) * window_height / pointer_height));
    }
    const int picked = Model_Ready(sys) ? Body_At_Pixel(x, y) : -1;
    if (picked < 0) {
        if (viewer.selected_body >= 0) std::printf("Selected nothing\n");
    } else {
        const char* name = Body_Name(sys, picked);
        if (name != nullptr) std::printf("Selected %s\n", name);
        else std::printf("Selected body %d\n", picked);
    }
    std::fflush(stdout);
    viewer.selected_body = picked;
}
