// The programs as a user runs them: the start-up dialogue of orrery on the
// console, and orrery-batch's output, exit codes and bit-exact frames.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "process.h"
#include "scenario/scenario.h"
#include "typos.h"

namespace {

const std::string Orrery = ORRERY_PATH;
const std::string Batch = ORRERY_BATCH_PATH;

const std::string Help =
    "Use the camera with the keys: w,s,a,d for forward,backward,left and right movement respectively\n"
    "The keys: q,e,j,k,l,i,k rotate the camera in different directions\n";

const char* Example =
    "number of planets = 2\n"
    "integration step = 0.001\n"
    "steps per frame = 10\n"
    "mass of the star = 1.0\n"
    "planets, one per line: m a e incl M om Om radd =\n"
    "1e-3   1.0    0.02   0.0    100   103    0.0    0.05\n"
    "3e-4   1.52   0.09   1.85   19.4  287    49.6   0.03\n"
    "period of planet 1 in days = 365\n"
    "frames to evolve = 500\n";

class Programs : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/orrery_programs_XXXXXX";
        directory = mkdtemp(name);
        Spit(directory + "/example.txt", Example);
        Spit(directory + "/ttt.txt", Example);
    }
    void TearDown() override { Run_Process("rm -rf '" + directory + "'"); }
    std::string directory;
};

// Without an X display the viewer says so and stops before it asks for
// anything; --help and --version need no display.
TEST_F(Programs, ViewerCommandLineWithoutADisplay)
{
    const Process_Result none = Run_Process("env -u DISPLAY '" + Orrery + "'", "example\n", directory);
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out, "") << "no key help, no prompt";
    EXPECT_NE(none.err.find("no X display: DISPLAY is not set"), std::string::npos) << none.err;
    const Process_Result wrong = Run_Process("env DISPLAY=:7777 '" + Orrery + "' example", "", directory);
    EXPECT_EQ(wrong.status, 1);
    EXPECT_NE(wrong.err.find("cannot open the X display :7777 (DISPLAY=:7777)"), std::string::npos) << wrong.err;
    // -display names the display tried, not DISPLAY, which is not used then.
    const Process_Result given =
        Run_Process("env DISPLAY=:7777 '" + Orrery + "' -display :7798 example", "", directory);
    EXPECT_EQ(given.status, 1);
    EXPECT_NE(given.err.find("cannot open the X display :7798 (given with -display)"), std::string::npos) << given.err;
    EXPECT_EQ(given.err.find(":7777"), std::string::npos) << given.err;

    for (const std::string& program : {Orrery, Batch}) {
        const Process_Result help = Run_Process("env -u DISPLAY '" + program + "' --help", "", directory);
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_NE(help.out.find("usage: orrery"), std::string::npos) << help.out;
        EXPECT_NE(help.out.find("WORK_FILE"), std::string::npos);
        const Process_Result version = Run_Process("env -u DISPLAY '" + program + "' --version", "", directory);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, program.substr(program.rfind('/') + 1) + " " ORRERY_VERSION "\n");
    }
    const Process_Result bad = Run_Process("env -u DISPLAY '" + Orrery + "' --frobnicate", "", directory);
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("unknown option --frobnicate"), std::string::npos);
}

// orrery-batch takes a name, a name with .txt or a path, looked up in the
// working directory, then $ORRERY_DATA, then the installed data folder (for
// the build, its share/orrery).
TEST_F(Programs, BatchFindsWorkFilesByName)
{
    Spit(directory + "/Sun.txt", Example);  // the working directory comes first
    Run_Process("mkdir data && cp example.txt data/mine.txt", "", directory);
    // `header` empty: the example's output.
    struct Case { std::string args; std::string env; int status; std::string header; } cases[] = {
        {"Sun 0", "", 0, ""},
        {"Sun.txt 0", "", 0, ""},
        {"'" + directory + "/Sun.txt' 0", "", 0, ""},
        {"kepler-9 0", "", 0, "# frame t x1 y1 z1 x2 y2 z2 x3 y3 z3 vx1"},
        {"mine 0", "ORRERY_DATA=data", 0, ""},
        {"mine 0", "", 1, ""},
    };
    const Process_Result own = Run_Process("'" + Batch + "' example.txt 0", "", directory);
    for (const Case& c : cases) {
        const Process_Result r = Run_Process("env " + c.env + " '" + Batch + "' " + c.args, "", directory);
        EXPECT_EQ(r.status, c.status) << c.args << ": " << r.err;
        if (c.status == 0 && c.header.empty()) {
            EXPECT_EQ(r.out, own.out) << c.args;
        }
        if (!c.header.empty()) {
            EXPECT_EQ(r.out.substr(0, c.header.size()), c.header) << r.out;
        }
        if (c.status == 1) {
            EXPECT_NE(r.err.find("Read_Config error -100"), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("the working directory (" + directory), std::string::npos) << r.err;
            EXPECT_NE(r.err.find("share/orrery"), std::string::npos) << r.err;
        }
    }
}

// The summary names the largest energy error; past 1e-6 with the fixed
// steps it says they are too coarse and names the adaptive steps, which
// keep it; the Integrator item of a Work File is read and written back;
// --integrator takes only the two words. Standard output is the same rows.
TEST_F(Programs, BatchSaysWhenTheStepsAreTooCoarse)
{
    const std::string fixture = "'" TESTS_DIR "/fixtures/coarse_encounter.txt'";
    const Process_Result fixed = Run_Process("'" + Batch + "' " + fixture + " 3000", "", directory);
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_NE(fixed.err.find("largest |dE/E0| = "), std::string::npos) << fixed.err;
    EXPECT_NE(fixed.err.find("too coarse for a close encounter; --integrator adaptive"), std::string::npos)
        << fixed.err;
    const Process_Result adaptive =
        Run_Process("'" + Batch + "' --integrator adaptive --write-work-file kept.txt " + fixture + " 3000", "",
                    directory);
    ASSERT_EQ(adaptive.status, 0) << adaptive.err;
    EXPECT_EQ(adaptive.err.find("too coarse"), std::string::npos) << adaptive.err;
    const size_t at = adaptive.err.find("largest |dE/E0| = ");
    ASSERT_NE(at, std::string::npos) << adaptive.err;
    EXPECT_LT(std::strtod(adaptive.err.c_str() + at + 18, nullptr), 1e-12) << adaptive.err;
    EXPECT_EQ(fixed.out.substr(0, fixed.out.find('\n')), adaptive.out.substr(0, adaptive.out.find('\n')));
    // The written file keeps the integrator, and a run of it uses it.
    std::ifstream kept(directory + "/kept.txt");
    std::stringstream text;
    text << kept.rdbuf();
    EXPECT_NE(text.str().find("Integrator =\nadaptive\n"), std::string::npos) << text.str();
    const Process_Result again = Run_Process("'" + Batch + "' kept.txt 1000", "", directory);
    EXPECT_EQ(again.status, 0) << again.err;
    const size_t kept_at = again.err.find("largest |dE/E0| = ");
    ASSERT_NE(kept_at, std::string::npos) << again.err;
    EXPECT_LT(std::strtod(again.err.c_str() + kept_at + 18, nullptr), 1e-12) << again.err;
    const Process_Result forced = Run_Process("'" + Batch + "' --integrator yoshida6 kept.txt 10", "", directory);
    EXPECT_NE(forced.err.find("10 frames, 10 integration steps"), std::string::npos) << forced.err;
    for (const char* bad : {"--integrator", "--integrator rk4", "--integrator Adaptive"}) {
        const Process_Result r = Run_Process("'" + Batch + "' " + bad + " " + fixture + " 1", "", directory);
        EXPECT_EQ(r.status, 2) << bad;
        EXPECT_NE(r.err.find("--integrator is yoshida6 or adaptive"), std::string::npos) << r.err;
    }
}

TEST_F(Programs, BatchOutputFormat)
{
    const Process_Result r = Run_Process("'" + Batch + "' --every 2 example.txt 5", "", directory);
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::string> lines;
    std::stringstream s(r.out);
    for (std::string line; std::getline(s, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 5u);  // header, frames 0, 2, 4, 5
    EXPECT_EQ(lines[0], "# frame t x1 y1 z1 x2 y2 z2 vx1 vy1 vz1 vx2 vy2 vz2");
    const char* first[] = {"0 ", "2 ", "4 ", "5 "};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(lines[i + 1].rfind(first[i], 0), 0u) << lines[i + 1];
        int fields = 0;
        std::stringstream f(lines[i + 1]);
        for (std::string w; f >> w;) ++fields;
        EXPECT_EQ(fields, 1 + 13);
    }
    EXPECT_NE(r.err.find("5 frames, 50 integration steps"), std::string::npos) << r.err;

    const Process_Result csv = Run_Process("'" + Batch + "' --csv --energy example.txt 3", "", directory);
    ASSERT_EQ(csv.status, 0);
    EXPECT_EQ(csv.out.substr(0, csv.out.find('\n')),
              "frame,t,x1,y1,z1,x2,y2,z2,vx1,vy1,vz1,vx2,vy2,vz2,E,dE_rel");
    EXPECT_NE(csv.out.find("\n0,0,"), std::string::npos);
    double t = 0.0;  // 3 frames of 10 steps of 0.001, added one by one
    for (int i = 0; i < 30; ++i) t = t + 0.001;
    char row3[64];
    std::snprintf(row3, sizeof row3, "\n3,%.17g,", t);
    EXPECT_NE(csv.out.find(row3), std::string::npos) << csv.out;
    EXPECT_NE(csv.err.find("largest |dE/E0|"), std::string::npos);
}

TEST_F(Programs, BatchExitCodes)
{
    struct Case { std::string args; int status; const char* err; } cases[] = {
        {"example.txt 0", 0, "0 frames"},
        {"missing.txt 10", 1, "Read_Config error -100: the file cannot be opened"},
        {"", 2, "usage"},
        {"example.txt", 2, "usage"},
        {"example.txt -3", 2, "FRAMES"},
        {"example.txt 12x", 2, "FRAMES"},
        {"--every 0 example.txt 3", 2, "--every"},
        {"--bogus example.txt 3", 2, "unknown option"},
        {"example.txt 3 extra", 2, "unexpected"},
    };
    for (const Case& c : cases) {
        const Process_Result r = Run_Process("'" + Batch + "' " + c.args, "", directory);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << c.args << ": " << r.err;
        if (c.status != 0) {
            EXPECT_EQ(r.out, "") << c.args;
        }
    }
    Spit(directory + "/bad.txt", "number = 2\nstep = 0.01\nframe = 1\nmass = 1\nbodies =\n1 2 3\n");
    const Process_Result bad = Run_Process("'" + Batch + "' bad.txt 3", "", directory);
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("Read_Config error -10: body line 1 does not hold eight numbers"),
              std::string::npos) << bad.err;
}

// Hostile Work Files get their defined answer: a code, or a run that carries
// the non-numbers the physics produces, never a crash or a hang.
TEST_F(Programs, BatchOnHostileWorkFiles)
{
    const std::string example = Example;
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = example;
        t.replace(t.find(from), from.size(), to);
        return t;
    };
    std::string garbage;
    for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    struct Case { const char* name; std::string text; int status; const char* expect; } cases[] = {
        {"zero central mass", with("= 1.0", "= 0"), 0, "nan"},
        {"e = 1 (a line through the star)", with("0.02", "1.0"), 0, "\n20 "},
        {"e > 1", with("0.02", "3.5"), 0, "nan"},
        {"a = 0", with("1e-3   1.0", "1e-3   0"), 0, "nan"},
        {"a < 0", with("1e-3   1.0", "1e-3   -2"), 0, "nan"},
        {"nan and inf values", with("1e-3   1.0    0.02", "nan   inf    -inf"), 0, "nan"},
        {"enormous numbers", with("0.001", "1e308"), 0, "inf"},
        {"beyond double range", with("1e-3   1.0", "1e-3   1e999"), 0, "nan"},
        {"N = 100", with("= 2", "= 100"), 1, "Read_Config error -104"},
        {"N far too large", with("= 2", "= 99999999"), 1, "Read_Config error -104"},
        {"binary garbage", garbage, 1, "Read_Config error"},
    };
    for (const Case& c : cases) {
        Spit(directory + "/hostile.txt", c.text);
        const Process_Result r = Run_Process("'" + Batch + "' hostile.txt 20", "", directory);
        EXPECT_EQ(r.status, c.status) << c.name << ": " << r.err;
        EXPECT_NE((c.status == 0 ? r.out : r.err).find(c.expect), std::string::npos) << c.name;
    }
    const std::string fixtures = TESTS_DIR "/fixtures/";
    for (const char* f : {"zero_mass.txt", "coincident.txt"}) {
        const Process_Result r = Run_Process("'" + Batch + "' '" + fixtures + f + "' 50", "", directory);
        EXPECT_EQ(r.status, 0) << f;
        EXPECT_NE(r.out.find("nan"), std::string::npos) << f;
    }
    Run_Process("mkdir sub && mkfifo pipe", "", directory);
    const Process_Result dir = Run_Process("'" + Batch + "' sub 3", "", directory);
    EXPECT_EQ(dir.status, 1);
    EXPECT_NE(dir.err.find("Read_Config error -100"), std::string::npos) << dir.err;
    const Process_Result fifo = Run_Process("timeout 10 '" + Batch + "' pipe 3", "", directory);
    EXPECT_EQ(fifo.status, 1) << "a FIFO with no writer is at its end at once";
}

// Each typo of the table: its line on standard error, before any row, the
// run going on as the file reads; the state that turns to NaN in a run is
// told before its first row; the systems that make orbits say nothing.
TEST_F(Programs, BatchSaysWhatMakesNoOrbit)
{
    const std::vector<Typo_Case> cases = Typo_Cases(TESTS_DIR "/fixtures");
    ASSERT_GE(cases.size(), 10u);
    for (const Typo_Case& c : cases) {
        Spit(directory + "/typo.txt", c.text);
        const Process_Result r = Run_Process("'" + Batch + "' typo.txt 2", "", directory);
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find("orrery-batch: warning: " + c.message + "\n"), std::string::npos)
            << c.name << ":\n" << r.err;
        // The check's lines come first, before the run's summary.
        EXPECT_LT(r.err.find("warning: "), r.err.find("frames,")) << c.name;
    }
    // coincident.txt makes orbits, and turns to NaN in the first frame.
    const Process_Result nan = Run_Process("'" + Batch + "' --every 1 '" TESTS_DIR "/fixtures/coincident.txt' 3", "",
                                           directory);
    EXPECT_EQ(nan.status, 0);
    EXPECT_NE(nan.err.find("orrery-batch: warning: frame 1: the state is not finite"), std::string::npos) << nan.err;
    EXPECT_EQ(nan.out.find("nan"), nan.out.find("\n1 ") + 1 + nan.out.substr(nan.out.find("\n1 ") + 1).find("nan"));
    // An empty system's energy has no relative change: said too.
    Spit(directory + "/alone.txt", "n =\n0\nh =\n0.01\nk =\n1\nm0 =\n1\nbodies =\nperiod =\n1\nframes =\n1\n");
    const Process_Result alone = Run_Process("'" + Batch + "' --energy alone.txt 1", "", directory);
    EXPECT_NE(alone.err.find("frame 1: the energy or a change of a conserved quantity is not finite"),
              std::string::npos)
        << alone.err;
    for (const char* name : {"HD106315", "kepler-9", "gliese876", "Sun", "unstable", "user_program", "flyby"}) {
        const Process_Result r = Run_Process("'" + Batch + "' --energy " + name + " 10", "", TESTS_DIR "/../docs/examples");
        EXPECT_EQ(r.status, 0) << name << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << name << ": " << r.err;
    }
}

// Whether process `pid` (a child not yet waited for) sleeps in read(), as the
// kernel shows it: asleep, in that system call. Where the kernel does not
// say which call, a process that has not ended is taken to wait.
bool Sleeps_In_Read(pid_t pid)
{
    const std::string process = "/proc/" + std::to_string(pid);
    std::ifstream stat(process + "/stat"), call(process + "/syscall");
    std::string status, number;
    if (!std::getline(stat, status)) return false;
    const size_t name_end = status.rfind(')');
    const char state = name_end != std::string::npos && name_end + 2 < status.size() ? status[name_end + 2] : '?';
    if (!(call >> number)) return state != 'Z';
    return state == 'S' && number == std::to_string(SYS_read);
}

// orrery-batch reads a pipe to its end: the optional items that the writer
// sends only once the run has taken items 1..7 and waits for more (or has
// gone on without them) are in the system, and so in the Work File it writes.
TEST_F(Programs, BatchReadsAPipeToItsEnd)
{
    ASSERT_EQ(Run_Process("mkfifo late.txt", "", directory).status, 0);
    // Open for reading and writing, so that the FIFO has its writer before
    // the run opens it.
    const int fifo = open((directory + "/late.txt").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fifo, 0);
    const std::string out = directory + "/batch.out", err = directory + "/batch.err";
    const pid_t batch = fork();
    if (batch == 0) {
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (chdir(directory.c_str()) != 0 || o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(126);
        execl(Batch.c_str(), "orrery-batch", "--write-work-file", "out.txt", "late.txt", "2", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(batch, 0);
    const std::string first = Example, rest = "Length of one time unit in days =\n2.5\n"
                                              "Names, the star first, one per line =\nStar\nInner\nOuter\n";
    EXPECT_EQ(write(fifo, first.data(), first.size()), static_cast<ssize_t>(first.size()));
    int status = -1;
    bool ended = false;
    for (int unread = 1; !ended; usleep(1000)) {
        ended = waitpid(batch, &status, WNOHANG) == batch;
        if (!ended && ioctl(fifo, FIONREAD, &unread) == 0 && unread == 0 && Sleeps_In_Read(batch)) break;
    }
    EXPECT_FALSE(ended) << "the run went on without the rest of the file";
    EXPECT_EQ(write(fifo, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    close(fifo);
    if (!ended) {
        ASSERT_EQ(waitpid(batch, &status, 0), batch);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Slurp(err);
    const std::string written = Slurp(directory + "/out.txt");
    EXPECT_NE(written.find("Inner\nOuter\n"), std::string::npos) << written;
    EXPECT_NE(written.find("Length of one time unit in days =\n2.5\n"), std::string::npos) << written;
}

// The elements' header says, after the column names, what their numbers are
// in when the Work File knows its units; a CSV header and a file without
// units keep the names alone.
TEST_F(Programs, BatchElementsHeaderNamesTheUnits)
{
    const struct {
        const char* args;
        const char* ending;  // of the header line
    } cases[] = {
        {"--elements kepler-9 0", "peri3 M3  # t: 1 = 1.31538698 days; a: 1 = 0.08 au; angles in degrees"},
        {"--elements Sun 0", "M8  # t: 1 = 58.1324409 days; a: 1 = 1 au; angles in degrees"},
        {"--elements --csv kepler-9 0", "peri3,M3"},
        {"--elements example.txt 0", "peri2 M2"},
    };
    for (const auto& c : cases) {
        const Process_Result r = Run_Process("'" + Batch + "' " + c.args, "", directory);
        ASSERT_EQ(r.status, 0) << c.args << ": " << r.err;
        const std::string header = r.out.substr(0, r.out.find('\n'));
        const std::string ending = c.ending;
        EXPECT_TRUE(header.size() >= ending.size() && header.compare(header.size() - ending.size(), ending.size(),
                                                                      ending) == 0)
            << c.args << ": " << header;
    }
}

TEST_F(Programs, BatchElementsAndMomentum)
{
    const Process_Result r = Run_Process("'" + Batch + "' --elements --energy --momentum example.txt 50", "", directory);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')),
              "# frame t a1 e1 i1 node1 peri1 M1 a2 e2 i2 node2 peri2 M2 E dE_rel dL_rel");
    EXPECT_NE(r.err.find("largest |dL|/|L0|"), std::string::npos);
    // Frame 0: the elements about the star as the model places it, within
    // the planets' masses of the Work File's own.
    std::stringstream line(r.out.substr(r.out.find('\n') + 1));
    double v[17];
    for (double& x : v) line >> x;
    const double want[2][6] = {{1.0, 0.02, 0.0, 100, 103, 0.0}, {1.52, 0.09, 1.85, 19.4, 287, 49.6}};
    for (int j = 0; j < 2; ++j) {
        EXPECT_NEAR(v[2 + 6 * j], want[j][0], 5e-3 * want[j][0]) << "a" << j + 1;
        EXPECT_NEAR(v[3 + 6 * j], want[j][1], 5e-3) << "e" << j + 1;
        EXPECT_NEAR(v[4 + 6 * j], want[j][2], 0.05) << "i" << j + 1;
    }
    EXPECT_NEAR(v[16], 0.0, 1e-12);  // dL at frame 0
}

// The final state written as a Work File loads back into the same state.
TEST_F(Programs, BatchWritesAWorkFileThatRebuildsTheState)
{
    const Process_Result r =
        Run_Process("'" + Batch + "' --write-work-file after.txt example.txt 300", "", directory);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("wrote after.txt"), std::string::npos);
    std::stringstream last(r.out.substr(r.out.rfind("\n300 ") + 1));
    std::vector<double> want;
    for (double x; last >> x;) want.push_back(x);
    ASSERT_EQ(want.size(), 14u);

    const System_Ptr held(Create_System());
    System& system = *held;
    ASSERT_EQ(Read_Config(system, (directory + "/after.txt").c_str(), system.Element_Table).code, 0);
    ASSERT_EQ(Build_States(system), 1);
    EXPECT_EQ(system.step_size, 0.001);
    EXPECT_EQ(system.steps_per_frame, 10);
    EXPECT_EQ(system.Radius_Table[2], 0.03);
    EXPECT_EQ(system.Mass[2], 3e-4);
    EXPECT_EQ(system.Current_State[0], 0.0);  // the time starts again
    for (int k = 1; k < 13; ++k) EXPECT_NEAR(system.Current_State[k], want[k + 1], 1e-13) << k;

    // A body on neither an ellipse nor a hyperbola (e 1.5 with a above 0) cannot be written.
    std::string text = Example;
    text.replace(text.find("0.02"), 4, "1.5");
    Spit(directory + "/open.txt", text);
    const Process_Result bad = Run_Process("'" + Batch + "' --write-work-file out.txt open.txt 3", "", directory);
    EXPECT_EQ(bad.status, 3);
    EXPECT_NE(bad.err.find("is on neither an ellipse nor a hyperbola"), std::string::npos) << bad.err;

    // A hyperbola (a below 0) is written with its a, e and mean anomaly, and loads back as one.
    text = Example;
    text.replace(text.find("1.0    0.02"), 11, "-1.0   1.5 ");
    Spit(directory + "/flyby.txt", text);
    const Process_Result flyby =
        Run_Process("'" + Batch + "' --write-work-file flyby-after.txt flyby.txt 50", "", directory);
    ASSERT_EQ(flyby.status, 0) << flyby.err;
    EXPECT_EQ(flyby.err.find("warning"), std::string::npos) << flyby.err;
    const Process_Result again = Run_Process("'" + Batch + "' --elements flyby-after.txt 0", "", directory);
    ASSERT_EQ(again.status, 0) << again.err;
    std::stringstream row(again.out.substr(again.out.find("\n0 ") + 1));
    std::vector<double> elements;
    for (double x; row >> x;) elements.push_back(x);
    ASSERT_GE(elements.size(), 8u);
    EXPECT_LT(elements[2], 0.0) << again.out;  // a1
    EXPECT_GT(elements[3], 1.0) << again.out;  // e1
    const System_Ptr written(Create_System());
    ASSERT_EQ(Read_Config(*written, (directory + "/flyby-after.txt").c_str(), written->Element_Table).code, 0);
    EXPECT_LT(written->Element_Table[1].Sema, 0.0);
    EXPECT_GT(written->Element_Table[1].Ecce, 1.0);
}

// In every frame the written file names the frame, moves the epoch on by
// the simulated time, and loads back into the state it was written from.
TEST_F(Programs, BatchWritesTheFrameAndTheEpoch)
{
    struct Case { const char* frame; const char* unit; bool epoch_written; } cases[] = {
        {"heliocentric", "Length of one time unit in days =\n2.5\n", true},
        {"jacobi", "Length of one time unit in days =\n2.5\n", true},
        {"barycentric", "Length of one time unit in days =\n2.5\n", true},
        {"jacobi", "", false},  // no time unit: the epoch cannot move on
    };
    const System_Ptr held(Create_System());
    System& system = *held;
    for (const Case& c : cases) {
        const std::string what = std::string(c.frame) + (c.epoch_written ? "" : " without a time unit");
        Spit(directory + "/framed.txt", std::string(Example) + c.unit + "Coordinates =\n" + c.frame +
                                            "\nEpoch of the elements =\n2450000.5\n");
        const Process_Result r =
            Run_Process("'" + Batch + "' --write-work-file after.txt framed.txt 300", "", directory);
        ASSERT_EQ(r.status, 0) << r.err;
        std::stringstream last(r.out.substr(r.out.rfind("\n300 ") + 1));
        std::vector<double> want;
        for (double x; last >> x;) want.push_back(x);
        ASSERT_EQ(want.size(), 14u);
        const std::string written = Slurp(directory + "/after.txt");
        EXPECT_EQ(written.find(std::string("Coordinates of the elements =\n") + c.frame) != std::string::npos,
                  std::string(c.frame) != "barycentric")
            << what;
        ASSERT_EQ(Read_Config(system, (directory + "/after.txt").c_str(), system.Element_Table).code, 0) << what;
        ASSERT_EQ(Build_States(system), 1);
        EXPECT_STREQ(Frame_Word(system.element_frame), c.frame) << what;
        EXPECT_EQ(system.epoch_given, c.epoch_written) << what;
        if (c.epoch_written) {
            EXPECT_NEAR(system.epoch_jd, 2450000.5 + want[1] * 2.5, 1e-9) << what;
        } else {
            EXPECT_NE(r.err.find("the epoch is left out"), std::string::npos) << r.err;
        }
        for (int k = 1; k < 13; ++k)
            EXPECT_NEAR(system.Current_State[k], want[k + 1], 1e-13) << what << " " << k;
    }
}

int Png_Size(const std::string& bytes, int& width, int& height)
{
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0 || bytes.compare(12, 4, "IHDR") != 0) return -1;
    auto word = [&](size_t at) {
        return (static_cast<unsigned char>(bytes[at]) << 24) | (static_cast<unsigned char>(bytes[at + 1]) << 16) |
               (static_cast<unsigned char>(bytes[at + 2]) << 8) | static_cast<unsigned char>(bytes[at + 3]);
    };
    width = static_cast<int>(word(16));
    height = static_cast<int>(word(20));
    return 0;
}

TEST_F(Programs, BatchPlots)
{
    const Process_Result r = Run_Process(
        "'" + Batch + "' --energy --plot 'plots dir' --time-unit-days 58.13 example.txt 400", "", directory);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"orbits.png", "elements.png", "energy.png"}) {
        const std::string png = Slurp(directory + "/plots dir/" + name);
        int w = 0, h = 0;
        ASSERT_EQ(Png_Size(png, w, h), 0) << name;
        EXPECT_EQ(w, 1000) << name;
        EXPECT_EQ(h, 750) << name;
        EXPECT_GT(png.size(), 10000u) << name << " has content";
    }
    // Without gnuplot: a clear message, the numbers still printed.
    const Process_Result none =
        Run_Process("env PATH=/nonexistent '" + Batch + "' --plot p2 example.txt 10", "", directory);
    EXPECT_EQ(none.status, 3);
    EXPECT_NE(none.err.find("gnuplot is not installed"), std::string::npos) << none.err;
    EXPECT_NE(none.out.find("\n10 "), std::string::npos);
    const Process_Result usage = Run_Process("'" + Batch + "' --time-unit-days 3 example.txt 10", "", directory);
    EXPECT_EQ(usage.status, 2);
}

// Every picture that can be drawn is delivered: no bodies, 0 or 1 frames,
// no energy error above 0 give an empty orbit plot with the star, elements
// that say there are no bodies, an energy plot that says the error is zero.
TEST_F(Programs, BatchPlotsWhatCanBeDrawn)
{
    Spit(directory + "/alone.txt", "n = 0\nh = 0.01\nk = 1\nm0 = 1\nbodies =\nperiod = 1\nframes = 1\n");
    Spit(directory + "/still.txt",
         "n = 1\nh = 0.01\nk = 1\nm0 = 1\nbodies =\n0 1 0 0 0 0 0 0.05\nperiod = 1\nframes = 1\n");
    const struct {
        const char* file;
        int frames;
    } cases[] = {{"alone.txt", 10}, {"alone.txt", 0}, {"example.txt", 0}, {"example.txt", 1}, {"still.txt", 5}};
    for (const auto& c : cases) {
        const std::string what = std::string(c.file) + " for " + std::to_string(c.frames) + " frames";
        Run_Process("rm -rf plots");
        const Process_Result r =
            Run_Process("'" + Batch + "' --plot plots " + c.file + " " + std::to_string(c.frames), "", directory);
        EXPECT_EQ(r.status, 0) << what << ": " << r.err;
        for (const char* name : {"orbits.png", "elements.png", "energy.png"}) {
            int w = 0, h = 0;
            EXPECT_EQ(Png_Size(Slurp(directory + "/plots/" + name), w, h), 0) << what << ": " << name;
        }
    }
}

// The plot folder is made as mkdir -p makes it, before the run; one that
// cannot be made ends the run at once. Titles and legends are drawn as they
// stand: a gnuplot that keeps its scripts shows that no user text is
// enhanced text ("user_program" would get a subscript p).
TEST_F(Programs, BatchPlotFoldersAndTitles)
{
    const Process_Result nested = Run_Process("'" + Batch + "' --plot plots/gliese876/a example.txt 3", "", directory);
    EXPECT_EQ(nested.status, 0) << nested.err;
    int w = 0, h = 0;
    EXPECT_EQ(Png_Size(Slurp(directory + "/plots/gliese876/a/orbits.png"), w, h), 0);
    Spit(directory + "/file", "");
    const Process_Result blocked = Run_Process("'" + Batch + "' --plot file/plots example.txt 3", "", directory);
    EXPECT_EQ(blocked.status, 3);
    EXPECT_EQ(blocked.out, "") << "nothing is run";
    EXPECT_NE(blocked.err.find("cannot create the folder file/plots"), std::string::npos) << blocked.err;

    Run_Process("mkdir bin", "", directory);
    Spit(directory + "/bin/gnuplot",
         "#!/bin/sh\ncat \"$1\" >> \"" + directory + "/scripts.gp\"\nexec /usr/bin/gnuplot \"$@\"\n");
    Run_Process("chmod +x bin/gnuplot", "", directory);
    Spit(directory + "/user_program.txt", std::string(Example) + "names =\nthe_star\nb_1\nc_2\n");
    const Process_Result titled =
        Run_Process("env PATH=\"$PWD/bin:$PATH\" '" + Batch + "' --plot titled user_program.txt 3", "", directory);
    ASSERT_EQ(titled.status, 0) << titled.err;
    const std::string scripts = Slurp(directory + "/scripts.gp");
    int titles = 0;
    for (size_t at = scripts.find("title '"); at != std::string::npos; at = scripts.find("title '", at + 1)) {
        const size_t end = scripts.find('\'', at + 7);
        const std::string text = scripts.substr(at + 7, end - at - 7);
        if (text.find("user_program") == std::string::npos && text.find('_') == std::string::npos) continue;
        ++titles;
        EXPECT_EQ(scripts.compare(end + 1, 11, " noenhanced"), 0) << text;
    }
    EXPECT_GE(titles, 9) << "the three titles, three legends in the orbits and three in the elements\n" << scripts;
}

// Output that is lost is an error: standard output that cannot be written,
// a Work File that cannot be written whole (it is written beside and
// renamed, so what stood there stays).
TEST_F(Programs, BatchLostOutputIsAnError)
{
    for (const char* args : {"example.txt 10", "--help", "--version"}) {
        const Process_Result full = Run_Process("{ '" + Batch + "' " + args + " > /dev/full; }", "", directory);
        EXPECT_EQ(full.status, 3) << args;
        EXPECT_NE(full.err.find("cannot write the standard output"), std::string::npos) << args << ": " << full.err;
    }
    const std::string planets99 = Slurp(std::string(TESTS_DIR) + "/../bench/planets99.txt");
    Spit(directory + "/planets99.txt", planets99);
    Spit(directory + "/old.txt", Example);
    // Files may hold 4 kB: the 99 bodies' Work File does not fit.
    const Process_Result cut = Run_Process(
        "{ trap '' XFSZ; ulimit -f 8; '" + Batch + "' --write-work-file old.txt planets99.txt 1 > /dev/null; }", "",
        directory);
    EXPECT_EQ(cut.status, 3);
    EXPECT_NE(cut.err.find("cannot write old.txt"), std::string::npos) << cut.err;
    EXPECT_EQ(Slurp(directory + "/old.txt"), Example) << "the old file stays whole";
    EXPECT_EQ(Run_Process("ls", "", directory).out.find(".tmp-"), std::string::npos) << "no temporary file is left";
    // Over the Work File being read: the new state replaces it whole.
    const Process_Result over =
        Run_Process("'" + Batch + "' --write-work-file example.txt example.txt 10 > /dev/null", "", directory);
    EXPECT_EQ(over.status, 0) << over.err;
    EXPECT_EQ(Run_Process("'" + Batch + "' example.txt 0", "", directory).status, 0);
    EXPECT_NE(Slurp(directory + "/example.txt"), Example);
}

// A Work File written over a symbolic link goes into the file the link leads
// to (through a chain of links, relative ones read from their own folder),
// and the links stay as they were; a file that is replaced keeps its
// permissions, a new one gets those that files are made with.
TEST_F(Programs, BatchWritesThroughSymbolicLinksAndKeepsTheMode)
{
    ASSERT_EQ(Run_Process("mkdir -p data/deep && cp example.txt data/deep/kept.txt && chmod 640 data/deep/kept.txt && "
                          "ln -s deep/kept.txt data/link.txt && ln -s data/link.txt chain.txt && "
                          "ln -s data/none.txt dangling.txt && ln -s \"$PWD/data/deep/kept.txt\" absolute.txt && "
                          "cp example.txt private.txt && chmod 600 private.txt && ln -s loop.txt loop.txt",
                          "", directory)
                  .status,
              0);
    struct Case {
        const char* write;   // the PATH given
        const char* umask;
        const char* target;  // the file that gets the Work File
        mode_t mode;
    } cases[] = {
        {"chain.txt", "022", "data/deep/kept.txt", 0640},
        {"absolute.txt", "022", "data/deep/kept.txt", 0640},
        {"dangling.txt", "022", "data/none.txt", 0644},
        {"private.txt", "022", "private.txt", 0600},
        {"fresh.txt", "022", "fresh.txt", 0644},
        {"fresh-077.txt", "077", "fresh-077.txt", 0600},
    };
    const std::vector<std::pair<std::string, std::string>> links = {{"chain.txt", "data/link.txt"},
                                                                    {"data/link.txt", "deep/kept.txt"},
                                                                    {"dangling.txt", "data/none.txt"},
                                                                    {"absolute.txt", directory + "/data/deep/kept.txt"},
                                                                    {"loop.txt", "loop.txt"}};
    int frames = 1;
    for (const Case& c : cases) {
        const Process_Result r = Run_Process(std::string("umask ") + c.umask + "; '" + Batch + "' --write-work-file " +
                                                 c.write + " example.txt " + std::to_string(frames) + " > /dev/null",
                                             "", directory);
        EXPECT_EQ(r.status, 0) << c.write << ": " << r.err;
        const std::string written = Slurp(directory + "/" + c.target);
        EXPECT_EQ(written.rfind("Work File written by orrery-batch", 0), 0u) << c.write << ": " << written;
        EXPECT_NE(written.find("after " + std::to_string(frames) + " frames"), std::string::npos) << c.write;
        struct stat info;
        ASSERT_EQ(lstat((directory + "/" + c.target).c_str(), &info), 0) << c.target;
        EXPECT_TRUE(S_ISREG(info.st_mode)) << c.target;
        EXPECT_EQ(info.st_mode & 07777, c.mode) << c.write << ": mode " << std::oct << (info.st_mode & 07777);
        for (const auto& link : links) {
            char to[4096] = {};
            EXPECT_GT(readlink((directory + "/" + link.first).c_str(), to, sizeof to - 1), 0) << link.first;
            EXPECT_EQ(to, link.second) << "after writing " << c.write;
        }
        ++frames;
    }
    // A loop of links leads to no file: nothing is written.
    const Process_Result loop = Run_Process("'" + Batch + "' --write-work-file loop.txt example.txt 1", "", directory);
    EXPECT_EQ(loop.status, 3);
    EXPECT_NE(loop.err.find("cannot write loop.txt: Too many levels of symbolic links"), std::string::npos) << loop.err;
    EXPECT_EQ(Run_Process("find . -name '*.tmp-*'", "", directory).out, "") << "no temporary file is left";
}

// `command` run in `directory` while `cat` reads the FIFO `fifo` (made here)
// into `fifo`.got: the reader gets what is written into the FIFO. A FIFO
// that is gone after the command (replaced) stops the reader, which would
// wait for a writer for ever.
Process_Result Run_With_Fifo_Reader(const std::string& fifo, const std::string& command, const std::string& directory)
{
    return Run_Process("mkfifo '" + fifo + "' && { timeout 300 cat '" + fifo + "' > '" + fifo + ".got' & reader=$!; " +
                           command + "; status=$?; if [ -p '" + fifo + "' ] && [ $status -eq 0 ]; then wait $reader; " +
                           "else kill $reader; fi; exit $status; }",
                       "", directory);
}

bool Is_Kind(const std::string& path, mode_t kind)
{
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// A file that exists and is no regular file is written in place, as any
// program writes to it: a FIFO's reader gets the Work File, the plot or the
// map's picture, and the FIFO stays; a device stays the device (a failing
// one, /dev/full, is an error). No temporary file is made beside them.
TEST_F(Programs, BatchWritesIntoFifosAndDevicesInPlace)
{
    const std::string batch = "'" + Batch + "' ";
    ASSERT_EQ(Run_Process(batch + "--write-work-file plain.txt example.txt 3 > /dev/null", "", directory).status, 0);
    const std::string plain = Slurp(directory + "/plain.txt");
    ASSERT_EQ(Run_Process("mkdir plots maps", "", directory).status, 0);
    struct Case {
        const char* fifo;
        const char* command;
        const char* starts;  // what the reader gets begins so
    } cases[] = {
        {"work.fifo", "--write-work-file work.fifo example.txt 3", "Work File written by orrery-batch"},
        {"plots/orbits.png", "--plot plots example.txt 20", "\x89PNG\r\n\x1a\n"},
        {"maps/map.png", "--map 2 --map-x a:1.4:1.6:3 --plot maps example.txt 5", "\x89PNG\r\n\x1a\n"},
    };
    for (const Case& c : cases) {
        const Process_Result r = Run_With_Fifo_Reader(c.fifo, batch + c.command + " > /dev/null", directory);
        EXPECT_EQ(r.status, 0) << c.command << ": " << r.err;
        EXPECT_TRUE(Is_Kind(directory + "/" + c.fifo, S_IFIFO)) << c.fifo << " is still a FIFO";
        const std::string got = Slurp(directory + "/" + c.fifo + ".got");
        EXPECT_EQ(got.rfind(c.starts, 0), 0u) << c.command << ": the reader got " << got.size() << " bytes";
        if (std::strcmp(c.fifo, "work.fifo") == 0) {
            EXPECT_EQ(got, plain) << "the bytes a regular file gets";
        }
    }
    // Through a symbolic link, which stays: into the FIFO it leads to.
    const Process_Result linked = Run_With_Fifo_Reader(
        "linked.fifo", "ln -s linked.fifo link.txt && " + batch + "--write-work-file link.txt example.txt 3 > /dev/null",
        directory);
    EXPECT_EQ(linked.status, 0) << linked.err;
    EXPECT_TRUE(Is_Kind(directory + "/link.txt", S_IFLNK));
    EXPECT_TRUE(Is_Kind(directory + "/linked.fifo", S_IFIFO));
    EXPECT_EQ(Slurp(directory + "/linked.fifo.got"), plain);
    ASSERT_FALSE(HasFailure()) << "devices are tried only once FIFOs are written in place";
    // A device node of our own first, /dev/null's twin (only root may make one).
    if (Run_Process("mknod -m 666 null c 1 3", "", directory).status == 0) {
        const Process_Result r = Run_Process(batch + "--write-work-file null example.txt 3 > /dev/null", "", directory);
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(Is_Kind(directory + "/null", S_IFCHR)) << "the device node stays";
    }
    const Process_Result null = Run_Process(batch + "--write-work-file /dev/null example.txt 3 > /dev/null", "", directory);
    EXPECT_EQ(null.status, 0) << null.err;
    EXPECT_NE(null.err.find("wrote /dev/null"), std::string::npos) << null.err;
    ASSERT_TRUE(Is_Kind("/dev/null", S_IFCHR)) << "/dev/null stays a device";
    const Process_Result full = Run_Process(batch + "--write-work-file /dev/full example.txt 3 > /dev/null", "", directory);
    EXPECT_EQ(full.status, 3);
    EXPECT_NE(full.err.find("cannot write /dev/full: No space left on device"), std::string::npos) << full.err;
    EXPECT_TRUE(Is_Kind("/dev/full", S_IFCHR)) << "/dev/full stays a device";
    EXPECT_EQ(Run_Process("find . /dev -maxdepth 2 -name '*.tmp-*'", "", directory).out, "")
        << "no temporary file is made";
}

// A written Work File keeps what the file said beside the elements: its
// units in au and solar masses and its bodies' textures, read back as given.
TEST_F(Programs, BatchWrittenWorkFilesKeepUnitsAndTextures)
{
    const std::string dressed = "planets = 1\nstep = 0.01\nsteps = 5\nstar = 1\nm a e i M om Om r =\n"
                                "1e-3 1.0 0.05 0 10 20 0 0.05\nperiod = 365\nframes = 10\n"
                                "Length unit in astronomical units = 0.5\nMass unit in solar masses = 0.25\n"
                                "Textures, the star first =\n#ffcc00\n#3366ff\n";
    FILE* f = std::fopen((directory + "/dressed.txt").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(dressed.c_str(), f);
    std::fclose(f);
    const std::string write = "'" + Batch + "' --write-work-file ";
    ASSERT_EQ(Run_Process(write + "again.txt dressed.txt 3 > /dev/null", "", directory).status, 0);
    const std::string written = Slurp(directory + "/again.txt");
    for (const char* item : {"Length unit in astronomical units =\n0.5\n", "Mass unit in solar masses =\n0.25\n",
                             "Textures, the central body first =\n#ffcc00\n#3366ff\n"})
        EXPECT_NE(written.find(item), std::string::npos) << item << " in " << written;
    // Read back and written again, the items are the same.
    ASSERT_EQ(Run_Process(write + "twice.txt again.txt 0 > /dev/null", "", directory).status, 0);
    const std::string twice = Slurp(directory + "/twice.txt");
    EXPECT_EQ(twice.substr(twice.find("Length unit")), written.substr(written.find("Length unit")));
}

// Frame r printed by orrery-batch equals, bit for bit, r frames advanced here.
TEST_F(Programs, BatchFramesAreBitExact)
{
    const Process_Result r = Run_Process("'" + Batch + "' --every 1 example.txt 12", "", directory);
    ASSERT_EQ(r.status, 0);
    const Process_Result last = Run_Process("'" + Batch + "' example.txt 12", "", directory);
    EXPECT_EQ(last.out.substr(last.out.rfind("\n12 ")), r.out.substr(r.out.rfind("\n12 ")));

    const System_Ptr held(Create_System());
    System& system = *held;
    ASSERT_EQ(Read_Config(system, (directory + "/example.txt").c_str(), system.Element_Table).code, 0);
    ASSERT_EQ(Build_States(system), 1);
    std::stringstream s(r.out);
    std::string line;
    std::getline(s, line);
    for (int frame = 0; frame <= 12; ++frame) {
        ASSERT_TRUE(std::getline(s, line));
        std::stringstream f(line);
        int printed_frame;
        f >> printed_frame;
        EXPECT_EQ(printed_frame, frame);
        for (int i = 0; i < system.state_length; ++i) {
            std::string word;
            f >> word;
            const double v = std::strtod(word.c_str(), nullptr);
            EXPECT_EQ(std::memcmp(&v, &system.Current_State[i], sizeof v), 0) << frame << " " << i;
        }
        Advance_Frame(system);
    }
}

}  // namespace
