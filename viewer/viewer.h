// The viewer: the free-flight Camera, the keyboard and menu controls, the
// textures and the GLUT window with its frame loop.
//
// Camera arithmetic is single precision, every operation rounded to float in
// the order written. Everything runs on the thread of the GLUT event loop.
#ifndef ORRERY_VIEWER_H
#define ORRERY_VIEWER_H

#include <cstddef>
#include <string>
#include <vector>

// ---- Camera -------------------------------------------------------------------------
struct Vec3 {
    float x, y, z;
};

void Set_Vector(Vec3& v, float x, float y, float z);  // v = (x, y, z)
void Copy_Vector(Vec3& dst, const Vec3& src);         // dst = src
void Add_Vector(Vec3& a, const Vec3& b);              // a += b
void Scale_Vector(Vec3& v, float k);                  // v *= k
float Vector_Length(const Vec3& v);                   // sqrt((x*x + y*y) + z*z)
void Normalise_Vector(Vec3& v);                       // v *= 1 / |v|
// The right-hand rotation by `angle` radians about the unit `axis`, row-major.
void Rotation_Matrix(float m[9], const Vec3& axis, float angle);
void Transform_Vector(const Vec3& v, const float m[9], Vec3& out);  // out = m v
// out = v turned by `angle` about `axis`; v and axis unchanged.
void Rotate_About_Axis(const Vec3& v, const Vec3& axis, float angle, Vec3& out);

class Camera {
public:
    Camera();  // the start position and frame, step 0.005, turn 0.01

    void Move_Forward();   // position += step * forward
    void Move_Backward();  // position -= step * forward
    void Strafe_Left();    // position -= step * right
    void Strafe_Right();   // position += step * right
    void Yaw_Left();       // forward and right turn by +turn about up
    void Yaw_Right();      // ... by -turn
    void Pitch_Up();       // forward and up turn by +turn about right
    void Pitch_Down();     // ... by -turn
    void Roll_Left();      // up and right turn by -turn about forward
    void Roll_Right();     // ... by +turn
    void Halve_Step();     // step / 2 while above 1e-6
    void Double_Step();    // step * 2 while below 1
    // Aims forward at the point, level with +z. Where no level frame exists
    // (the point is the eye, or straight above or below it) nothing changes.
    void Look_At(const Vec3& point);
    void Apply_View() const;      // multiplies the GL matrix by the view's rotation
    void Apply_Position() const;  // then by the translation to the eye

    Vec3 forward;
    Vec3 right;
    Vec3 up;
    Vec3 position;
    float step;
    float turn;

private:
    void Move(const Vec3& direction, float factor);
    void Rotate(const Vec3& axis, Vec3& first, Vec3& second, float angle);
};

extern Camera camera;  // the one camera, built before main runs

// ---- Keyboard and menu ----------------------------------------------------------
enum Key_Flag { KEY_W, KEY_S, KEY_A, KEY_D, KEY_Q, KEY_E, KEY_K, KEY_I, KEY_J, KEY_L, KEY_COUNT };
extern bool Key_Flags[KEY_COUNT];

// The viewer's own switches: everything its keys and mouse set beyond the
// camera and the held flying keys, in one plain value, so that the viewer's
// whole state is seen (and can be recorded) in one place. A default-made
// Viewer_Switches is the start of a session; with these values every frame
// is that of the flying keys alone.
struct Viewer_Switches {
    bool trails_on = true;            // o: the trails drawn
    bool paused = false;              // space: no frame advances; the camera still flies
    int single_frames_pending = 0;    // n while paused: frames still to advance
    int frames_per_display = 1;       // + and -: 1, 2, 4 ... 64 whole frames per display
    bool help_shown = false;          // h: every key and the menu on screen
    bool text_shown = false;          // t: the state on screen, names beside the bodies, the scale bar
    int followed_body = 0;            // x: 0 none, else the body the camera keeps its offset from
    bool screenshot_pending = false;  // p: the next display saves the window as a PNG
};
extern Viewer_Switches viewer;  // the one set of switches

// A key pressed (repeats included) and released, as GLUT reports them;
// letters act in lower case only.
void On_Key_Down(unsigned char key, int x, int y);
void On_Key_Up(unsigned char key, int x, int y);
// Applies the camera operation of every held key once: moves first, then
// yaws, rolls and pitches (rolls before pitches).
void Apply_Held_Keys();
void Build_Menu();        // the right button's menu: six systems and "exit"
void On_Menu(int value);  // 7 exits with status 0; any other value reloads
// The reload of a menu choice other than "exit", without GLUT: the Work File
// of `value` (1..6; anything else loads nothing), the states rebuilt, the
// history restarted and the camera aimed at the origin. When the Work File
// cannot be read, "Read_Config error N" is printed and nothing changes.
// Returns Read_Config's code.
int Reload_Scenario(int value);
// The Work File base name that menu entry `value` loads, or nullptr.
const char* Menu_Work_File(int value);

// ---- Controls beyond the flying keys --------------------------------------------
// Space, n, + - =, h, t, x, r, p and the mouse. All start off, and until one
// is used the picture and every number are those of the keys above alone.
// The switches they set are the Viewer_Switches above.
enum { MAX_FRAMES_PER_DISPLAY = 64, WHEEL_STEPS = 10 };
// The camera at its start position aimed at the origin, as after a menu
// restart from the start; following stops. The system is not restarted.
void Reset_View();
// Follows the next body: 1, 2 ... Bodies, then none.
void Follow_Next_Body();
// Moves the camera by the followed body's motion since the last display.
void Follow_Body();
// Left button drag turns the view (a `turn` per pixel, the picture moving
// with the pointer); the wheel flies forward and back (WHEEL_STEPS steps a
// notch). The right button keeps the menu.
void On_Mouse_Button(int button, int state, int x, int y);
void On_Mouse_Drag(int x, int y);

// ---- Textures ----------------------------------------------------------------------
class Texture {
public:
    // Load_TGA: a current GL context is required. The path is looked up like
    // every data file (Find_Data_File). A file that is missing or cannot be
    // decoded is reported on stderr and becomes a plain grey texture.
    explicit Texture(const char* path);
    unsigned Texture_Name() const;  // the GL texture name, for glBindTexture

private:
    void Load_TGA(const char* path);
    unsigned name;
};

// ---- Window and frame loop ----------------------------------------------------
extern int window_width;  // the size the last reshape gave
extern int window_height;

// The GL state, light and material, the eleven textures, the key flags
// cleared, the first timer armed. Needs the window's GL context.
void Init_Scene();
void On_Timer(int value);                // posts a redisplay and re-arms itself, 10 ms on
void On_Reshape(int width, int height);  // stores the size, sets the viewport
void Display_Frame();                    // one displayed frame, then the swap
// Everything a display does before the swap: held keys, the frames, the
// followed body, the picture, the text, a pending screenshot.
void Compose_Frame();
// The display's frame advance: `frames` whole frames (Advance_Frame's bits),
// made in parts within about 20 ms, so that a frame of very many steps
// spreads over several displays while the window keeps answering. Returns
// the frames finished.
int Advance_Frames_Within_Budget(int frames);
// What this display advances: one frame; none while paused but for a
// pending n; frames_per_display when raised.
void Advance_Displayed_Frames();
// The state the picture shows: the last finished frame (Next_State), or the
// Current_State when no frame has finished since the (re)start.
const double* Drawn_State();
// Displays per second of wall time, measured over about half a second.
extern double frames_drawn_per_second;
void Draw_Skybox();  // the cube around the eye, with the bound texture
// The two halves of a displayed frame around the simulation's advance: the
// projection, view, sky and light; then the sun, the bodies and the trails,
// leaving lighting and depth testing off.
void Begin_Frame();
void Draw_Bodies();
// The trails as vertex arrays read straight from the history rows; with
// trails_immediate point by point, as Draw_Trails_Immediate does from rows
// `stride` doubles apart (rows 1 .. history_rows - 1 of `rows`).
extern bool trails_immediate;
void Draw_Trails();
void Draw_Trails_Immediate(const double* rows, size_t stride);
// Keeps the large buffers of software GL in the heap between frames.
void Tune_Allocator();

// ---- On-screen text and screenshots ------------------------------------------
// Drawn last, over everything, in freeglut's bitmap fonts on a dark panel
// (names with a dark shadow), and kept inside the window at any size.
void Draw_Overlay();
// Once, before the first frame with text is drawn (it draws in the back
// buffer): the fonts' glyphs as textures. Nothing while no text is shown.
void Prepare_Overlay();
// The panels Draw_Overlay draws, in window pixels from the top-left corner:
// the state's (t) and the help's (h), those shown, in that order.
struct Overlay_Box {
    int left, top, width, height;
};
int Overlay_Boxes(Overlay_Box boxes[2]);
// The lines of the help (h) and of the system's state (t).
void Help_Lines(std::vector<std::string>& lines);
void Info_Lines(std::vector<std::string>& lines);
// "t = 12.5 units (726.7 days)", in years from two years on; days only when
// the Work File gives its time unit (days_per_unit > 0).
std::string Format_Time(double t, double days_per_unit);
// Saves the frame just drawn (the back buffer, window_width x window_height)
// as SYSTEM-frame-NNNNNN.png in the working directory, never over a file
// that exists. Returns 0 with "Saved the window as PATH" in `report`, or -1
// with the reason there.
int Save_Screenshot(std::string& report);
// The PNG writer behind it: 8-bit RGB rows, bottom row first as GL reads
// them, into a new file. Returns 0; 1 when a file of that name exists
// (nothing is written); -1 with the reason in `error`.
int Write_PNG(const char* path, const unsigned char* rgb, int width, int height, std::string& error);

#endif
