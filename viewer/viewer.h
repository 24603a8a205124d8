// The viewer: the free-flight Camera, the keyboard and menu controls, the
// textures and the GLUT window with its frame loop.
//
// Camera arithmetic is single precision, every operation rounded to float in
// the order written. Everything runs on the thread of the GLUT event loop.
#ifndef ORRERY_VIEWER_H
#define ORRERY_VIEWER_H

#include <csignal>
#include <cstddef>
#include <string>
#include <vector>

#include "core/system.h"
#include "presentation/describe.h"
#include "presentation/labels.h"
#include "presentation/pace.h"
#include "presentation/playback.h"

// ---- The system shown ---------------------------------------------------------
// The window shows one system, held in a System of its own with the whole
// history. Every part of the viewer reads it through Shown_System(), made
// empty (no system loaded) at the first use.
System& Shown_System();
// Takes `system` over as the one shown and frees the one before. A menu
// reload builds a new system and shows it only once its load succeeded.
void Show_System(System* system);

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
// camera, the held flying keys and the playback (the review frame, the
// trail's length and start: `playback` below), in one plain value, so that
// the viewer's state is seen (and can be recorded) in two. A default-made
// Viewer_Switches and Playback are the start of a session; with these values
// every frame is that of the flying keys alone.
struct Viewer_Switches {
    bool trails_on = true;            // o: the trails drawn
    bool paused = false;              // space: no frame advances; the camera still flies
    int single_frames_pending = 0;    // n while paused: frames still to advance
    int frames_per_display = 1;       // + and -: 1, 2, 4 ... 64 whole frames per display
    int displays_per_frame = 1;       // slower than a frame a display (a session's old rate): a frame every so many
    int display_phase = 0;            // ... displays, counted from the last frame made
    double paced_days_per_second = 0.0;  // --rate: simulated days a second of display time (0: frames a display)
    bool help_shown = false;          // h: every key and the menu on screen
    bool text_shown = false;          // t: the state on screen, names beside the bodies, the scale bar
    int followed_body = 0;            // x: 0 none, else the body the camera keeps its offset from
    bool screenshot_pending = false;  // p: the next display saves the window as a PNG
    bool orbits_shown = false;        // g: each body's osculating orbit
    bool backward = false;            // b: time runs backward (the playback reviews the frames)
    int selected_body = -1;            // a left click: -1 none, 0 the star, else the body
    bool click_pending = false;        // a click (press and release, no drag) the next display resolves
    int click_x = 0, click_y = 0;      // where, in window pixels from the top left
    int frames_made = 0;               // frames the last display made (fewer than asked when the budget ends)
    bool video_toggle_pending = false;  // v: the next display starts or stops recording the window
    int framing_pending = 0;            // f, u: the next display frames the whole system (FRAME_FIT, FRAME_ABOVE)
    bool sizes_enlarged = false;        // z: bodies drawn at least SIZES_ANGLE across, seen from far away
    bool trails_coloured = false;       // m: each trail in its body's colour
    int standing_body = 0;              // y: 0 none, else the body the eye stands on
    int looked_at_body = 0;             // /: while standing, the body looked at (0 the star), -1 a free look
};
enum { FRAME_NONE = 0, FRAME_FIT = 1, FRAME_ABOVE = 2 };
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
enum { MAX_FRAMES_PER_DISPLAY = 64, MAX_DISPLAYS_PER_FRAME = 1000 };
// A wheel notch toward the star brings the camera WHEEL_FACTOR times nearer
// to it, one away takes it WHEEL_FACTOR times farther: from 1 unit to 60 in
// nine notches, whatever the system's size.
extern const float Wheel_Factor;
// f and u: the camera placed to see the whole system (every orbit out to
// the largest apocentre, System_Reach): from the direction it looks in
// (FRAME_FIT), or straight down on the reference plane, +y up (FRAME_ABOVE).
// Following and standing on a body stop. The simulation is not touched.
void Frame_System(int how);
// 0: back to frame 0, the state the system started with, bit for bit, and
// paused; the camera stays.
void Back_To_Start();
// The camera at its start position aimed at the origin, as after a menu
// restart from the start; following and standing on a body stop. The
// system is not restarted.
void Reset_View();
// Follows the next body: 1, 2 ... Bodies, then none.
void Follow_Next_Body();
// y: the eye stands on the next body (1, 2 ... Bodies, then none), which is
// then not drawn; /: it looks at the next one (the star, 1 ... Bodies but
// the one stood on, then none: the keys turn the view freely). Following
// stops.
void Stand_On_Next_Body();
void Look_At_Next_Body();
// Each display while standing: the eye at the body's centre, aimed at the
// body looked at; the trails are then drawn as seen from there.
void Stand_On_Body();
// Moves the camera by the followed body's motion since the last display.
void Follow_Body();
// [ and ]: half and twice the trail shown (down to MIN_TRAIL frames; ]
// from the whole record's half gives the whole record again); c: the
// trails start again from the frame shown. The playback keeps the trail's
// length and start ([ ] c), as it keeps the review.
void Shorten_Trails();
void Lengthen_Trails();
void Clear_Trails();
// The history rows the trails show: first .. end - 1.
void Trail_Rows(int& first, int& end);
// b: time runs backward, or forward again.
void Toggle_Backward();
// The frame the picture shows, counted from the start (the latest frame
// unless time runs or ran backward; below 0 before the start).
long long Shown_Frame();
// While reviewing: `frames` frames in the direction of time (backward or
// forward), through the recorded frames as they were and, where none was
// recorded, integrated with the step of that direction, in parts within
// the frame budget. Back at the latest frame the review ends and the rest
// are advanced as usual. Returns the frames made.
int Review_Frames(int frames);
// The pick of the click at window pixel (x, y) from the top left, with the
// scene's matrices in force: the body (0 the star) drawn there nearest the
// eye, or -1. Bodies smaller than PICK_RADIUS pixels are picked within it.
enum { PICK_RADIUS = 6 };
int Body_At_Pixel(int x, int y);
// Resolves a pending click: selects what it hit and says so on the console
// ("Selected NAME", "Selected body N"; "Selected nothing" when a click on the
// sky clears a selection).
void Resolve_Click();
// Left button drag turns the view (a `turn` per pixel, the picture moving
// with the pointer); the wheel flies forward and back by a share of the
// distance to the star (Wheel_Factor). The right button keeps the menu.
void On_Mouse_Button(int button, int state, int x, int y);
void On_Mouse_Drag(int x, int y);

// ---- Textures ----------------------------------------------------------------------
class Texture {
public:
    // Load_TGA: a current GL context is required. The path is looked up like
    // every data file (Find_Data_File). A file that is missing or cannot be
    // decoded is reported on stderr and becomes a plain grey texture.
    explicit Texture(const char* path);
    // A plain colour, as a Work File's "#rrggbb" texture asks.
    Texture(unsigned char red, unsigned char green, unsigned char blue);
    unsigned Texture_Name() const;  // the GL texture name, for glBindTexture

private:
    void Load_TGA(const char* path);
    void Upload(int width, int height, int pixel_size, const unsigned char* pixels);
    unsigned name;
};

// ---- Window and frame loop ----------------------------------------------------
extern int window_width;  // the size the last reshape gave
extern int window_height;
// The size of the window that pointer positions are given in: the window's
// own, but for an offscreen replay at another size, where it is the
// recorded window's (clicks are scaled from it to the picture).
extern int pointer_width;
extern int pointer_height;

// The GL state, light and material, the eleven textures, the key flags
// cleared, the first timer armed. Needs the window's GL context.
void Init_Scene();
void Init_Scene_State();                 // the same without the timer, for a context without GLUT
// Posts a redisplay and re-arms itself, 10 ms on; after an interrupt it
// finishes what is being recorded and exits with status 130.
void On_Timer(int value);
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
// How the shown system's frames are played (presentation/playback.h): the
// review frame, the trail's length and start, the pace, the energy watched.
extern Playback playback;
// Set for offscreen rendering: every display makes all its frames, whole,
// whatever they cost (in parts, so that an interrupt is seen within one).
extern bool whole_frames;
// SIGINT and SIGTERM (and offscreen SIGHUP) set interrupt_signal instead of
// ending the process: the window finishes a video or session being
// recorded and exits with status 130; a render stops within a frame's part.
extern volatile sig_atomic_t interrupt_signal;
void Watch_Interrupts(bool hang_up_too);
// What this display advances: one frame; none while paused but for a
// pending n; frames_per_display when raised.
void Advance_Displayed_Frames();
// The state the picture shows: the last finished frame (Next_State), or the
// Current_State when no frame has finished since the (re)start.
const double* Drawn_State();
// Displays per second of wall time, measured over about half a second.
extern double frames_drawn_per_second;
// The display clock, read once at the start of each display: the wall
// clock's seconds in the window; a video's, the display's number over
// render_fps, offscreen (each display one frame of the video); a replay's
// recorded times where it has them. The pace (--rate) and the rate shown
// are measured by it.
extern double display_seconds;
extern double render_fps;     // offscreen: the video's frames a second (0 in the window)
extern double replay_seconds;  // a replayed display's recorded time (below 0: none)
extern long long replay_frame;  // a replayed display's recorded frame
extern Pace pace;
// The rate the text shows at a pace: days a second measured from the
// displays drawn; -1 without a pace or a measure.
double Shown_Days_Per_Second();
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
// The trails in the bodies' colours (m) or as seen from the body stood on (y).
void Draw_Trails_Seen();
// The GL texture body j (1..N) is drawn with.
unsigned Body_Texture_Name(int j);
// The colour body j (0 the star) is drawn in: the mean of its texture,
// brightened so that a thin line or a point of it reads on the black sky.
void Body_Colour(int j, float rgb[3]);
// The radius body j (0 the star) of `state` is drawn with: its drawn radius
// (the star's 0.2), or with z Enlarged_Radius's (presentation/labels.h):
// at least Sizes_Angle times its distance from the eye, but no more than
// half its distance from the star.
double Drawn_Radius(int j, const double* state);

// ---- Osculating orbits (g) ---------------------------------------------------------
// Open orbits are drawn out to this distance from their focus.
enum { OPEN_CONIC_REACH = 100 };
// `count` points of the conic about `focus` through the relative position x
// and velocity v with parameter pair_mu: an ellipse at eccentric anomalies
// 2 pi k / count from pericentre; an open orbit at true anomalies spread
// evenly within the reach. Returns the points made, 0 when there is no
// conic (no angular momentum, no mass, not finite).
int Conic_Points(const double focus[3], const double x[3], const double v[3], double pair_mu, int count,
                 double (*points)[3]);
// Body j's osculating conic in the system's `state`, about its primary in
// its file's frame (element_frame); `closed` says an ellipse.
int Osculating_Orbit(const System& system, const double* state, int j, int count, double (*points)[3], bool& closed);
// The points each orbit is drawn with, for a system of `bodies`.
int Orbit_Point_Count(int bodies);
// Every body's osculating orbit as a thin line in its colour, while g is on.
void Draw_Orbits();
// Keeps the large buffers of software GL in the heap between frames.
void Tune_Allocator();

// ---- On-screen text and screenshots ------------------------------------------
// The plausibility check's lines of the system shown (Check_Plausibility),
// said on the console at its load: they end the state text (t) and, for
// WARNING_DISPLAYS displays after the load, stand over the picture at its
// top centre. Another system's load replaces them (none: nothing shown).
enum { WARNING_DISPLAYS = 500 };  // about five seconds at 100 displays a second
void Show_Warnings(const std::vector<std::string>& lines);
// The lines as shown, each "warning: ...".
void Warning_Lines(std::vector<std::string>& lines);
// After frames are advanced: the live state that has stopped being finite
// (a close encounter, two bodies in one place) is said once a recording,
// on the console and as the warnings are shown, unless its load gave some.
void Watch_State_Finite(const double* live_state);
// Drawn last, over everything, in freeglut's bitmap fonts on a dark panel
// (names with a dark shadow), and kept inside the window at any size.
void Draw_Overlay();
// Once, before the first frame with text is drawn (it draws in the back
// buffer): the fonts' glyphs as textures. Nothing while no text is shown.
void Prepare_Overlay();
// The panels Draw_Overlay draws, in window pixels from the top-left corner.
struct Overlay_Box {
    int left, top, width, height;
};
// The state's (t), the help's (h) and the selected body's, those shown, in
// that order.
int Overlay_Boxes(Overlay_Box boxes[3]);
// The names as the text (t) places them with the scene's matrices in force:
// each one's box (outline included) in window pixels from the top left and
// its label, and the help's box (moved clear of them where it can be; all
// 0 while it is not shown). Returns the names placed.
int Name_Boxes(std::vector<Overlay_Box>& boxes, std::vector<std::string>& labels, Overlay_Box& help_box);
// The selected body's panel: name, mass, distance from the star, speed, a,
// e, i and period, in the world's units where the Work File gives them.
void Selection_Lines(std::vector<std::string>& lines);

// Where body j (0 the star, at the origin) of `state` lies in the window
// under the given matrices: its centre (wx, wy, depth wz) and the radius of
// its sphere on screen in pixels (edge; -1 when its edge cannot be
// projected). Returns 1, or 0 when the centre is behind the eye or beyond
// the far plane. The names and the click both place bodies by it.
int Project_Body(int j, const double* state, const double model[16], const double projection[16],
                 const int viewport[4], double& wx, double& wy, double& wz, double& edge);
// The lines of the system's state (t) as the window shows it.
void Info_Lines(std::vector<std::string>& lines);
// Saves the frame just drawn (the back buffer, window_width x window_height)
// as SYSTEM-frame-NNNNNN.png in the working directory, never over a file
// that exists. Returns 0 with "Saved the window as PATH" in `report`, or -1
// with the reason there.
int Save_Screenshot(std::string& report);
// "SYSTEM-frame-NNNNNN.png" (with `extension` ".png") for the frame shown;
// from `copy` 2 on "SYSTEM-frame-NNNNNN-COPY.png", for a name already taken.
std::string Frame_File_Name(const char* extension, int copy);
// A system's name as a file name's stem: letters, digits, '.', '-', '_'.
std::string File_Stem(const char* name);
// The PNG writer behind it: 8-bit RGB rows, bottom row first as GL reads
// them, into a new file. Returns 0; 1 when a file of that name exists
// (nothing is written); -1 with the reason in `error`.
int Write_PNG(const char* path, const unsigned char* rgb, int width, int height, std::string& error);

// ---- Inputs ----------------------------------------------------------------------
// Every input that changes what is shown. Its numbers: a key's code and the
// pointer (key-down, key-up); button, state and pointer; the pointer
// (drag); the menu entry; the window's width and height (reshape); the rate
// --rate sets at the start, frames per display and displays per frame.
enum Input_Kind {
    INPUT_KEY_DOWN,
    INPUT_KEY_UP,
    INPUT_BUTTON,
    INPUT_DRAG,
    INPUT_MENU,
    INPUT_RESHAPE,
    INPUT_RATE,
    INPUT_KIND_COUNT
};
struct Session_Input {
    int kind;
    int a, b, c, d;
};
// --rate's days a second in a session's input (rate 0 0 DIGITS EXPONENT:
// DIGITS times ten to the EXPONENT, nine digits), and back.
Session_Input Pace_Input(double days_per_second);
double Input_Pace(const Session_Input& input);

// ---- Rendering without a window, video --------------------------------------
// orrery --render: `frames` displayed frames at `width` x `height` into a
// folder of PNGs or a video, without an X display. With `text` what t shows.
struct Session;
struct Render_Options {
    std::string out;  // a folder (existing, or ending in '/') or a .mp4, .webm or .mkv
    long long frames = 0;
    int width = 1200, height = 700;
    int fps = 30;  // a video's frames per second
    bool text = false;
    bool size_given = false;           // --size named
    bool overwrite = false;            // --overwrite: an existing video, or a folder's frames, replaced
    const Session* session = nullptr;  // a session replayed, else the start view
    std::vector<Session_Input> start;  // inputs before the first frame (--paused, --orbits, --view, --rate)
};
enum { MAX_RENDER_WIDTH = 3840, MAX_RENDER_HEIGHT = 2160, MIN_RENDER_SIZE = 16 };
// What the text says of frames drawn per second in an offscreen context
// until a render gives its video's frames a second: the window's nominal
// rate, a display every 10 ms.
enum { RENDER_FRAMES_DRAWN_PER_SECOND = 100 };
// Renders the loaded system; returns the exit status: 0; 1 no offscreen
// OpenGL; 2 an OUT that is neither a folder nor a video name; 3 nothing
// could be written (a missing encoder, a folder that cannot be written, a
// full disc, a file that exists), with a message on stderr each time; 130
// interrupted (SIGINT, SIGTERM), the video removed.
int Render_Offscreen(const Render_Options& options);
// What Render_Offscreen refuses before it draws (the OUT that is neither a
// folder nor a video, 2; a video that exists or a folder holding frames of
// `system_name`, 3, unless options.overwrite), said on stderr; 0 to go on.
// Checked before anything is loaded, so that a refusal is the first line.
int Check_Render_Output(const Render_Options& options, const std::string& system_name);
// Its parts: an offscreen context of that size made current, with the
// scene set up, whole frames and the fixed frames-drawn figure (false with
// the reason in `error`); one displayed frame composed and read back into
// `rgb` (bottom row first); the context closed.
bool Open_Offscreen(int width, int height, std::string& error);
void Render_Frame(std::vector<unsigned char>& rgb);
void Close_Offscreen();

enum Video_Kinds { VIDEO_NONE, VIDEO_MP4, VIDEO_WEBM, VIDEO_MKV };
int Video_Kind(const std::string& path);  // by the name's ending
// A video being written: H.264 into .mp4 and .mkv, VP9 into .webm, yuv420p,
// `fps` frames a second, under a temporary name beside `path` until
// Close_Video keeps it. Open_Video returns nullptr with the reason in
// `error` (a missing encoder, a file that exists, a folder that cannot be
// written); the others return 0, or -1 with the reason.
struct Video_Encoder;
// With `overwrite` a file of that name is replaced when the video is done.
// The encoder runs VIDEO_THREADS threads on any machine, so that the same
// frames make the same bytes everywhere.
enum { VIDEO_THREADS = 4 };
Video_Encoder* Open_Video(const std::string& path, int width, int height, int fps, std::string& error,
                          bool overwrite = false);
// One frame, RGB rows bottom first as glReadPixels gives them.
int Encode_Video_Frame(Video_Encoder* video, const unsigned char* rgb, std::string& error);
// Finishes and renames the video to its path when `keep` (never over a file
// that exists), else removes it; frees the encoder either way.
int Close_Video(Video_Encoder* video, bool keep, std::string& error);
// ---- Sessions recorded and replayed -------------------------------------------
// One display of a session: the inputs that took effect at it, in order,
// then what it showed and what the machine made of it.
struct Session_Display {
    std::vector<Session_Input> inputs;
    long long frame = 0;                   // the frame shown
    long long steps = 0;                   // the integration steps the display made
    double frames_drawn_per_second = 0.0;  // the figure the text showed
    // At a pace (--rate): the display's time in seconds on the display clock
    // and the rate in days a second the text showed (-1: not recorded).
    double seconds = -1.0;
    double days_per_second = -1.0;
};
// A Work File a session loaded: the name as it was given (a path relative to
// the session's folder, or a name looked up in the data folders), the
// SHA-256 of its content ("none" when none was found), and where it was
// found then.
struct Session_File {
    std::string name, digest, from;
    bool first = false;  // the system the session starts with; the others are menu reloads
};
struct Session {
    int version = 2;
    std::string work_file;      // the Work File's path (version 1), or its name as given, or
    bool solar_system = false;  // the Solar System at solar_system_jd
    double solar_system_jd = 0.0;
    int width = 0, height = 0;  // the window's size at its first reshape
    std::vector<Session_Display> displays;
    std::vector<Session_File> files;  // every Work File it loaded, in order (version 2)
    std::string folder;               // the session file's folder, for relative names
};
// Applies one input: the GLUT callbacks (Glut_*) and a replay both call it,
// and while a session is recorded it is written down first.
void Apply_Input(const Session_Input& input);
void Glut_Key_Down(unsigned char key, int x, int y);
void Glut_Key_Up(unsigned char key, int x, int y);
void Glut_Mouse_Button(int button, int state, int x, int y);
void Glut_Mouse_Drag(int x, int y);
void Glut_Menu(int value);
void Glut_Reshape(int width, int height);
// Starts writing a session to a new file (never over one): the version
// line, then the system it starts with: the Work File `work_file` as it was
// given (found at `found`), or the Solar System at `solar_system_jd` when
// `work_file` is empty. Returns 0, or -1 with the reason in `error`. Every
// line is written whole or not at all: a write that fails (a full disc) is
// reported on standard error at once, the file ends at its last whole line
// and recording stops; Recording_Failed() then says so, and the exit status.
int Start_Recording(const std::string& path, const std::string& work_file, const std::string& found,
                    double solar_system_jd, std::string& error);
bool Recording_Failed();
// The SHA-256 of a file's content, as 64 hex digits; "" when it cannot be read.
std::string File_Digest(const std::string& path);
// Reads a session file; -1 with the reason (naming the line of a damaged
// file) in `error`.
int Read_Session(const std::string& path, Session& session, std::string& error);
// Before a replay: every Work File the session loaded is found again, by its
// name (a path from the session's folder, or through the data folders) or
// where it was found when recorded, with the same content. Returns 0, and
// the first's path in `session.work_file`; or -1 with, in `report`, each
// file that is missing or differs. With `anyway` the replay goes on with
// what it finds, the report then a warning.
int Check_Session_Files(Session& session, bool anyway, std::string& report);
// The file a replay loads for a menu reload of the Work File `name`: the one
// the check found, or "" to look it up as usual.
std::string Replay_Work_File(const char* name);
// Replays `session` from the next display on (kept by reference); offscreen
// the picture keeps its size whatever the window's size was.
void Start_Replay(const Session& session, bool offscreen);
bool Replay_Running();   // displays of the session remain
bool Replay_Departed();  // a display made other frames than recorded (said on stderr)
// Called by Compose_Frame first and last: a replay's inputs, steps and
// figure for the display; a recording's display line.
void Begin_Session_Display();
void End_Session_Display();
// The integration steps the current display made; in a replay, the steps it
// may make (-1: live, within the processor-time budget).
extern long long display_steps;
extern long long step_allowance;

// v: the window recorded to SYSTEM-frame-NNNNNN.mp4 in the working folder
// (H.264, 30 frames a second, every display one frame: the display waits
// for the encoder). Record_Window_Frame starts or stops it when v asked
// and encodes the frame just drawn; each start and end is announced on the
// console. Stop_Window_Video finishes a video being recorded (at exit too).
void Record_Window_Frame();
void Stop_Window_Video();

// rename() that never replaces: -1 with errno EEXIST where `to` exists.
int Rename_No_Replace(const char* from, const char* to);

#endif
