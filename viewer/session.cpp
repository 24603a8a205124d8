// Sessions: every input that changes what the window shows, recorded with
// the display at which it took effect, and replayed in a window or
// offscreen. All input, live or replayed, goes through Apply_Input, so a
// replay takes no path that live input does not.
//
// What depends on the machine is recorded too: the integration steps each
// display made within its processor-time budget, and the frames-drawn
// figure the text showed. A replay makes exactly those steps and shows that
// figure, so every display is what the live window showed, bit for bit.
// Every Work File a session loads is recorded with the SHA-256 of its
// content and where it was found, so that a replay in another folder, or
// after a file was edited, loads the same file or says which one differs.
//
// The format is in the README ("Sessions").
#include <GL/freeglut.h>
#include <fcntl.h>
extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer.h"

static const char* const Session_Version_Line = "orrery session 2";
static const char* const Session_Version_1 = "orrery session 1";  // an absolute path, no digests: still read
static const char* const Input_Words[INPUT_KIND_COUNT] = {"key-down", "key-up", "button", "drag",
                                                          "menu",     "reshape", "rate"};

// The recording: its file, what of it is written whole, and whether a write failed.
static int recording = -1;
static std::string recording_path;
static off_t recorded_bytes = 0;
static long long recorded_displays = 0;
static bool recording_failed = false;

static const Session* replaying = nullptr;
static size_t replay_display = 0;  // the next display of the replay
static bool replay_offscreen = false;
static bool replay_departed = false;
static std::map<std::string, std::string> replay_files;  // a menu reload's name -> the file the check found

std::string File_Digest(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return "";
    AVSHA* sha = av_sha_alloc();
    if (sha == nullptr || av_sha_init(sha, 256) != 0) {
        av_free(sha);
        std::fclose(file);
        return "";
    }
    unsigned char buffer[65536];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) av_sha_update(sha, buffer, got);
    const bool read = std::ferror(file) == 0;
    std::fclose(file);
    unsigned char digest[32];
    av_sha_final(sha, digest);
    av_free(sha);
    if (!read) return "";
    char text[65];
    for (int k = 0; k < 32; ++k) std::snprintf(text + 2 * k, 3, "%02x", digest[k]);
    return text;
}

bool Recording_Failed() { return recording_failed; }

// One line, whole: a write that fails or falls short ends the recording at
// the line before, which is the end of the file from then on.
static void Record_Line(const std::string& text)
{
    if (recording < 0) return;
    const std::string line = text + "\n";
    size_t done = 0;
    int failure = 0;
    while (done < line.size()) {
        const ssize_t wrote = write(recording, line.data() + done, line.size() - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) {
            failure = wrote < 0 ? errno : ENOSPC;
            break;
        }
        done = done + static_cast<size_t>(wrote);
    }
    if (done == line.size()) {
        recorded_bytes = recorded_bytes + static_cast<off_t>(line.size());
        return;
    }
    const bool cut = ftruncate(recording, recorded_bytes) == 0;
    close(recording);
    recording = -1;
    recording_failed = true;
    std::fflush(stdout);
    std::fprintf(stderr,
                 "orrery: cannot write the session %s: %s: it ends at its last whole line%s, after %lld displays; "
                 "the viewer goes on without recording\n",
                 recording_path.c_str(), std::strerror(failure), cut ? "" : " (not cut: the rest may be partial)",
                 recorded_displays);
}

// The components of an absolute path.
static std::vector<std::string> Path_Parts(const std::string& path)
{
    std::vector<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        size_t next = path.find('/', at);
        if (next == std::string::npos) next = path.size();
        if (next > at) parts.push_back(path.substr(at, next - at));
        at = next + 1;
    }
    return parts;
}

// Where the file `target` lies seen from `folder`, both absolute and
// resolved: "x.txt", "../x/y.txt".
static std::string Relative_Path(const std::string& target, const std::string& folder)
{
    const std::vector<std::string> t = Path_Parts(target), f = Path_Parts(folder);
    size_t common = 0;
    while (common + 1 < t.size() && common < f.size() && t[common] == f[common]) ++common;
    std::string relative;
    for (size_t k = common; k < f.size(); ++k) relative += "../";
    for (size_t k = common; k < t.size(); ++k) relative += t[k] + (k + 1 < t.size() ? "/" : "");
    return relative;
}

// The lines that name a Work File loaded: "WORD DIGEST NAME", then "from PATH".
static std::string File_Lines(const char* word, const std::string& name, const std::string& found)
{
    char absolute[PATH_MAX];
    const bool there = !found.empty() && realpath(found.c_str(), absolute) != nullptr;
    const std::string digest = there ? File_Digest(absolute) : "";
    return std::string(word) + " " + (digest.empty() ? "none" : digest) + " " + name +
           (there ? "\nfrom " + std::string(absolute) : "");
}

// The end of a recording, at the menu's exit or any other (an interrupt),
// said on the console as a video's is.
static void Finish_Recording()
{
    if (recording < 0) return;
    close(recording);
    recording = -1;
    std::printf("Saved the session as %s (%lld displays)\n", recording_path.c_str(), recorded_displays);
    std::fflush(stdout);
}

static void At_Exit_Finish_Recording() { Finish_Recording(); }

int Start_Recording(const std::string& path, const std::string& work_file, const std::string& found,
                    double solar_system_jd, std::string& error)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + (errno == EEXIST ? " exists: it is not replaced" : std::string(": ") + std::strerror(errno));
        return -1;
    }
    recording = fd;
    recording_path = path;
    recorded_bytes = 0;
    static bool registered = false;
    if (!registered) registered = std::atexit(At_Exit_Finish_Recording) == 0;
    std::string source;
    if (work_file.empty()) {
        char text[64];
        std::snprintf(text, sizeof text, "solar-system %.17g", solar_system_jd);
        source = text;
    } else {
        // A path is kept relative to the session's folder, so that the two
        // can move together; a name is looked up again, as it was.
        std::string name = work_file;
        char absolute[PATH_MAX], folder[PATH_MAX];
        const size_t slash = path.rfind('/');
        const std::string session_folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        if (work_file.find('/') != std::string::npos && realpath(found.c_str(), absolute) != nullptr &&
            realpath(session_folder.c_str(), folder) != nullptr)
            name = Relative_Path(absolute, folder);
        source = File_Lines("work-file", name, found);
    }
    Record_Line(Session_Version_Line);
    Record_Line(source);
    if (recording_failed) {
        error = path + ": cannot be written";
        return -1;
    }
    return 0;
}


void Apply_Input(const Session_Input& input)
{
    if (recording >= 0) {
        // A menu reload's Work File, as it will be read: by its name.
        if (input.kind == INPUT_MENU && Menu_Work_File(input.a) != nullptr) {
            const char* name = Menu_Work_File(input.a);
            Record_Line(File_Lines("load", name, Find_Work_File(name, false)));
        }
        char text[96];
        std::snprintf(text, sizeof text, "%s %d %d %d %d", Input_Words[input.kind], input.a, input.b, input.c, input.d);
        Record_Line(text);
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
            std::exit(recording_failed ? 3 : 0);  // a session cut short is a failure
        }
        Reload_Scenario(input.a);
        break;
    case INPUT_RATE:
        // A pace (rate 0 0 DIGITS EXPONENT), or frames a display and
        // displays a frame as sessions recorded them before there was one.
        viewer.paced_days_per_second = input.a == 0 ? Input_Pace(input) : 0.0;
        viewer.frames_per_display = input.a == 0 ? 1 : input.a;
        viewer.displays_per_frame = input.a == 0 ? 1 : input.b;
        viewer.display_phase = 0;
        Restart_Pace(pace);
        break;
    case INPUT_RESHAPE:
        if (!replay_offscreen) On_Reshape(input.a, input.b);
        else pointer_width = input.a, pointer_height = input.b;  // offscreen the picture keeps its size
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

// A file of the session found here: the name (a path from the session's
// folder, or looked up as a menu reload or the command line looks it up),
// then where it was found when recorded; the first with the recorded content.
// "" when none has it; `seen` then names what was found instead, if anything.
static std::string Find_Session_File(const Session& session, const Session_File& file, std::string& seen)
{
    std::vector<std::string> candidates;
    if (file.name.find('/') != std::string::npos)
        candidates.push_back(file.name[0] == '/' ? file.name : session.folder + "/" + file.name);
    else candidates.push_back(Find_Work_File(file.name, file.first));
    if (!file.from.empty()) candidates.push_back(file.from);
    seen.clear();
    for (const std::string& candidate : candidates) {
        if (candidate.empty() || access(candidate.c_str(), R_OK) != 0) continue;
        if (File_Digest(candidate) == file.digest) return candidate;
        if (seen.empty()) seen = candidate;
    }
    return "";
}

int Check_Session_Files(Session& session, bool anyway, std::string& report)
{
    report.clear();
    replay_files.clear();
    for (const Session_File& file : session.files) {
        std::string seen;
        const std::string found = file.digest == "none" ? "" : Find_Session_File(session, file, seen);
        if (file.digest == "none") {
            // It was missing when recorded: the replay must not load one either.
            const std::string here = file.name.find('/') != std::string::npos ? "" : Find_Work_File(file.name, false);
            if (!here.empty()) report += "  " + file.name + ": recorded as missing, but " + here + " is here\n";
            continue;
        }
        if (!found.empty()) {
            if (file.first) session.work_file = found;
            else replay_files[file.name] = found;
            continue;
        }
        report += "  " + file.name + ": " +
                  (seen.empty() ? "not found here" + (file.from.empty() ? "" : " nor at " + file.from)
                                : seen + " differs from the file recorded (its content changed)") +
                  "\n";
        // Replayed anyway: with the file found, whatever it holds.
        if (!seen.empty() && file.first) session.work_file = seen;
        else if (!seen.empty()) replay_files[file.name] = seen;
        else if (file.first && file.name.find('/') != std::string::npos && file.name[0] != '/')
            session.work_file = session.folder + "/" + file.name;
    }
    return report.empty() || anyway ? 0 : -1;
}

std::string Replay_Work_File(const char* name)
{
    if (replaying == nullptr || name == nullptr) return "";
    const auto found = replay_files.find(name);
    return found == replay_files.end() ? "" : found->second;
}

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
            replay_seconds = -1.0;
        }
        return;
    }
    const Session_Display& display = replaying->displays[replay_display];
    for (const Session_Input& input : display.inputs) Apply_Input(input);
    step_allowance = display.steps;
    frames_drawn_per_second = display.frames_drawn_per_second;
    replay_seconds = display.seconds;
    replay_frame = display.frame;
}

Session_Input Pace_Input(double days)
{
    // Nine significant digits and the power of ten they are scaled by.
    const int exponent = static_cast<int>(std::floor(std::log10(days))) - 8;
    const long long digits = std::llround(days / std::pow(10.0, exponent));
    return {INPUT_RATE, 0, 0, static_cast<int>(digits), exponent};
}

double Input_Pace(const Session_Input& input) { return input.c * std::pow(10.0, input.d); }

void End_Session_Display()
{
    if (recording >= 0) {
        char text[96];
        // At a pace the display's time and the rate shown follow, so that a
        // replay shows the same text and the rate can be checked against them.
        if (viewer.paced_days_per_second > 0.0)
            std::snprintf(text, sizeof text, "display %lld %lld %.17g %.17g %.17g", Shown_Frame(), display_steps,
                          frames_drawn_per_second, display_seconds, Shown_Days_Per_Second());
        else
            std::snprintf(text, sizeof text, "display %lld %lld %.17g", Shown_Frame(), display_steps,
                          frames_drawn_per_second);
        Record_Line(text);
        recorded_displays = recorded_displays + 1;
    }
    if (Replay_Running()) {
        const Session_Display& display = replaying->displays[replay_display];
        if (!replay_departed && (display.frame != Shown_Frame() || display.steps != display_steps)) {
            // Name what differs: the frame shown, the steps made, or both.
            char what[160];
            if (display.frame != Shown_Frame() && display.steps != display_steps)
                std::snprintf(what, sizeof what, "frame %lld, not %lld; %lld steps, not %lld", Shown_Frame(),
                              display.frame, display_steps, display.steps);
            else if (display.frame != Shown_Frame())
                std::snprintf(what, sizeof what, "frame %lld, not %lld", Shown_Frame(), display.frame);
            else
                std::snprintf(what, sizeof what, "%lld steps, not %lld, at frame %lld", display_steps, display.steps,
                              display.frame);
            std::fprintf(stderr, "orrery: the replay departs from the session at display %zu (%s)\n",
                         replay_display + 1, what);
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
    char folder[PATH_MAX];
    const size_t slash = path.rfind('/');
    const std::string session_folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    session.folder = realpath(session_folder.c_str(), folder) != nullptr ? folder : session_folder;
    char line[4096];
    int number = 0;
    Session_Display pending;
    bool source = false;
    // "WORD DIGEST NAME": a digest of 64 hex digits or "none", then the name.
    auto file_line = [&](const char* text, Session_File& file) {
        const char* space = std::strchr(text, ' ');
        if (space == nullptr || space[1] == '\0') return false;
        file.digest.assign(text, static_cast<size_t>(space - text));
        file.name = space + 1;
        if (file.digest == "none") return true;
        return file.digest.size() == 64 && file.digest.find_first_not_of("0123456789abcdef") == std::string::npos;
    };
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
            if (std::strcmp(line, Session_Version_Line) == 0) session.version = 2;
            else if (std::strcmp(line, Session_Version_1) == 0) session.version = 1;
            else return damaged("not \"orrery session 2\" (or 1)");
            continue;
        }
        if (number == 2) {
            Session_File file;
            file.first = true;
            if (session.version == 2 && std::strncmp(line, "work-file ", 10) == 0) {
                if (!file_line(line + 10, file)) return damaged("not \"work-file DIGEST NAME\"");
                session.work_file = file.name;
                session.files.push_back(file);
            } else if (session.version == 1 && std::strncmp(line, "work-file ", 10) == 0 && line[10] != '\0') {
                session.work_file = line + 10;
            } else if (char* end;
                       std::strncmp(line, "solar-system ", 13) == 0 &&
                       (session.solar_system_jd = std::strtod(line + 13, &end), *end == '\0' && end != line + 13)) {
                session.solar_system = true;
            } else {
                return damaged(session.version == 2 ? "no \"work-file DIGEST NAME\" or \"solar-system JD\""
                                                    : "no \"work-file PATH\" or \"solar-system JD\"");
            }
            source = true;
            continue;
        }
        if (session.version == 2 && std::strncmp(line, "from ", 5) == 0) {
            // Where the file last named was found when recorded.
            if (session.files.empty() || !session.files.back().from.empty() || line[5] != '/')
                return damaged("a \"from PATH\" line not after the Work File it belongs to");
            session.files.back().from = line + 5;
            continue;
        }
        if (session.version == 2 && std::strncmp(line, "load ", 5) == 0) {
            Session_File file;
            if (!file_line(line + 5, file)) return damaged("not \"load DIGEST NAME\"");
            session.files.push_back(file);
            continue;
        }
        char word[32];
        int used = 0;
        if (std::sscanf(line, "%31s%n", word, &used) != 1) return damaged("an empty line");
        if (std::strcmp(word, "display") == 0) {
            long long frame = 0, steps = 0;
            double fps = 0;
            int end = 0;
            double seconds = -1.0, days = -1.0;
            int paced_end = 0;
            if (std::sscanf(line + used, " %lld %lld %lf%n", &frame, &steps, &fps, &end) != 3 || steps < 0)
                return damaged("a display line is not \"display FRAME STEPS FPS\"");
            if (line[used + end] != '\0' &&
                (std::sscanf(line + used + end, " %lf %lf%n", &seconds, &days, &paced_end) != 2 ||
                 line[used + end + paced_end] != '\0' || !(seconds >= 0.0) || !std::isfinite(seconds) ||
                 !std::isfinite(days)))
                return damaged("a display line is not \"display FRAME STEPS FPS [SECONDS DAYS]\"");
            pending.frame = frame;
            pending.steps = steps;
            pending.frames_drawn_per_second = fps;
            pending.seconds = seconds;
            pending.days_per_second = days;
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
        const bool sound =
            ((kind != INPUT_KEY_DOWN && kind != INPUT_KEY_UP) || (input.a >= 0 && input.a <= 255)) &&
            (kind != INPUT_RATE || (input.a >= 1 && input.a <= MAX_FRAMES_PER_DISPLAY && input.b >= 1 &&
                                    input.b <= MAX_DISPLAYS_PER_FRAME && (input.a == 1 || input.b == 1)) ||
             (input.a == 0 && input.b == 0 && input.c > 0 && input.d >= -30 && input.d <= 30));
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
