// The plausibility check: each typo of the table gives its line, the
// reference systems give none, and the check changes nothing of what the
// reader read nor a bit of the states.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "tests/process.h"
#include "tests/typos.h"

namespace {

const std::string Fixtures = TESTS_DIR "/fixtures";

bool Has(const std::vector<std::string>& lines, const std::string& line)
{
    for (const std::string& l : lines)
        if (l == line) return true;
    return false;
}

std::string Joined(const std::vector<std::string>& lines)
{
    std::string all;
    for (const std::string& l : lines) all += "  " + l + "\n";
    return all;
}

// A system loaded from `path` with its states built.
struct Loaded {
    System_Ptr held{Create_System()};
    int code;
    explicit Loaded(const std::string& path)
    {
        code = Read_Config(*held, path.c_str(), held->Element_Table).code;
        if (code == 0) Build_States(*held);
    }
};

TEST(Plausibility, EachTypoGivesItsLine)
{
    const std::vector<Typo_Case> cases = Typo_Cases(Fixtures);
    ASSERT_GE(cases.size(), 10u);
    const std::string path = "typo_" + std::to_string(getpid()) + ".txt";
    for (const Typo_Case& c : cases) {
        Spit(path, c.text);
        Loaded loaded(path);
        ASSERT_EQ(loaded.code, 0) << c.name;  // every typo loads, as the reading rules read it
        System& s = *loaded.held;
        // What the check reads, before and after: the same bits.
        std::vector<double> before(s.Initial_State, s.Initial_State + s.state_length);
        Orbit_Elements elements[MAX_TABLE_ENTRIES];
        std::memcpy(elements, s.Element_Table, sizeof elements);
        const double step = s.step_size;
        const std::vector<std::string> lines = Plausibility_Messages(s, path.c_str());
        EXPECT_TRUE(Has(lines, c.message)) << c.name << ": wanted\n  " << c.message << "\ngot\n" << Joined(lines);
        EXPECT_EQ(std::memcmp(before.data(), s.Initial_State, before.size() * sizeof(double)), 0) << c.name;
        EXPECT_EQ(std::memcmp(elements, s.Element_Table, sizeof elements), 0) << c.name;
        EXPECT_EQ(std::memcmp(&step, &s.step_size, sizeof step), 0) << c.name;
        for (const std::string& l : lines) EXPECT_EQ(l.find('\n'), std::string::npos) << l;  // one line each
    }
    std::remove(path.c_str());
}

TEST(Plausibility, ReferenceSystemsGiveNone)
{
    for (const char* name : {"HD106315", "kepler-9", "gliese876", "Sun", "unstable", "user_program",
                             "docs/examples/asteroid-belt", "docs/examples/flyby", "tests/fixtures/numbered_labels",
                             "tests/fixtures/follow", "bench/planets99"}) {
        const std::string path = std::string(SOURCE_DIR "/") + name + ".txt";
        Loaded loaded(path);
        ASSERT_EQ(loaded.code, 0) << name;
        EXPECT_EQ(Joined(Plausibility_Messages(*loaded.held, path.c_str())), "") << name;
    }
}

// The numbers a program is handed are refused for what makes no orbit or
// no motion; the rest (a negative step, the drawing, the text) are told only.
TEST(Plausibility, WhatIsRefused)
{
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        bool refused;
    } cases[] = {
        {"step 0", "\n0.002\n", "\n0\n", true},
        {"step below 0", "\n0.002\n", "\n-0.002\n", false},
        {"step infinite", "\n0.002\n", "\ninf\n", true},
        {"steps a frame below 0", "\n5\n4.", "\n-3\n4.", true},
        {"central mass 0", "\n1.0\n5.", "\n0\n5.", true},
        {"central mass nan", "\n1.0\n5.", "\nnan\n5.", true},
        {"a body's mass infinite", "3.0e-6   1.0", "inf   1.0", true},
        {"e infinite", "1.0    0.0167", "1.0    inf", true},
        {"the inclination nan", "0.0167   0.0", "0.0167   nan", true},
        {"e 1.5 with a 0", "1.0    0.0167", "0    1.5", true},
        {"radius larger than the smallest orbit", "0.0    0.04", "0.0    1.2", false},
        {"number into letters", "\n5\n4.", "\n5x\n4.", false},
    };
    const std::string base = Slurp(Fixtures + "/numbered_labels.txt");
    const std::string path = "refused_" + std::to_string(getpid()) + ".txt";
    for (const Case& c : cases) {
        std::string text = base;
        const size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.name;
        text.replace(at, std::strlen(c.from), c.to);
        Spit(path, text);
        Loaded loaded(path);
        ASSERT_EQ(loaded.code, 0) << c.name;
        const std::vector<Plausibility_Message> found = Check_Plausibility(*loaded.held, path.c_str());
        ASSERT_FALSE(found.empty()) << c.name;
        bool refused = false;
        for (const Plausibility_Message& m : found) refused = refused || m.refused;
        EXPECT_EQ(refused, c.refused) << c.name << ": " << found[0].text;
    }
    std::remove(path.c_str());
}

// Spread or shared lines: the reader takes them all alike; a body whose
// numbers do not stand on one line is told once, the later ones that
// shift with it not; several bodies on one line are each on one line.
TEST(Plausibility, BodyLines)
{
    const std::string head = "n =\n3\nh =\n0.01\nk =\n1\nm0 =\n1\nbodies =\n";
    const std::string tail = "Period =\n1\nFrames =\n1\n";
    struct Case {
        const char* name;
        std::string bodies;
        std::vector<std::string> want;
    } cases[] = {
        {"one a line", "0 1 0 0 0 0 0 0.1\n0 2 0 0 0 0 0 0.1\n0 3 0 0 0 0 0 0.1\n", {}},
        {"two on a line", "0 1 0 0 0 0 0 0.1 0 2 0 0 0 0 0 0.1\n0 3 0 0 0 0 0 0.1\n", {}},
        {"body 1 short, the rest shift",
         "0 1 0 0 0 0 0\n0 2 0 0 0 0 0 0.1\n0 3 0 0 0 0 0 0.1 0.1\n",
         {"line 10: body 1's numbers are not all on one line (7 on line 10, the rest on line 11): one missing or too "
          "many?"}},
        {"a ninth number on the last line", "0 1 0 0 0 0 0 0.1\n0 2 0 0 0 0 0 0.1\n0 3 0 0 0 0 0 0.1 7\n",
         {"line 12: body 3's line holds more than eight numbers: the rest joins the next label"}},
    };
    const std::string path = "lines_" + std::to_string(getpid()) + ".txt";
    for (const Case& c : cases) {
        Spit(path, head + c.bodies + tail);
        Loaded loaded(path);
        ASSERT_EQ(loaded.code, 0) << c.name;
        std::vector<std::string> text_lines;
        for (const std::string& l : Plausibility_Messages(*loaded.held, path.c_str()))
            if (l.compare(0, 5, "line ") == 0) text_lines.push_back(l);
        EXPECT_EQ(Joined(text_lines), Joined(c.want)) << c.name;
    }
    std::remove(path.c_str());
}

// The worked example's labels start with a word: a body line one number
// short stops the read at that line, where a label that starts with a
// number ("6. The period") would have been taken as the missing number.
TEST(Plausibility, TheWorkedExampleStopsAShortBodyLine)
{
    const std::string path = "short_" + std::to_string(getpid()) + ".txt";
    for (const char* file : {"user_program.txt", "tests/fixtures/numbered_labels.txt"}) {
        std::string text = Slurp(std::string(SOURCE_DIR "/") + file);
        const size_t at = text.find("49.6   0.03");
        ASSERT_NE(at, std::string::npos) << file;
        text.replace(at, 11, "49.6");
        Spit(path, text);
        const System_Ptr held(Create_System());
        const int code = Read_Config(*held, path.c_str(), held->Element_Table).code;
        if (std::string(file) == "user_program.txt") EXPECT_EQ(code, -11) << file;  // body line 2
        else EXPECT_EQ(code, 0) << file;
    }
    std::remove(path.c_str());
}

// A system that did not load, or a file that is no regular file, gives no
// look at a text; a pipe is never read twice.
TEST(Plausibility, NothingLoadedAndNoFile)
{
    const System_Ptr empty(Create_System());
    EXPECT_TRUE(Plausibility_Messages(*empty, nullptr).empty());
    Loaded loaded(SOURCE_DIR "/user_program.txt");
    ASSERT_EQ(loaded.code, 0);
    EXPECT_TRUE(Plausibility_Messages(*loaded.held, "/dev/stdin").empty());
    EXPECT_TRUE(Plausibility_Messages(*loaded.held, "no/such/file.txt").empty());
}

}  // namespace
