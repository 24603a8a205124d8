// The window's frame loop. A 10 ms timer posts a redisplay; each display flies
// the camera by the held keys, draws the sky around the eye, advances the
// simulation by one frame and draws the turning sun, the bodies and, while
// trails are on, every recorded position as a point.
//
// Between frames texturing is on and lighting and depth testing are off.
#include <GL/freeglut.h>
#include <GL/glx.h>
#include <malloc.h>
#include <signal.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

int window_width = 0;
int window_height = 0;
int pointer_width = 0;
int pointer_height = 0;

// The system shown, made at the first use; replaced whole by Show_System.
static System* shown_system = nullptr;

System& Shown_System()
{
    if (shown_system == nullptr) shown_system = Create_System(HISTORY_ROWS);
    if (shown_system == nullptr) {
        std::fprintf(stderr, "orrery: out of memory for the system\n");
        std::exit(1);
    }
    return *shown_system;
}

void Show_System(System* system)
{
    if (system == nullptr || system == shown_system) return;
    if (shown_system != nullptr) {
        // The count of recordings goes on: whatever the viewer derived from
        // the old system's rows (trails, the review, the step's cost) is
        // then seen to belong to another recording.
        system->history_generation = system->history_generation + shown_system->history_generation;
        Free_System(shown_system);
    }
    shown_system = system;
}

static Texture* stars = nullptr;
static Texture* sun = nullptr;
static Texture* jupiter = nullptr;
static Texture* mars = nullptr;
static Texture* mercury = nullptr;
static Texture* moon = nullptr;
static Texture* neptune = nullptr;
static Texture* pluto = nullptr;
static Texture* saturn = nullptr;
static Texture* uranus = nullptr;
static Texture* venus = nullptr;
static Texture* earth = nullptr;

// Every texture a body has worn, by its image path or "#rrggbb": made once,
// the first time a body wears it, and kept for the run.
static std::map<std::string, Texture*> body_textures;

// One quadric for the whole run: spheres are drawn every frame.
static GLUquadric* quadric = nullptr;

void Init_Scene()
{
    Init_Scene_State();
    On_Timer(0);
}

void Init_Scene_State()
{
    glClearColor(0, 0, 0, 0);
    glShadeModel(GL_SMOOTH);
    glEnable(GL_TEXTURE_2D);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();

    const GLfloat matSpecular[] = {1, 1, 1, 1};
    const GLfloat matShininess[] = {20};
    const GLfloat matAmbience[] = {0.3f, 0.3f, 0.3f, 1};
    glMaterialfv(GL_FRONT, GL_SPECULAR, matSpecular);
    glMaterialfv(GL_FRONT, GL_SHININESS, matShininess);
    glMaterialfv(GL_FRONT, GL_AMBIENT, matAmbience);

    const GLfloat lightAmbient[] = {0.3f, 0.3f, 0.3f, 1};
    const GLfloat lightDiffuse[] = {1, 1, 1, 1};
    const GLfloat lightSpecular[] = {1, 1, 1, 1};
    glLightfv(GL_LIGHT0, GL_AMBIENT, lightAmbient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, lightDiffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, lightSpecular);
    glEnable(GL_LIGHT0);

    stars = new Texture("images/stars.tga");
    sun = new Texture("images/sun.tga");
    jupiter = new Texture("images/jupiter.tga");
    mars = new Texture("images/mars.tga");
    mercury = new Texture("images/mercury.tga");
    moon = new Texture("images/moon.tga");
    neptune = new Texture("images/neptune.tga");
    pluto = new Texture("images/pluto.tga");
    saturn = new Texture("images/saturn.tga");
    uranus = new Texture("images/uranus.tga");
    venus = new Texture("images/venus.tga");
    earth = new Texture("images/earth.tga");  // last, so that the eleven before keep their texture names
    const std::pair<const char*, Texture*> loaded[] = {
        {"images/sun.tga", sun},         {"images/jupiter.tga", jupiter}, {"images/mars.tga", mars},
        {"images/mercury.tga", mercury}, {"images/moon.tga", moon},       {"images/neptune.tga", neptune},
        {"images/pluto.tga", pluto},     {"images/saturn.tga", saturn},   {"images/uranus.tga", uranus},
        {"images/venus.tga", venus},     {"images/earth.tga", earth}};
    for (const auto& texture : loaded) body_textures[texture.first] = texture.second;

    quadric = gluNewQuadric();
    for (bool& flag : Key_Flags) flag = false;
}

volatile sig_atomic_t interrupt_signal = 0;

static void On_Interrupt_Signal(int) { interrupt_signal = 1; }

void Watch_Interrupts(bool hang_up_too)
{
    struct sigaction action = {};
    action.sa_handler = On_Interrupt_Signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    if (hang_up_too) sigaction(SIGHUP, &action, nullptr);
}

void On_Timer(int)
{
    // Between displays: a video being recorded is finished (as v again
    // would, at exit) and the session's lines are all written already.
    if (interrupt_signal) std::exit(130);
    glutPostRedisplay();
    glutTimerFunc(10, On_Timer, 0);
}

void On_Reshape(int width, int height)
{
    window_width = width;
    window_height = height;
    pointer_width = width;
    pointer_height = height;
    glViewport(0, 0, width, height);
}

void Draw_Skybox()
{
    static const float faces[6][4][3] = {
        {{-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}},     {{1, 1, 1}, {1, 1, -1}, {1, -1, -1}, {1, -1, 1}},
        {{1, 1, -1}, {-1, 1, -1}, {-1, -1, -1}, {1, -1, -1}}, {{-1, -1, -1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}},
        {{-1, 1, -1}, {1, 1, -1}, {1, 1, 1}, {-1, 1, 1}},     {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}},
    };
    static const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    glBegin(GL_QUADS);
    for (const auto& face : faces)
        for (int v = 0; v < 4; ++v) {
            glTexCoord2f(corners[v][0], corners[v][1]);
            glVertex3f(face[v][0], face[v][1], face[v][2]);
        }
    glEnd();
}

// The texture of Body_Image's choice, made the first time it is worn.
static const Texture* Texture_Of(const std::string& image)
{
    Texture*& texture = body_textures[image];
    if (texture == nullptr) {
        if (image.size() == 7 && image[0] == '#') {
            const unsigned long rgb = std::strtoul(image.c_str() + 1, nullptr, 16);
            texture = new Texture(static_cast<unsigned char>(rgb >> 16), static_cast<unsigned char>(rgb >> 8),
                                  static_cast<unsigned char>(rgb));
        } else {
            texture = new Texture(image.c_str());
        }
    }
    return texture;
}

// Each body's texture for the system shown, found once for each recording
// (a restart or another system), not at every frame.
static std::vector<const Texture*> worn;
static long long worn_generation = -1;

static const Texture* Body_Texture(int i)
{
    const System& sys = Shown_System();
    if (worn_generation != sys.history_generation || static_cast<int>(worn.size()) != sys.Bodies + 1) {
        worn_generation = sys.history_generation;
        worn.assign(static_cast<size_t>(sys.Bodies) + 1, nullptr);
        for (int j = 0; j <= sys.Bodies; ++j) worn[j] = Texture_Of(Body_Image(sys, j));
    }
    return i >= 0 && i < static_cast<int>(worn.size()) ? worn[i] : moon;
}

// Trails. Every recorded position of every body, rows history_rows - 1 down
// to 1, as points in white modulated by the last bound texture. History rows
// are stored compactly, so a body's positions are three doubles every
// history_stride values: GL reads them from there as a client-side vertex
// array (converted to float as glVertex3f would), one batch per body, with
// no copy of the history and no per-point call.
//
// GL may refuse a stride above 2048 bytes (GL_MAX_VERTEX_ATTRIB_STRIDE is at
// least that where it is enforced, and a refused pointer is left unset), and
// rows of 43 or more bodies are wider. For those, each body's positions are
// copied into a packed float array of its own as the rows are recorded (the
// conversion glVertex3f makes), and the arrays are drawn from there.
bool trails_immediate = false;

enum { MAX_TRAIL_STRIDE_BYTES = 2048 };

static float* trail_points = nullptr;    // body j's points from (j - 1) * HISTORY_ROWS * 3
static long long trail_generation = -1;  // history_generation the copies belong to
static int trail_rows = 0;               // rows 1 .. trail_rows - 1 copied

// One reservation for the largest system, of which only the pages written
// cost memory.
static bool Trail_Points_Available()
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        const size_t bytes = sizeof(float) * 3 * static_cast<size_t>(MAX_BODIES) * HISTORY_ROWS;
        void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (block != MAP_FAILED) trail_points = static_cast<float*>(block);
    }
    return trail_points != nullptr;
}

static float* Body_Trail(int j) { return trail_points + static_cast<size_t>(j - 1) * HISTORY_ROWS * 3; }

// Brings the packed copies up to history_rows; only rows recorded since the
// last call are read.
static void Update_Trail_Points()
{
    const System& sys = Shown_System();
    if (trail_generation != sys.history_generation || trail_rows > sys.history_rows) {
        trail_generation = sys.history_generation;
        trail_rows = 1;
    }
    for (int r = trail_rows; r < sys.history_rows; ++r) {
        const double* row = History_Row(sys, r);
        for (int j = 1; j <= sys.Bodies; ++j) {
            float* p = Body_Trail(j) + static_cast<size_t>(r - 1) * 3;
            p[0] = static_cast<float>(row[3 * j - 2]);
            p[1] = static_cast<float>(row[3 * j - 1]);
            p[2] = static_cast<float>(row[3 * j]);
        }
    }
    if (sys.history_rows > trail_rows) trail_rows = sys.history_rows;
}

unsigned Body_Texture_Name(int j) { return Body_Texture(j)->Texture_Name(); }

void Draw_Trails_Immediate(const double* rows, size_t stride)
{
    const System& sys = Shown_System();
    int first, end;
    Trail_Rows(first, end);
    for (int j = 1; j <= sys.Bodies; ++j) {
        glBegin(GL_POINTS);
        for (int r = end - 1; r >= first; --r) {
            const double* row = rows + static_cast<size_t>(r) * stride;
            glVertex3f(static_cast<float>(row[3 * j - 2]), static_cast<float>(row[3 * j - 1]),
                       static_cast<float>(row[3 * j]));
        }
        glEnd();
    }
}

void Draw_Trails()
{
    const System& sys = Shown_System();
    // Rows recorded for another model (a load whose states could not be
    // built) have another width: nothing of them is drawn.
    int first, end;
    Trail_Rows(first, end);
    if (end - first < 1 || sys.history_stride != sys.state_length) return;
    if (trails_immediate) {
        Draw_Trails_Immediate(History_Row(sys, 0), static_cast<size_t>(sys.history_stride));
        return;
    }
    // All points share one colour and one depth rule, so the order within a
    // body's batch does not change the picture.
    const size_t stride_bytes = sizeof(double) * static_cast<size_t>(sys.history_stride);
    const bool in_place = stride_bytes <= MAX_TRAIL_STRIDE_BYTES;
    if (!in_place) {
        if (!Trail_Points_Available()) {
            Draw_Trails_Immediate(History_Row(sys, 0), static_cast<size_t>(sys.history_stride));
            return;
        }
        Update_Trail_Points();
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    for (int j = 1; j <= sys.Bodies; ++j) {
        if (in_place)
            glVertexPointer(3, GL_DOUBLE, static_cast<GLsizei>(stride_bytes), History_Row(sys, first) + 3 * j - 2);
        else glVertexPointer(3, GL_FLOAT, 0, Body_Trail(j) + static_cast<size_t>(first - 1) * 3);
        glDrawArrays(GL_POINTS, 0, end - first);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

double Drawn_Radius(int j, const double* state)
{
    const System& sys = Shown_System();
    if (j == 0) return 0.2;
    const double radius = j > 0 && j <= sys.Bodies ? sys.Radius_Table[j] : 0.0;
    if (!viewer.sizes_enlarged || state == nullptr || j < 0 || j > sys.Bodies) return radius;
    const double eye[3] = {camera.position.x, camera.position.y, camera.position.z};
    return Enlarged_Radius(radius, state + 3 * j - 2, eye);
}

// The trails in the bodies' colours (m), or as seen from the body stood on
// (y): each recorded position relative to where the body stood on was then,
// put at where it stands now, so that from the eye every point lies in the
// direction the body had then, against the same stars. Seen from a body the
// star's trail is drawn too: its yearly path across the sky. Untextured
// points, in each body's colour with m, else white.
static std::vector<float> seen_points;

void Draw_Trails_Seen()
{
    const System& sys = Shown_System();
    const double* state = Drawn_State();
    int first, end;
    Trail_Rows(first, end);
    if (state == nullptr || end - first < 1 || sys.history_stride != sys.state_length) return;
    const int s = viewer.standing_body >= 1 && viewer.standing_body <= sys.Bodies ? viewer.standing_body : 0;
    double now[3] = {0.0, 0.0, 0.0};
    if (s > 0)
        for (int c = 0; c < 3; ++c) now[c] = state[3 * s - 2 + c];
    float colours[MAX_TABLE_ENTRIES][3];
    for (int j = 0; j <= sys.Bodies; ++j) {
        colours[j][0] = colours[j][1] = colours[j][2] = 1.0f;
        if (!viewer.trails_coloured) continue;
        // The colour's distance from white three times over: the mean
        // colours of most images are pale, and a trail is a line of single
        // pixels, in which pale tints look alike.
        Body_Colour(j, colours[j]);
        for (float& c : colours[j]) c = 1.0f - 3.0f * (1.0f - c) < 0.0f ? 0.0f : 1.0f - 3.0f * (1.0f - c);
    }
    glDisable(GL_TEXTURE_2D);
    glEnableClientState(GL_VERTEX_ARRAY);
    const size_t stride_bytes = sizeof(double) * static_cast<size_t>(sys.history_stride);
    for (int j = s > 0 ? 0 : 1; j <= sys.Bodies; ++j) {
        if (j == s) continue;  // the eye's own trail is the eye
        glColor3fv(colours[j]);
        if (s == 0 && stride_bytes <= MAX_TRAIL_STRIDE_BYTES) {
            // Where they are: straight from the rows, as Draw_Trails draws them.
            glVertexPointer(3, GL_DOUBLE, static_cast<GLsizei>(stride_bytes), History_Row(sys, first) + 3 * j - 2);
            glDrawArrays(GL_POINTS, 0, end - first);
            continue;
        }
        seen_points.resize(static_cast<size_t>(end - first) * 3);
        for (int r = first; r < end; ++r) {
            const double* row = History_Row(sys, r);
            float* p = &seen_points[static_cast<size_t>(r - first) * 3];
            for (int c = 0; c < 3; ++c) {
                const double at = j == 0 ? 0.0 : row[3 * j - 2 + c];
                const double from = s == 0 ? 0.0 : row[3 * s - 2 + c];
                p[c] = static_cast<float>(s == 0 ? at : (at - from) + now[c]);
            }
        }
        glVertexPointer(3, GL_FLOAT, 0, seen_points.data());
        glDrawArrays(GL_POINTS, 0, end - first);
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glColor3f(1.0f, 1.0f, 1.0f);
    glEnable(GL_TEXTURE_2D);
}

void Tune_Allocator()
{
    // Software GL allocates and frees large buffers every frame; with glibc's
    // default thresholds they go back to the kernel and fault in again each
    // frame. Keeping them in the heap costs nothing elsewhere.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
    mallopt(M_TOP_PAD, 64 * 1024 * 1024);
}

void Begin_Frame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glColor3f(1, 1, 1);

    // A minimised window (height 0) would give no finite aspect: use 1.
    const float aspect =
        window_height != 0 ? static_cast<float>(window_width) / static_cast<float>(window_height) : 1.0f;
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluPerspective(70.0, static_cast<double>(aspect), static_cast<double>(0.001f), 500.0);

    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    camera.Apply_View();
    glBindTexture(GL_TEXTURE_2D, stars->Texture_Name());
    Draw_Skybox();

    camera.Apply_Position();
    const GLfloat lightPosition[] = {0, 0, 0, 1};
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    gluQuadricTexture(quadric, GL_TRUE);
    gluQuadricNormals(quadric, GLU_SMOOTH);
}

void Draw_Bodies()
{
    const System& sys = Shown_System();
    const double* state = Drawn_State();
    const double t = state != nullptr ? state[0] : 0.0;
    glBindTexture(GL_TEXTURE_2D, Body_Texture(0)->Texture_Name());
    glPushMatrix();
    glRotatef(static_cast<float>(t * 10.0), 0, 0, 1);
    glDisable(GL_LIGHTING);
    gluSphere(quadric, 0.2, 30, 30);
    glEnable(GL_LIGHTING);
    glPopMatrix();

    if (state != nullptr) {
        for (int i = 1; i <= sys.Bodies; ++i) {
            // The body stood on is around the eye: drawn, it would hide all.
            if (i == viewer.standing_body) continue;
            glBindTexture(GL_TEXTURE_2D, Body_Texture(i)->Texture_Name());
            glPushMatrix();
            glTranslatef(static_cast<float>(state[3 * i - 2]), static_cast<float>(state[3 * i - 1]),
                         static_cast<float>(state[3 * i]));
            gluSphere(quadric, viewer.sizes_enlarged ? Drawn_Radius(i, state) : sys.Radius_Table[i], 30, 30);
            glPopMatrix();
        }
    }

    if (viewer.trails_on) {
        glDisable(GL_LIGHTING);
        if (viewer.trails_coloured || viewer.standing_body > 0) {
            Draw_Trails_Seen();
        } else {
            // The points take white times the texture bound last: the one the
            // last body wears by its place in the file, whatever its name, so
            // that the trails look as they always did.
            if (state != nullptr && sys.Bodies > 0)
                glBindTexture(GL_TEXTURE_2D, Texture_Of(Place_Image(sys.Bodies))->Texture_Name());
            Draw_Trails();
        }
        glEnable(GL_LIGHTING);
    }
    if (viewer.orbits_shown) {
        glDisable(GL_LIGHTING);
        Draw_Orbits();
        glEnable(GL_LIGHTING);
    }

    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
}

// A frame of an enormous steps_per_frame would hold the event loop for
// minutes: keys, menu and exit would wait. So the display plays its frames
// (presentation/playback.h) within Live_Frame_Budget seconds, in parts, and
// draws the last finished frame meanwhile; the steps and the bits are those
// of Advance_Frame. The budget is this thread's processor time, not the wall
// clock's: on a busy machine a display then still makes the frames it would
// make on an idle one (n one frame, + its 2 ... 64) instead of losing some
// to the time other programs took.
//
// Offscreen every display makes all its frames (whole_frames): no budget,
// so that what is rendered does not depend on the machine, in parts of the
// window's budget each so that an interrupt is seen between two. A replay
// makes the steps its recorded display made.
static const double Live_Frame_Budget = 0.02;
bool whole_frames = false;

static double Clock_Seconds(clockid_t clock)
{
    timespec now;
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

static double Processor_Seconds() { return Clock_Seconds(CLOCK_THREAD_CPUTIME_ID); }
static double Seconds_Now() { return Clock_Seconds(CLOCK_MONOTONIC); }

long long display_steps = 0;
long long step_allowance = -1;

Playback playback;

static bool Render_Interrupted() { return interrupt_signal != 0; }

// Plays `frames` frames in `direction` within the display's budget, and
// counts their steps as the display's.
static int Play_Display_Frames(int direction, int frames)
{
    Play_Budget budget;
    budget.clock = Processor_Seconds;
    if (whole_frames) {
        budget.part_seconds = Live_Frame_Budget;
        budget.stopped = Render_Interrupted;
    } else {
        budget.seconds = Live_Frame_Budget;
    }
    if (step_allowance >= 0) budget.step_allowance = step_allowance > display_steps ? step_allowance - display_steps : 0;
    const long long made = Play_Frames(Shown_System(), playback, direction, frames, budget);
    display_steps = display_steps + playback.last_steps;
    return static_cast<int>(made);
}

int Advance_Frames_Within_Budget(int frames) { return Play_Display_Frames(1, frames); }

// ---- Time backward ------------------------------------------------------------------
// The frames shown while reviewing are the recorded ones, bit for bit, and
// where none was recorded they are integrated from the nearest one shown
// (the playback's review). A restart ends the review and the backward run:
// the new system runs forward from its start.
static bool Review_Current()
{
    const System& sys = Shown_System();
    if (playback.reviewing && playback.review_generation != sys.history_generation) viewer.backward = false;
    return Playback_Reviewing(sys, playback);
}

void Toggle_Backward()
{
    viewer.backward = !viewer.backward;
    // A live frame being made in parts stays as far as it got: the frames
    // integrated for the review have states of their own, and forward again
    // at the latest frame it goes on.
    if (viewer.backward && !Review_Current()) Begin_Review(Shown_System(), playback);
}

long long Shown_Frame() { return Playback_Frame(Shown_System(), playback); }

int Review_Frames(int frames)
{
    if (!Review_Current()) return 0;
    return Play_Display_Frames(viewer.backward ? -1 : 1, frames);
}

double display_seconds = 0.0;
double render_fps = 0.0;
double replay_seconds = -1.0;
long long replay_frame = 0;
Pace pace;
static long long displays_composed = 0;

static double Display_Seconds()
{
    if (replay_seconds >= 0.0) return replay_seconds;
    if (render_fps > 0.0) return static_cast<double>(displays_composed) / render_fps;
    return Seconds_Now();
}

double Shown_Days_Per_Second()
{
    if (!(viewer.paced_days_per_second > 0.0)) return -1.0;
    return Metered_Days_Per_Second(playback.rate_meter, display_seconds);
}

// At a pace: the frames this display makes so that the frames shown follow
// the days a second asked for by the display clock. A replay makes the
// frames its recorded display showed (its steps bound them as ever).
static int Paced_Display_Frames()
{
    const System& sys = Shown_System();
    const double days_per_frame = sys.steps_per_frame * sys.step_size * sys.time_unit_days;
    Set_Pace(pace, days_per_frame > 0.0 ? viewer.paced_days_per_second / days_per_frame : 0.0);
    const int paced = Paced_Frames(pace, display_seconds, MAX_FRAMES_PER_DISPLAY);
    if (step_allowance < 0) return paced;
    const long long shown = Shown_Frame();
    const long long frames = replay_frame > shown ? replay_frame - shown : shown - replay_frame;
    return frames > 0 ? static_cast<int>(frames) : step_allowance > 0 ? 1 : 0;
}

void Advance_Displayed_Frames()
{
    int frames = viewer.frames_per_display;
    if (viewer.paused) frames = viewer.single_frames_pending > 0 ? 1 : 0;
    if (viewer.paused) Restart_Pace(pace);  // on again, the pace counts from there
    if (!viewer.paused && viewer.paced_days_per_second > 0.0) {
        frames = Paced_Display_Frames();
        if (frames == 0) {
            viewer.frames_made = 0;
            return;
        }
    }
    // Slower than a frame a display (a session's old rate): a frame every so many displays.
    else if (!viewer.paused && viewer.displays_per_frame > 1) {
        viewer.display_phase = (viewer.display_phase + 1) % viewer.displays_per_frame;
        if (viewer.display_phase != 0) {
            viewer.frames_made = 0;
            return;
        }
        frames = 1;
    }
    if (frames == 0) return;
    const int made = Review_Current() ? Review_Frames(frames) : Advance_Frames_Within_Budget(frames);
    if (viewer.paused) viewer.single_frames_pending = viewer.single_frames_pending - made;
    viewer.frames_made = made;
    Watch_State_Finite(Live_State(Shown_System()));
}

const double* Drawn_State()
{
    Review_Current();
    return Playback_State(Shown_System(), playback);
}

double frames_drawn_per_second = 0.0;

static void Count_Frame_Drawn()
{
    static double since = 0.0;
    static int drawn = 0;
    const double now = Seconds_Now();
    if (since == 0.0) since = now;
    drawn = drawn + 1;
    if (now - since >= 0.5) {
        frames_drawn_per_second = drawn / (now - since);
        since = now;
        drawn = 0;
    }
}

static std::string screenshot_report;  // printed after the swap

// ---- v: the window as a video -----------------------------------------------------
static Video_Encoder* window_video = nullptr;
static std::string window_video_name;
static int window_video_width = 0, window_video_height = 0;
static long long window_video_frames = 0;
static long long window_video_first = 0, window_video_last = 0;  // the frames shown in its first and last
static double window_video_start = 0.0;                           // the wall clock at its first frame
static std::vector<unsigned char> window_video_rgb;

// The video plays in real time: WINDOW_VIDEO_FPS frames for each second of
// wall time it was recorded for, each the picture of the display that was
// on screen then (a display between two frames adds none; a slow display's
// picture stands for every frame it lasted, at most a second's).
enum { WINDOW_VIDEO_FPS = 30 };

// Encodes the frames begun by the clock at now, each the picture last read;
// false when the encoder failed, which closes the video.
static bool Encode_Due_Window_Frames(double now)
{
    const long long due = static_cast<long long>(std::floor((now - window_video_start) * WINDOW_VIDEO_FPS)) + 1;
    long long frames = due - window_video_frames;
    if (frames <= 0) return true;  // this 1/30 s has its frame already
    if (frames > WINDOW_VIDEO_FPS) {
        frames = WINDOW_VIDEO_FPS;  // a stall: a second of it, the clock moved on
        window_video_start = now - static_cast<double>(window_video_frames + frames - 1) / WINDOW_VIDEO_FPS;
    }
    std::string error;
    for (long long k = 0; k < frames; ++k)
        if (Encode_Video_Frame(window_video, window_video_rgb.data(), error) != 0) {
            std::printf("Could not record the window to %s: %s\n", window_video_name.c_str(), error.c_str());
            Close_Video(window_video, false, error);
            window_video = nullptr;
            std::fflush(stdout);
            return false;
        }
    window_video_frames = window_video_frames + frames;
    return true;
}

void Stop_Window_Video()
{
    if (window_video == nullptr) return;
    // The last picture stood until now (the display that stops the video is
    // not in it), and the seconds recorded end here, not after the flush.
    const double now = Seconds_Now();
    if (window_video_frames > 0 && !Encode_Due_Window_Frames(now)) return;
    const double seconds = window_video_frames > 0 ? now - window_video_start : 0.0;
    std::string error;
    const int result = Close_Video(window_video, true, error);
    window_video = nullptr;
    if (result == 0)
        std::printf("Saved the window's video as %s (%lld frames, %.3f s recorded: frames %lld to %lld)\n",
                    window_video_name.c_str(), window_video_frames, seconds, window_video_first,
                    window_video_last);
    else std::printf("Could not save the window's video as %s: %s\n", window_video_name.c_str(), error.c_str());
    std::fflush(stdout);
}

static void At_Exit_Stop_Window_Video() { Stop_Window_Video(); }

static void Start_Window_Video()
{
    // yuv420p wants even sizes: an odd row or column is left out.
    window_video_width = window_width - window_width % 2;
    window_video_height = window_height - window_height % 2;
    if (window_video_width < 2 || window_video_height < 2) return;
    std::string error;
    for (int copy = 1; copy < 1000 && window_video == nullptr; ++copy) {
        window_video_name = Frame_File_Name(".mp4", copy);
        if (access(window_video_name.c_str(), F_OK) == 0) continue;
        window_video =
            Open_Video(window_video_name, window_video_width, window_video_height, WINDOW_VIDEO_FPS, error);
        if (window_video == nullptr) break;
    }
    char folder[PATH_MAX];
    if (getcwd(folder, sizeof folder) != nullptr) window_video_name = std::string(folder) + "/" + window_video_name;
    if (window_video == nullptr) {
        std::printf("Could not record the window to %s: %s\n", window_video_name.c_str(), error.c_str());
    } else {
        static bool registered = false;
        if (!registered) registered = std::atexit(At_Exit_Stop_Window_Video) == 0;
        window_video_frames = 0;
        std::printf("Recording the window to %s\n", window_video_name.c_str());
    }
    std::fflush(stdout);
}

void Record_Window_Frame()
{
    if (viewer.video_toggle_pending) {
        viewer.video_toggle_pending = false;
        // Offscreen (a replayed v) the frames are rendered anyway.
        if (window_video != nullptr) Stop_Window_Video();
        else if (!whole_frames) Start_Window_Video();
    }
    if (window_video == nullptr) return;
    if (window_width < window_video_width || window_height < window_video_height) {
        Stop_Window_Video();  // the window became smaller than the video
        return;
    }
    const double now = Seconds_Now();
    const bool first_picture = window_video_frames == 0;
    if (first_picture) window_video_start = now;
    const long long due = static_cast<long long>(std::floor((now - window_video_start) * WINDOW_VIDEO_FPS)) + 1;
    if (due <= window_video_frames) return;  // this 1/30 s has its frame already
    // The frames begun before this display's belong to the picture before
    // it; the one begun last is this display's.
    if (!first_picture && !Encode_Due_Window_Frames(now - 1.0 / WINDOW_VIDEO_FPS)) return;
    window_video_rgb.resize(static_cast<size_t>(window_video_width) * window_video_height * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, window_video_width, window_video_height, GL_RGB, GL_UNSIGNED_BYTE, window_video_rgb.data());
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    if (!Encode_Due_Window_Frames(now)) return;
    if (first_picture) window_video_first = Shown_Frame();
    window_video_last = Shown_Frame();
}

// The frame: held keys, the frames advanced, the followed body, then the
// picture. The advance comes before the view is set so that a followed
// body is drawn where the camera now keeps it; it touches no GL state, so
// the picture is the same as with the advance between the sky and the
// bodies.
void Compose_Frame()
{
    Begin_Session_Display();
    display_seconds = Display_Seconds();
    displays_composed = displays_composed + 1;
    display_steps = 0;
    Apply_Held_Keys();
    Advance_Displayed_Frames();
    if (const double* shown = Drawn_State())
        Meter_Display(playback.rate_meter, display_seconds, shown[0], Shown_System().history_generation,
                      Shown_System().time_unit_days);
    Follow_Body();
    Stand_On_Body();
    if (viewer.framing_pending != FRAME_NONE) {  // f or u: the window's size is known here
        Frame_System(viewer.framing_pending);
        viewer.framing_pending = FRAME_NONE;
    }
    Prepare_Overlay();
    Begin_Frame();
    Draw_Bodies();
    if (viewer.click_pending) Resolve_Click();
    Draw_Overlay();
    Record_Window_Frame();
    if (viewer.screenshot_pending) {
        viewer.screenshot_pending = false;
        // Offscreen (a replayed p) every frame is saved anyway.
        if (!whole_frames) Save_Screenshot(screenshot_report);
    }
    End_Session_Display();
}

// A saved window is announced only once the X server holds the swapped
// picture, so that whoever reads the line and looks at the window sees the
// frame that was saved, not the one before it.
void Display_Frame()
{
    Compose_Frame();
    glFlush();
    glutSwapBuffers();
    if (!screenshot_report.empty()) {
        glFinish();
        if (Display* x = glXGetCurrentDisplay()) XSync(x, False);
        std::printf("%s\n", screenshot_report.c_str());
        std::fflush(stdout);
        screenshot_report.clear();
    }
    Count_Frame_Drawn();
}
