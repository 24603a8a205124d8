// The Work File reader: the example file, every result code, and what a
// failed load leaves behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "core/core_testing.h"
#include "scenario/scenario.h"

namespace {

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

std::string Write_File(const std::string& text)
{
    static int counter = 0;
    const std::string path = "reader_case_" + std::to_string(getpid()) + "_" +
                             std::to_string(counter++) + ".txt";
    FILE* f = std::fopen(path.c_str(), "w");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    return path;
}

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Each test reads into a system of its own.
class Reader : public testing::Test {
protected:
    const System_Ptr held{Create_System()};
    System& system = *held;

    // The code; what the read said goes into `said`.
    int Read(const std::string& text)
    {
        const std::string path = Write_File(text);
        const Read_Result result = Read_Config(system, path.c_str(), system.Element_Table);
        std::remove(path.c_str());
        said = result.said;
        return result.code;
    }
    std::string said;
    void Expect_Example_Loaded();
};

void Reader::Expect_Example_Loaded()
{
    EXPECT_EQ(system.Bodies, 2);
    EXPECT_EQ(system.step_size, 0.001);
    EXPECT_EQ(system.steps_per_frame, 10);
    EXPECT_EQ(system.Mass[0], 1.0);
    EXPECT_EQ(system.Mass[1], 1e-3);
    EXPECT_EQ(system.Mass[2], 3e-4);
    const Orbit_Elements& e = system.Element_Table[2];
    EXPECT_EQ(e.Sema, 1.52);
    EXPECT_EQ(e.Ecce, 0.09);
    EXPECT_EQ(e.Incl, 1.85);
    EXPECT_EQ(e.Mean, 19.4);
    EXPECT_EQ(e.omeg, 287);
    EXPECT_EQ(e.Omeg, 49.6);
    EXPECT_EQ(e.anomaly_kind, MEAN_ANOMALY);
    EXPECT_EQ(e.in_degrees, 1);
    EXPECT_EQ(system.Radius_Table[1], 0.05);
    EXPECT_EQ(system.Radius_Table[2], 0.03);
}

TEST_F(Reader, ExampleAndItsLayouts)
{
    const std::string one_line = Replace(Example, "0.05\n3e-4", "0.05 3e-4");
    std::string each_on_own_line = Example;
    const size_t from = each_on_own_line.find("1e-3");
    const size_t to = each_on_own_line.find("period");
    for (size_t i = from; i < to; ++i)
        if (each_on_own_line[i] == ' ') each_on_own_line[i] = '\n';
    for (const std::string& text : {std::string(Example), one_line, each_on_own_line}) {
        ASSERT_EQ(Read(text), 0);
        Expect_Example_Loaded();
    }
}

TEST_F(Reader, ResultCodes)
{
    const std::string four_bodies =
        "n = 4\nh = 0.01\nk = 2\nm0 = 1\nbodies =\n"
        "1e-3 1 0 0 0 0 0 0.1\n1e-3 2 0 0 0 0 0 0.1\n1e-3 3 0 0 0 0 0 0.1\n1e-3 4 0 0 0 0 0 0.1\n";
    struct Case { const char* name; std::string text; int code; } cases[] = {
        {"example", Example, 0},
        {"no '=' at all", "2 0.001 10 1.0\n", -1},
        {"bodies not an integer", Replace(Example, "= 2", "= two"), -1},
        {"step not a number", Replace(Example, "0.001", "fast"), -5},
        {"steps per frame not an integer", Replace(Example, "= 10", "= many"), -5},
        {"central mass not a number", Replace(Example, "= 1.0", "= sun"), -6},
        {"body 1 short", Replace(Example, "0.0    0.05", "0.0    end"), -10},
        {"label word before body 2", Replace(Example, "\n3e-4", "\nsecond 3e-4"), -11},
        {"ends after the body lines", std::string(Example).substr(0, std::string(Example).find("period")), -3},
        {"evolution steps missing", Replace(Example, "frames to evolve = 500\n", ""), -5},
        {"evolution steps not an integer", Replace(Example, "= 500", "= never"), -5},
        {"N = 4, physical period missing", four_bodies, -5},
        {"N = 4, evolution steps missing", four_bodies + "p = 1\n", -7},
        {"negative central mass", Replace(Example, "= 1.0", "= -1.0"), -102},
        {"negative body mass", Replace(Example, "3e-4", "-3e-4"), -102},
        {"zero masses accepted", Replace(Replace(Example, "= 1.0", "= 0"), "3e-4", "0"), 0},
        {"'=' inside a label", Replace(Example, "integration step =", "step (h=dt) ="), -5},
        {"labels with digits and line breaks",
         Replace(Example, "steps per frame =", "steps\nper 3 frame\n(2nd line 42) ="), 0},
        {"N = 0 with the fifth '='", "n = 0\nh = 0.01\nk = 1\nm0 = 1\nno bodies =\np = 1\ne = 5\n", 0},
        {"N = 0 without the fifth '='", "n = 0\nh = 0.01\nk = 1\nm0 = 1\np = 1\ne = 5\n", -3},
        {"N = 100 refused", Replace(Example, "= 2", "= 100"), -104},
        {"N = -1 refused", Replace(Example, "= 2", "= -1"), -104},
    };
    for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.code) << c.name;
    EXPECT_EQ(Read_Config(system, "no-such-work-file.txt", system.Element_Table).code, -100);
}

TEST_F(Reader, ThreePointFiveReadsThreeBodies)
{
    const std::string text =
        "n = 3.5\nh = 0.01\nk = 2\nm0 = 1\nbodies =\n"
        "1e-3 1 0 0 0 0 0 0.1\n1e-3 2 0 0 0 0 0 0.1\n1e-3 3 0 0 0 0 0 0.1\np = 1\ne = 1\n";
    ASSERT_EQ(Read(text), 0);
    EXPECT_EQ(system.Bodies, 3);
    EXPECT_EQ(system.step_size, 0.01);
}

TEST_F(Reader, FailedLoadsLeaveWhatWasReadBefore)
{
    ASSERT_EQ(Read(Example), 0);
    const double* mass = system.Mass;

    // A negative central mass fails only after the whole file is stored.
    ASSERT_EQ(Read(Replace(Replace(Example, "= 1.0", "= -1.0"), "1.52", "7.5")), -102);
    EXPECT_EQ(system.Element_Table[2].Sema, 7.5);
    EXPECT_EQ(system.Mass, mass);
    EXPECT_EQ(system.Mass[0], 1.0);

    // Body 2 short: body 1 and the time settings are stored, body 2 is not.
    ASSERT_EQ(Read(Example), 0);
    mass = system.Mass;
    const std::string text = Replace(Replace(Replace(Example, "0.001", "0.004"), "1.0    0.02", "1.25   0.02"),
                                     "19.4  287    49.6   0.03", "19.4");
    EXPECT_EQ(Read(text), -11);
    EXPECT_EQ(system.step_size, 0.004);
    EXPECT_EQ(system.Element_Table[1].Sema, 1.25);
    EXPECT_EQ(system.Element_Table[2].Sema, 1.52);
    EXPECT_EQ(system.Radius_Table[2], 0.03);
    EXPECT_EQ(system.Bodies, 2);

    // Out-of-range N stores nothing at all.
    ASSERT_EQ(Read(Example), 0);
    mass = system.Mass;
    for (const char* n : {"= 100", "= -1", "= 2147483647"}) {
        const std::string big = Replace(Replace(Example, "= 2", n), "0.001", "0.5");
        EXPECT_EQ(Read(big), -104) << n;
        EXPECT_EQ(system.step_size, 0.001);
        EXPECT_EQ(system.work_masses[1], 1e-3);
        EXPECT_EQ(system.Radius_Table[1], 0.05);
    }

    // Setup_Bodies failing: -103, and the running model is kept.
    core_allocation_budget = 0;
    EXPECT_EQ(Read(Replace(Example, "= 2", "= 1")), -103);
    core_allocation_budget = -1;
    EXPECT_EQ(system.Bodies, 2);
    EXPECT_EQ(system.Mass, mass);
}

TEST_F(Reader, ErrorDescriptionsNameEveryReading)
{
    char text[512];
    Describe_Read_Config_Error(-5, text, sizeof text);
    EXPECT_NE(std::string(text).find("step size"), std::string::npos);
    EXPECT_NE(std::string(text).find("physical period is missing after 4 body lines"), std::string::npos);
    EXPECT_NE(std::string(text).find("evolution steps are missing after 2 body lines"), std::string::npos);
    Describe_Read_Config_Error(-11, text, sizeof text);
    EXPECT_NE(std::string(text).find("body line 2"), std::string::npos);
    Describe_Read_Config_Error(-100, text, sizeof text);
    EXPECT_EQ(std::string(text), "the file cannot be opened for reading");
    Describe_Read_Config_Error(-104, text, sizeof text);
    EXPECT_EQ(std::string(text).find("the number of bodies is outside 0..99"), 0u);
    EXPECT_NE(std::string(text).find("body line 95"), std::string::npos);
    Describe_Read_Config_Error(-105, text, sizeof text);
    EXPECT_EQ(std::string(text).find("the steps per frame lie outside the range of a 32-bit integer"), 0u);
}

// Counts are read as "%d" reads them, but a count no int holds is refused
// instead of wrapping to another one.
TEST_F(Reader, CountsOfAnySize)
{
    struct Case { const char* bodies; const char* steps; int code; int N; int k; } cases[] = {
        {"4294967297", "10", -104, 0, 0},
        {"4294967296", "10", -104, 0, 0},
        {"-4294967294", "10", -104, 0, 0},
        {"2147483648", "10", -104, 0, 0},
        {"-2147483649", "10", -104, 0, 0},
        {"123456789012345678901234567890", "10", -104, 0, 0},
        {"-99999999999999999999", "10", -104, 0, 0},
        {"00000000000000000000000000002", "10", 0, 2, 10},
        {"+2", "+10", 0, 2, 10},
        {"2", "4294967297", -105, 0, 0},
        {"2", "-4294967297", -105, 0, 0},
        {"2", "99999999999999999999", -105, 0, 0},
        {"2", "2147483647", 0, 2, 2147483647},
        {"2", "-2147483648", 0, 2, -2147483647 - 1},
        {"2", "000000000000000000000000000010", 0, 2, 10},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Read(Example), 0);
        const std::string text = Replace(Replace(Example, "= 2", std::string("= ") + c.bodies), "= 10",
                                         std::string("= ") + c.steps);
        EXPECT_EQ(Read(text), c.code) << c.bodies << " " << c.steps;
        if (c.code == 0) {
            EXPECT_EQ(system.Bodies, c.N);
            EXPECT_EQ(system.steps_per_frame, c.k);
        } else {
            EXPECT_EQ(system.work_masses[1], 1e-3) << "nothing of the bodies is stored";
        }
    }
    // The unused last item may be any integer at all.
    EXPECT_EQ(Read(Replace(Example, "= 500", "= 99999999999999999999999")), 0);
    EXPECT_EQ(Read(Replace(Example, "= 500", "= -")), -5);
}

// Read_Config_Keeping: a failed read leaves every table as it was, whatever
// item it failed at; a good one loads as Read_Config does.
TEST_F(Reader, KeepingPutsEverythingBackOnFailure)
{
    struct Snapshot {
        double step;
        int steps;
        double masses[MAX_TABLE_ENTRIES];
        Orbit_Elements elements[MAX_TABLE_ENTRIES];
        double radii[MAX_TABLE_ENTRIES];
    };
    auto take = [this](Snapshot& s) {
        s.step = system.step_size;
        s.steps = system.steps_per_frame;
        std::memcpy(s.masses, system.work_masses, sizeof s.masses);
        std::memcpy(s.elements, system.Element_Table, sizeof s.elements);
        std::memcpy(s.radii, system.Radius_Table, sizeof s.radii);
    };
    const std::string broken_body_2 = Replace(Replace(Replace(Example, "0.001", "0.004"), "= 10", "= 3"),
                                              "19.4  287    49.6   0.03", "19.4");
    const std::string cases[] = {
        broken_body_2,
        Replace(Replace(Example, "= 1.0", "= -1.0"), "1.52", "7.5"),  // fails after every body is read
        Replace(Example, "= 2", "= 100"),
        Replace(Example, "= 10", "= 4294967297"),
        Replace(Example, "frames to evolve = 500\n", ""),
    };
    for (const std::string& text : cases) {
        ASSERT_EQ(Read(Replace(Example, "1.52", "1.75")), 0);
        const double* mass = system.Mass;
        static Snapshot before, after;
        take(before);
        const std::string path = Write_File(text);
        EXPECT_NE(Read_Config_Keeping(system, path.c_str(), system.Element_Table).code, 0);
        std::remove(path.c_str());
        take(after);
        EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
        EXPECT_EQ(system.Mass, mass);
        EXPECT_EQ(system.Element_Table[2].Sema, 1.75);
    }
    const std::string path = Write_File(Example);
    EXPECT_EQ(Read_Config_Keeping(system, path.c_str(), system.Element_Table).code, 0);
    std::remove(path.c_str());
    Expect_Example_Loaded();
}

// Two systems read side by side keep their own items: a load into one, good
// or failed, changes nothing of the other.
TEST_F(Reader, EachSystemKeepsItsOwnFile)
{
    ASSERT_EQ(Read(Example), 0);
    const System_Ptr other(Create_System());
    const std::string three = "n = 3\nh = 0.25\nk = 2\nm0 = 2\nbodies =\n"
                              "1e-3 1 0 0 0 0 0 0.1\n1e-3 2 0 0 0 0 0 0.2\n1e-3 3 0 0 0 0 0 0.3\np = 1\ne = 1\n"
                              "names =\nA\nB\nC\nD\n";
    for (const std::string& text : {three, Replace(three, "= 2\nbodies", "= -2\nbodies")}) {
        const std::string path = Write_File(text);
        const int code = Read_Config(*other, path.c_str(), other->Element_Table).code;
        std::remove(path.c_str());
        EXPECT_EQ(code, text == three ? 0 : -102);
        Expect_Example_Loaded();
        EXPECT_FALSE(system.names_given);
        EXPECT_EQ(other->Bodies, 3);
        EXPECT_EQ(other->step_size, 0.25);
        EXPECT_EQ(other->Mass[0], 2.0);
        EXPECT_STREQ(Body_Name(*other, 3), "D");
    }
}

}  // namespace

namespace {

// The optional items after item 7: the time unit and the names. Items 1..7
// read the same, bit for bit, with or without them, and never fail because
// of them.
TEST_F(Reader, OptionalTimeUnitAndNames)
{
    ASSERT_EQ(Read(Example), 0);
    ASSERT_EQ(Build_States(system), 1);
    const std::vector<double> plain(system.Initial_State, system.Initial_State + system.state_length);
    struct Case { const char* name; std::string extra; double days; std::vector<std::string> names; } cases[] = {
        {"both", "Time unit in days = 58.1324409\nNames, the star first, one per line =\nSun\nEarth\nMars\n",
         58.1324409, {"Sun", "Earth", "Mars"}},
        {"names first, the first on the label's line", "names = Gliese 876\n  d  \n\nc\ntime unit (days) =\n0.85437",
         0.85437, {"Gliese 876", "d", "c"}},
        {"names only", "NAMES =\nA\nB\nC\n", 0.0, {"A", "B", "C"}},
        {"more names than bodies", "names =\nA\nB\nC\nD\n", 0.0, {"A", "B", "C"}},
        {"31 characters fit", "names =\n" + std::string(31, 'x') + "\nB\nC\n", 0.0, {std::string(31, 'x'), "B", "C"}},
        {"a longer name is not cut but refused", "names =\n" + std::string(32, 'x') + "\nB\nC\n", 0.0, {}},
        {"days only", "one time unit in days = 2.5\n", 2.5, {}},
        {"as written by orrery-batch", "Length of one time unit in days =\n2.5\n", 2.5, {}},
        {"short list", "names =\nSun\nEarth\n", 0.0, {}},
        {"a label ends a short list", "names =\nSun\nEarth\ntime unit = 3\n", 3.0, {}},
        {"unreadable name", "names =\nSun\nEa\x01rth\nMars\n", 0.0, {}},
        {"time unit not a number", "time unit = soon\n", 0.0, {}},
        {"time unit negative", "Time  unit = -4\n", 0.0, {}},
        {"other labels are free text", "comment = anything at all\n", 0.0, {}},
        // Free text that holds the words but does not start with them.
        {"notes that mention days and names", "last checked on Monday = 3 runs, renamed = yes\n", 0.0, {}},
        {"a longer word is not the keyword", "Namesake =\nA\nB\nC\ntime units = 4\n", 0.0, {}},
        {"the unit of days in a note", "days = 3\nname =\nA\nB\nC\n", 0.0, {}},
    };
    for (const Case& c : cases) {
        const int code = Read(std::string(Example) + c.extra);
        const std::string err = said;
        ASSERT_EQ(code, 0) << c.name;
        Expect_Example_Loaded();
        ASSERT_EQ(Build_States(system), 1);
        EXPECT_EQ(std::memcmp(system.Initial_State, plain.data(), sizeof(double) * plain.size()), 0) << c.name;
        EXPECT_EQ(system.time_unit_days, c.days) << c.name;
        EXPECT_EQ(system.names_given, !c.names.empty()) << c.name;
        for (size_t i = 0; i < c.names.size(); ++i)
            EXPECT_STREQ(Body_Name(system, static_cast<int>(i)), c.names[i].c_str());
        const bool ignored = c.extra.find("names =") != std::string::npos && c.names.empty();
        EXPECT_EQ(err.find("the names are ignored") != std::string::npos, ignored) << c.name << ": " << err;
    }
    // The message names the body whose name cannot stand and shows its bytes
    // as text: a NUL, bytes that are no UTF-8, a control.
    const struct {
        std::string list, says;
    } unreadable[] = {
        {std::string("Sun\nEa\0rth\nMars\n", 16), "body 1's, \"Ea\\x00rth\""},
        {"Sun\nEarth\nM\xff\xfe\n", "body 2's, \"M\\xff\\xfe\""},
        {"\x1b[2JSun\nEarth\nMars\n", "the central body's, \"\\x1b[2JSun\""},
    };
    for (const auto& u : unreadable) {
        ASSERT_EQ(Read(std::string(Example) + "names =\n" + u.list), 0);
        const std::string err = said;
        EXPECT_FALSE(system.names_given);
        EXPECT_NE(err.find("the names are ignored: a name holds a character that cannot be shown (printable ASCII "
                           "only): " + u.says),
                  std::string::npos)
            << err;
    }
    // A file without them clears what the previous one gave.
    ASSERT_EQ(Read(std::string(Example) + "time unit = 2\nnames =\nA\nB\nC\n"), 0);
    ASSERT_EQ(Read(Example), 0);
    EXPECT_FALSE(system.names_given);
    EXPECT_EQ(Body_Name(system, 1), nullptr);
    EXPECT_EQ(system.time_unit_days, 0.0);
    // The codes of items 1..7 are what they were.
    EXPECT_EQ(Read(Replace(Example, "frames to evolve = 500\n", "") + "names =\nA\nB\nC\n"), -5);
    EXPECT_EQ(Read(Replace(Example, "= 1.0", "= -1.0") + "names =\nA\nB\nC\n"), -102);
}

// What the reader has to say comes back with its code and nowhere else:
// nothing on standard error or standard output, whole lines in a bounded
// buffer, the lines beyond it counted; and each front end shows them after
// its name.
TEST_F(Reader, WhatItSaysComesBackWithTheCode)
{
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    ASSERT_EQ(Read(std::string(Example) + "names =\nA\ncoordinates = sideways\n"), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "the reader writes nothing itself";
    const std::string path = said.substr(0, said.find(':'));
    EXPECT_EQ(said, path + ": the names are ignored: 1 given for the central body and 2 bodies, one per line\n" + path +
                        ": the coordinates \"sideways\" are ignored (heliocentric, jacobi or barycentric): the "
                        "elements are taken as barycentric\n");
    Read_Result result;
    std::snprintf(result.said, sizeof result.said, "%s", said.c_str());
    EXPECT_EQ(Read_Said_Text(result, "orrery-batch"), "orrery-batch: " + said.substr(0, said.find('\n') + 1) +
                                                          "orrery-batch: " + said.substr(said.find('\n') + 1));
    EXPECT_EQ(Read_Said_Text(Read_Result{}, "orrery"), "");

    // Far more than the buffer holds: whole lines up to it, the rest counted.
    std::string many = Example;
    const int lists = 300;
    for (int k = 0; k < lists; ++k) many += "names =\nA\n";
    const std::string file = Write_File(many);
    const Read_Result full = Read_Config(system, file.c_str(), system.Element_Table);
    std::remove(file.c_str());
    ASSERT_EQ(full.code, 0);
    const std::string kept = full.said;
    ASSERT_LT(kept.size(), sizeof full.said);
    ASSERT_FALSE(kept.empty());
    EXPECT_EQ(kept.back(), '\n');
    const int lines = static_cast<int>(std::count(kept.begin(), kept.end(), '\n'));
    EXPECT_GT(full.left_out, 0);
    EXPECT_EQ(lines + full.left_out, lists);
    const std::string text = Read_Said_Text(full, "orrery");
    EXPECT_NE(
        text.find("\norrery: " + std::to_string(full.left_out) + " more of the reader's messages were left out\n"),
        std::string::npos)
        << text.substr(text.size() - 200);
}

// The units and the textures: read as the other optional items are, each
// value that cannot be used ignored with a message, the physics untouched.
TEST_F(Reader, OptionalUnitsAndTextures)
{
    ASSERT_EQ(Read(Example), 0);
    ASSERT_EQ(Build_States(system), 1);
    const std::vector<double> plain(system.Initial_State, system.Initial_State + system.state_length);
    struct Case {
        const char* name;
        std::string extra;
        double au, solar;
        std::vector<std::string> textures;
        const char* message;
    } cases[] = {
        {"both units", "Length unit in astronomical units =\n0.06\nMass unit in solar masses =\n1\n", 0.06, 1.0, {},
         nullptr},
        {"a length unit that is no number", "length unit = far\n", 0.0, 0.0, {}, "the length unit is ignored"},
        // Without either unit, solar masses and au follow from their time unit
        // alone, as files from before the items were always shown.
        {"the time unit of solar masses and au", "time unit = 58.1324409\n", 1.0, 1.0, {}, nullptr},
        {"another time unit", "time unit = 58.2\n", 0.0, 0.0, {}, nullptr},
        {"that time unit and a length unit of its own", "time unit = 58.1324409\nlength unit = 2\n", 2.0, 0.0, {},
         nullptr},
        {"a mass unit below 0", "mass unit = -2\n", 0.0, 0.0, {}, "the mass unit is ignored"},
        {"textures: images and colours", "Textures =\n#FFcc00\nearth\nmars.tga\n", 0.0, 0.0,
         {"#FFcc00", "earth", "mars.tga"}, nullptr},
        {"a texture that no data folder holds", "textures =\nsun\nno-such-image\nmars\n", 0.0, 0.0, {},
         "images/no-such-image.tga is in none of"},
        {"a colour that is not one", "textures =\n#12345\nearth\nmars\n", 0.0, 0.0, {}, "a colour is not"},
        {"a path is no image name", "textures =\nsun\n../x\nmars\n", 0.0, 0.0, {}, "a character other than"},
        {"too few textures", "textures =\nsun\nearth\n", 0.0, 0.0, {}, "2 given for the central body and 2"},
    };
    for (const Case& c : cases) {
        const int code = Read(std::string(Example) + c.extra);
        const std::string err = said;
        ASSERT_EQ(code, 0) << c.name;
        ASSERT_EQ(Build_States(system), 1);
        EXPECT_EQ(std::memcmp(system.Initial_State, plain.data(), sizeof(double) * plain.size()), 0) << c.name;
        EXPECT_EQ(system.length_unit_au, c.au) << c.name;
        EXPECT_EQ(system.mass_unit_solar, c.solar) << c.name;
        EXPECT_EQ(system.textures_given, !c.textures.empty()) << c.name;
        for (size_t i = 0; i < c.textures.size(); ++i) EXPECT_STREQ(system.Body_Textures[i], c.textures[i].c_str());
        if (c.message != nullptr) EXPECT_NE(err.find(c.message), std::string::npos) << c.name << ": " << err;
        else EXPECT_EQ(err, "") << c.name;
    }
    ASSERT_EQ(Read(Example), 0);
    EXPECT_FALSE(system.textures_given);
    EXPECT_EQ(system.length_unit_au, 0.0);
}

}  // namespace

namespace {

// ---- Work Files from a pipe -------------------------------------------------------
// A thread of this process that reads a Work File from a pipe with Read_Config.
struct Pipe_Reader {
    std::atomic<long> thread_id{0};
    std::atomic<bool> done{false};
    int code = 1;
    std::string said;  // what the read said, once done
    std::thread thread;
    Pipe_Reader(System& system, int read_end)
    {
        thread = std::thread([this, &system, read_end] {
            thread_id = syscall(SYS_gettid);
            const std::string path = "/proc/self/fd/" + std::to_string(read_end);
            const Read_Result result = Read_Config(system, path.c_str(), system.Element_Table);
            code = result.code;
            said = result.said;
            done = true;
        });
    }
    ~Pipe_Reader() { thread.join(); }
};

// Waits until the reader has finished, or sleeps in read() for more than
// the pipe holds (as the kernel shows its thread: asleep, in that system
// call): true then. Where the kernel does not show it, the reader is taken
// to wait.
bool Wait_Until_Done_Or_Reading(const Pipe_Reader& reader)
{
    for (;; usleep(1000)) {
        if (reader.done) return false;
        if (reader.thread_id == 0) continue;  // not started yet
        const std::string task = "/proc/self/task/" + std::to_string(reader.thread_id);
        std::ifstream stat(task + "/stat"), call(task + "/syscall");
        std::string status, number;
        if (!std::getline(stat, status) || !(call >> number)) return !reader.done;  // or the thread has ended
        const size_t name_end = status.rfind(')');
        const bool asleep = name_end != std::string::npos && status.compare(name_end, 4, ") S ") == 0;
        if (asleep && number == std::to_string(SYS_read)) return true;
    }
}

// Waits until the reader has taken every byte written to the pipe.
void Wait_Until_Taken(int pipe_end)
{
    for (int unread = 1; ioctl(pipe_end, FIONREAD, &unread) == 0 && unread > 0;) usleep(1000);
}

void Write_All(int fd, const std::string& text)
{
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = write(fd, text.data() + at, text.size() - at);
        ASSERT_GT(n, 0);
        at += static_cast<size_t>(n);
    }
}

const std::string Late_Items = "Length of one time unit in days =\n2.5\nNames =\nStar\nInner\nOuter\n"
                               "Coordinates =\nheliocentric\nEpoch =\n2450000.5\n";

// A pipe is read to its end, as any program reads a file from a pipe: the
// optional items that its writer sends only once the reader has taken items
// 1..7 and waits for more (or has finished without them) are read all the
// same, and give the very bits of the whole file read from disc.
TEST_F(Reader, APipeIsReadToItsEnd)
{
    ASSERT_EQ(Read(std::string(Example) + Late_Items), 0);
    ASSERT_EQ(Build_States(system), 1);
    const std::vector<double> whole(system.Initial_State, system.Initial_State + system.state_length);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const System_Ptr piped(Create_System());
    {
        Pipe_Reader reader(*piped, ends[0]);
        Write_All(ends[1], Example);
        Wait_Until_Taken(ends[1]);
        EXPECT_TRUE(Wait_Until_Done_Or_Reading(reader)) << "the reader went on without the rest of the file";
        Write_All(ends[1], Late_Items);
        close(ends[1]);
    }
    close(ends[0]);
    ASSERT_TRUE(piped->model_ready);
    EXPECT_TRUE(piped->names_given);
    EXPECT_STREQ(Body_Name(*piped, 2), "Outer");
    EXPECT_EQ(piped->time_unit_days, 2.5);
    EXPECT_EQ(piped->element_frame, FRAME_HELIOCENTRIC);
    EXPECT_TRUE(piped->epoch_given);
    EXPECT_EQ(piped->epoch_jd, 2450000.5);
    ASSERT_EQ(Build_States(*piped), 1);
    ASSERT_EQ(piped->state_length, static_cast<int>(whole.size()));
    EXPECT_EQ(std::memcmp(piped->Initial_State, whole.data(), sizeof(double) * whole.size()), 0);
}

// What follows item 7 is read up to 65536 bytes, from a pipe whose writer
// never closes it as from a file: the reader stops there, says so, and keeps
// the items it read; the items 1..7 load as ever.
TEST_F(Reader, WhatFollowsItemSevenIsReadUpToABound)
{
    const std::string text = std::string(Example) + "time unit = 2.5\n" + std::string(70000, '.') +
                             "\nnames =\nA\nB\nC\n";
    const char* bound = "what follows item 7 is longer than 65536 bytes: the rest is not read";
    ASSERT_EQ(Read(text), 0);
    std::string err = said;
    EXPECT_NE(err.find(bound), std::string::npos) << err;
    EXPECT_EQ(system.time_unit_days, 2.5);
    EXPECT_FALSE(system.names_given);

    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    // All of it fits in the pipe, so the writer never waits for the reader.
    ASSERT_GE(fcntl(ends[1], F_SETPIPE_SZ, 1 << 20), static_cast<int>(text.size()));
    Write_All(ends[1], text);
    const System_Ptr piped(Create_System());
    {
        Pipe_Reader reader(*piped, ends[0]);
        EXPECT_FALSE(Wait_Until_Done_Or_Reading(reader)) << "the reader waits for more than the bound";
        close(ends[1]);
        err = reader.said;
    }
    close(ends[0]);
    EXPECT_NE(err.find(bound), std::string::npos) << err;
    ASSERT_TRUE(piped->model_ready);
    EXPECT_EQ(piped->time_unit_days, 2.5);
    EXPECT_FALSE(piped->names_given);
    EXPECT_EQ(piped->Bodies, 2);
}

}  // namespace
