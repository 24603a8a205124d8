// Sessions: every input that changes what the window shows, recorded with
// the display at which it took effect, and replayed in a window or
// offscreen. All input, live or replayed, goes through Apply_Input, so a
// replay takes no path that live input does not.
//
// What depends on the machine is recorded too: the integration steps each
// display made within its processor-time budget, and the frames-drawn
// figure the text showed. A replay makes exactly those steps and shows that
// figure, so every display is what the live window showed, bit for bit.
// The format is in the README ("Sessions").
#include <GL/freeglut.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

static const char* const Session_Version_Line = "orrery session 1";
static const char* const Input_Words[INPUT_KIND_COUNT] = {"key-down", "key-up", "button", "drag", "menu", "reshape"};

static FILE* recording = nullptr;
static const Session* replaying = nullptr;
static size_t replay_display = 0;  // the next display of the replay
static bool replay_offscreen = false;
static bool replay_departed = false;

int Start_Recording(const std::string& path, const std::string& source_line, std::string& error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + (errno == EEXIST ? " exists: it is not replaced" : std::string(": ") + std::strerror(errno));
        return -1;
    }
    recording = fdopen(fd, "w");
    if (recording == nullptr) {
        error = path + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    std::fprintf(recording, "%s\n%s\n", Session_Version_Line, source_line.c_str());
    std::fflush(recording);
    return 0;
}

static void Finish_Recording()
{
    if (recording == nullptr) return;
    std::fclose(recording);
    recording = nullptr;
}

void Apply_Input(const Session_Input& input)
{
    if (recording != nullptr) {
        std::fprintf(recording, "%s %d %d %d %d\n", Input_Words[input.kind], input.a, input.b, input.c, input.d);
        std::fflush(recording);
    }
    switch (input.kind) {
    case INPUT_KEY_DOWN: On_Key_Down(static_cast<unsigned char>(input.a), input.b, input.c); break;
    case INPUT_KEY_UP: On_Key_Up(static_cast<unsigned char>(input.a), input.b, input.c); break;
    case INPUT_BUTTON: On_Mouse_Button(input.a, input.b, input.c, input.d); break;
    case INPUT_DRAG: On_Mouse_Drag(input.a, input.b); break;
    case INPUT_MENU:
        if (input.a == 7) {
            if (replaying != nullptr) break;  // a replay ends with its session, not the program
            Finish_Recording();
            std::exit(0);
        }
        Reload_Scenario(input.a);
        break;
    case INPUT_RESHAPE:
        if (!replay_offscreen) On_Reshape(input.a, input.b);  // offscreen the picture keeps its size
        break;
    default: break;
    }
}

// GLUT's callbacks: live input, ignored while a session replays in the window.
static bool Live_Input() { return replaying == nullptr; }
void Glut_Key_Down(unsigned char key, int x, int y)
{
    if (Live_Input()) Apply_Input({INPUT_KEY_DOWN, key, x, y, 0});
}
void Glut_Key_Up(unsigned char key, int x, int y)
{
    if (Live_Input()) Apply_Input({INPUT_KEY_UP, key, x, y, 0});
}
void Glut_Mouse_Button(int button, int state, int x, int y)
{
    if (Live_Input()) Apply_Input({INPUT_BUTTON, button, state, x, y});
}
void Glut_Mouse_Drag(int x, int y)
{
    if (Live_Input()) Apply_Input({INPUT_DRAG, x, y, 0, 0});
}
void Glut_Menu(int value)
{
    if (Live_Input()) Apply_Input({INPUT_MENU, value, 0, 0, 0});
    glutPostRedisplay();
}
void Glut_Reshape(int width, int height) { Apply_Input({INPUT_RESHAPE, width, height, 0, 0}); }

void Start_Replay(const Session& session, bool offscreen)
{
    replaying = &session;
    replay_display = 0;
    replay_offscreen = offscreen;
    replay_departed = false;
}

bool Replay_Running() { return replaying != nullptr && replay_display < replaying->displays.size(); }

bool Replay_Departed() { return replay_departed; }

void Begin_Session_Display()
{
    if (!Replay_Running()) {
        if (replaying != nullptr) {  // the session is over: live from here
            replaying = nullptr;
            step_allowance = -1;
        }
        return;
    }
    const Session_Display& display = replaying->displays[replay_display];
    for (const Session_Input& input : display.inputs) Apply_Input(input);
    step_allowance = display.steps;
    frames_drawn_per_second = display.frames_drawn_per_second;
}

void End_Session_Display()
{
    if (recording != nullptr) {
        std::fprintf(recording, "display %lld %lld %.17g\n", Shown_Frame(), display_steps, frames_drawn_per_second);
        std::fflush(recording);
    }
    if (Replay_Running()) {
        const Session_Display& display = replaying->displays[replay_display];
        if (!replay_departed && (display.frame != Shown_Frame() || display.steps != display_steps)) {
            std::fprintf(stderr, "orrery: the replay departs from the session at display %zu (frame %lld, not %lld)\n",
                         replay_display + 1, Shown_Frame(), display.frame);
            replay_departed = true;
        }
        replay_display = replay_display + 1;
    }
}

// ---- Reading ---------------------------------------------------------------------------
int Read_Session(const std::string& path, Session& session, std::string& error)
{
    FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) {
        error = path + ": " + std::strerror(errno);
        return -1;
    }
    session = Session();
    char line[4096];
    int number = 0;
    Session_Display pending;
    bool source = false;
    auto damaged = [&](const char* why) {
        error = path + " line " + std::to_string(number) + ": " + why + ": the session file is damaged";
        std::fclose(file);
        return -1;
    };
    while (std::fgets(line, sizeof line, file) != nullptr) {
        number = number + 1;
        const size_t length = std::strlen(line);
        if (length == 0 || line[length - 1] != '\n') return damaged("a line without its end");
        line[length - 1] = '\0';
        if (number == 1) {
            if (std::strcmp(line, Session_Version_Line) != 0) return damaged("not \"orrery session 1\"");
            continue;
        }
        if (number == 2) {
            if (std::strncmp(line, "work-file ", 10) == 0 && line[10] != '\0') {
                session.work_file = line + 10;
            } else if (char* end;
                       std::strncmp(line, "solar-system ", 13) == 0 &&
                       (session.solar_system_jd = std::strtod(line + 13, &end), *end == '\0' && end != line + 13)) {
                session.solar_system = true;
            } else {
                return damaged("no \"work-file PATH\" or \"solar-system JD\"");
            }
            source = true;
            continue;
        }
        char word[32];
        int used = 0;
        if (std::sscanf(line, "%31s%n", word, &used) != 1) return damaged("an empty line");
        if (std::strcmp(word, "display") == 0) {
            long long frame = 0, steps = 0;
            double fps = 0;
            int end = 0;
            if (std::sscanf(line + used, " %lld %lld %lf%n", &frame, &steps, &fps, &end) != 3 ||
                line[used + end] != '\0' || steps < 0)
                return damaged("a display line is not \"display FRAME STEPS FPS\"");
            pending.frame = frame;
            pending.steps = steps;
            pending.frames_drawn_per_second = fps;
            session.displays.push_back(pending);
            pending = Session_Display();
            continue;
        }
        int kind = -1;
        for (int k = 0; k < INPUT_KIND_COUNT; ++k)
            if (std::strcmp(word, Input_Words[k]) == 0) kind = k;
        if (kind < 0) return damaged("an unknown line");
        Session_Input input{kind, 0, 0, 0, 0};
        int end = 0;
        if (std::sscanf(line + used, " %d %d %d %d%n", &input.a, &input.b, &input.c, &input.d, &end) != 4 ||
            line[used + end] != '\0')
            return damaged("an input line is not \"WORD A B C D\"");
        const bool sound = (kind != INPUT_KEY_DOWN && kind != INPUT_KEY_UP) || (input.a >= 0 && input.a <= 255);
        if (!sound || (kind == INPUT_RESHAPE && (input.a < 0 || input.b < 0 || input.a > 16384 || input.b > 16384)))
            return damaged("an input out of range");
        if (kind == INPUT_RESHAPE && session.width == 0) {
            session.width = input.a;
            session.height = input.b;
        }
        pending.inputs.push_back(input);
    }
    const bool read_error = std::ferror(file) != 0;
    std::fclose(file);
    if (read_error) {
        error = path + ": cannot be read";
        return -1;
    }
    if (!source) {
        error = path + ": no version line and Work File: the session file is damaged";
        return -1;
    }
    if (session.displays.empty()) {
        error = path + ": no display recorded: nothing to replay";
        return -1;
    }
    return 0;
}
