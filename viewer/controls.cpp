// Keyboard and menu. Motion keys only set and clear held-key flags, which the
// frame loop applies once per frame; ',' '.' and 'o' act at once on every
// key-down, repeats included. The menu restarts one of six built-in scenarios
// from its Work File, or quits.
#include <GL/freeglut.h>

#include <cstdio>
#include <cstdlib>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

bool Key_Flags[KEY_COUNT] = {};
bool trails_on = true;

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
    if (key == ',') camera.Halve_Step();
    else if (key == '.') camera.Double_Step();
    else if (key == 'o') trails_on = !trails_on;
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

const char* Menu_Work_File(int value)
{
    static const char* const names[] = {"HD106315", "kepler-9", "gliese876", "Sun", "unstable", "user_program"};
    return value >= 1 && value <= 6 ? names[value - 1] : nullptr;
}

void Build_Menu()
{
    glutCreateMenu(On_Menu);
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
        // A file that cannot be read changes nothing: the running system
        // goes on with its tables, states, history and view.
        const int result = Load_Work_File(name);
        if (result != 0) {
            std::printf("Read_Config error %d\n", result);
            std::fflush(stdout);
            return result;
        }
    }
    Build_States();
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
