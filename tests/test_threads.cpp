// Systems side by side: any number in one process, each its own, on threads
// of their own, copied and sent as bytes, with the bits of one system alone.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <unistd.h>
#include <string>
#include <thread>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"

namespace {

struct Run {
    const char* file;
    int frames;
};

const Run Runs[] = {{"Sun.txt", 2000},          {"gliese876.txt", 1500}, {"kepler-9.txt", 1500},
                    {"HD106315.txt", 1500},     {"unstable.txt", 1500},  {"bench/planets99.txt", 40},
                    {"user_program.txt", 1500}, {"Sun.txt", 700}};

// A system loaded from the source folder's Work File, its states built.
System_Ptr Loaded(const char* file, int history = HISTORY_ROWS)
{
    System_Ptr system(Create_System(history));
    if (system == nullptr) return system;
    const std::string path = std::string(SOURCE_DIR) + "/" + file;
    if (Read_Config(*system, path.c_str(), system->Element_Table).code != 0 || Build_States(*system) != 1)
        system.reset();
    return system;
}

std::vector<double> Advanced(System& system, int frames)
{
    for (int f = 0; f < frames; ++f) Advance_Frame(system);
    return std::vector<double>(system.Current_State, system.Current_State + system.state_length);
}

bool Same_Bits(const std::vector<double>& a, const std::vector<double>& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

// Each system advanced on a thread of its own, all at once, gives the bits
// of the same system advanced alone.
TEST(Threads, SystemsOnThreadsGiveTheSerialBits)
{
    const int count = sizeof Runs / sizeof Runs[0];
    std::vector<std::vector<double>> serial(count), threaded(count);
    for (int k = 0; k < count; ++k) {
        System_Ptr system = Loaded(Runs[k].file, 0);
        ASSERT_NE(system, nullptr) << Runs[k].file;
        serial[k] = Advanced(*system, Runs[k].frames);
    }
    std::vector<System_Ptr> systems;
    for (int k = 0; k < count; ++k) systems.push_back(Loaded(Runs[k].file));
    std::vector<std::thread> threads;
    for (int k = 0; k < count; ++k)
        threads.emplace_back([&, k] { threaded[k] = Advanced(*systems[k], Runs[k].frames); });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < count; ++k) {
        EXPECT_TRUE(Same_Bits(threaded[k], serial[k])) << Runs[k].file;
        EXPECT_EQ(systems[k]->history_rows, Runs[k].frames) << Runs[k].file;
    }
}

// Loads, copies and images made on several threads at once: a copy of a
// system half-way goes on with the bits of the original.
TEST(Threads, CopiesMadeOnThreadsGoOnIdentically)
{
    std::vector<std::thread> threads;
    bool same[4] = {false, false, false, false};
    for (int k = 0; k < 4; ++k)
        threads.emplace_back([&, k] {
            System_Ptr original = Loaded(k % 2 == 0 ? "gliese876.txt" : "Sun.txt");
            if (original == nullptr) return;
            Advanced(*original, 300);
            System_Ptr copy(Copy_System(*original));
            std::vector<unsigned char> image;
            Write_System_Image(*original, image);
            std::string error;
            System_Ptr sent(Read_System_Image(image.data(), image.size(), error));
            if (copy == nullptr || sent == nullptr) return;
            const std::vector<double> want = Advanced(*original, 300);
            same[k] = Same_Bits(Advanced(*copy, 300), want) && Same_Bits(Advanced(*sent, 300), want) &&
                      copy->history_rows == 600 && sent->history_rows == 600 &&
                      std::memcmp(History_Row(*copy, 0), History_Row(*original, 0),
                                  sizeof(double) * 600 * original->history_stride) == 0;
        });
    for (std::thread& t : threads) t.join();
    for (int k = 0; k < 4; ++k) EXPECT_TRUE(same[k]) << "thread " << k;
}

// What the Work File says of how its bodies look and of its units goes with
// a copy and an image: the textures, the length unit in au and the mass unit
// in solar masses.
TEST(Systems, CopiesKeepTexturesAndUnits)
{
    char path[] = "/tmp/orrery-copy-XXXXXX.txt";
    const int fd = mkstemps(path, 4);
    ASSERT_GE(fd, 0);
    const char text[] =
        "planets = 1\nstep = 0.01\nsteps = 5\nstar = 1\nm a e i M om Om r =\n"
        "1e-3 1.0 0.05 0 10 20 0 0.05\nperiod = 365\nframes = 10\n"
        "Length unit in astronomical units = 0.5\nMass unit in solar masses = 0.25\n"
        "Textures, the star first =\n#ffcc00\n#3366ff\n";
    ASSERT_EQ(write(fd, text, sizeof text - 1), static_cast<ssize_t>(sizeof text - 1));
    close(fd);
    System_Ptr original(Create_System(0));
    const int read = Read_Config(*original, path, original->Element_Table).code;
    std::remove(path);
    ASSERT_EQ(read, 0);
    ASSERT_EQ(Build_States(*original), 1);
    ASSERT_TRUE(original->textures_given);
    std::vector<unsigned char> image;
    Write_System_Image(*original, image);
    std::string error;
    System_Ptr sent(Read_System_Image(image.data(), image.size(), error));
    System_Ptr copy(Copy_System(*original));
    ASSERT_TRUE(sent && copy) << error;
    for (const System* other : {sent.get(), copy.get()}) {
        EXPECT_TRUE(other->textures_given);
        EXPECT_STREQ(other->Body_Textures[0], "#ffcc00");
        EXPECT_STREQ(other->Body_Textures[1], "#3366ff");
        EXPECT_EQ(other->length_unit_au, 0.5);
        EXPECT_EQ(other->mass_unit_solar, 0.25);
    }
}

// An image cut short anywhere is refused, and one with any byte changed is
// read without a read past its end (the sanitizer build would see one):
// either refused or a system whose counts are those the model allows.
TEST(Systems, DamagedImagesAreRefused)
{
    System_Ptr original = Loaded("kepler-9.txt");
    ASSERT_NE(original, nullptr);
    Advanced(*original, 12);
    std::vector<unsigned char> image;
    Write_System_Image(*original, image);
    std::string error;
    for (size_t size = 0; size < image.size(); ++size) {
        System_Ptr cut(Read_System_Image(image.data(), size, error));
        ASSERT_EQ(cut, nullptr) << "an image of " << size << " of " << image.size() << " bytes";
        EXPECT_FALSE(error.empty());
    }
    for (size_t at = 0; at < image.size(); at += 7) {
        std::vector<unsigned char> changed = image;
        changed[at] = static_cast<unsigned char>(changed[at] ^ 0xA5);
        System_Ptr made(Read_System_Image(changed.data(), changed.size(), error));
        if (made == nullptr) continue;
        EXPECT_TRUE(made->Bodies >= 0 && made->Bodies <= MAX_BODIES && made->history_rows <= made->history_capacity &&
                    made->history_capacity <= HISTORY_ROWS)
            << "byte " << at;
    }
    System_Ptr whole(Read_System_Image(image.data(), image.size(), error));
    ASSERT_NE(whole, nullptr) << error;
    EXPECT_TRUE(Same_Bits(Advanced(*whole, 5), Advanced(*original, 5)));
}

// An image is read only when it is of a system a program can have written:
// a model with its three states, the history at their length, the items as
// the Work File reader leaves them. Each of these systems, which no program
// leaves, is written as it stands and its image refused with the reason.
TEST(Systems, ImagesOfSystemsNoProgramLeavesAreRefused)
{
    struct Case {
        const char* what;
        void (*make)(System&);
        const char* reason;
    };
    const Case cases[] = {
        {"no current state",
         [](System& s) {
             Free_State_Vector(s.Current_State);
             s.Current_State = nullptr;
         },
         "holds no current state"},
        {"no initial state",
         [](System& s) {
             Free_State_Vector(s.Initial_State);
             s.Initial_State = nullptr;
         },
         "holds no initial state"},
        {"no next state",
         [](System& s) {
             Free_State_Vector(s.Next_State);
             s.Next_State = nullptr;
         },
         "holds no next state"},
        {"a model of fewer bodies, its states not built again",
         [](System& s) { Setup_Bodies(s, s.Bodies - 1, s.Mass); }, "history rows are not as long as its states"},
        {"a frame in progress with no steps left",
         [](System& s) {
             Advance_Frame_Part(s, 1);
             s.steps_per_frame = 1;
             s.part_steps_done = 1;
         },
         "frame in progress has made all of its steps"},
        {"a history never started", [](System& s) { s.history_generation = 0; }, "history was never started"},
        {"more rows than frames", [](System& s) { s.frames_since_start = s.history_rows - 1; },
         "more rows than frames"},
        {"an unknown frame of the elements", [](System& s) { s.element_frame = 3; }, "frame of the elements"},
        {"an unknown anomaly", [](System& s) { s.Element_Table[2].anomaly_kind = 5; }, "kind of anomaly"},
        {"an unknown unit of angle", [](System& s) { s.Element_Table[40].in_degrees = 2; }, "unit of angle"},
        {"a length unit of 0", [](System& s) { s.length_unit = 0.0; }, "length unit"},
        {"a length unit of NaN", [](System& s) { s.length_unit = std::nan(""); }, "length unit"},
        {"a negative time unit", [](System& s) { s.time_unit_days = -1.0; }, "units"},
        {"an infinite time unit", [](System& s) { s.time_unit_days = HUGE_VAL; }, "units"},
        {"a length unit in au of NaN", [](System& s) { s.length_unit_au = std::nan(""); }, "units"},
        {"a negative mass unit", [](System& s) { s.mass_unit_solar = -2.0; }, "units"},
        {"an epoch of NaN",
         [](System& s) {
             s.epoch_given = true;
             s.epoch_jd = std::nan("");
         },
         "epoch"},
    };
    for (const Case& c : cases) {
        System_Ptr system = Loaded("kepler-9.txt", 50);
        ASSERT_NE(system, nullptr);
        Advanced(*system, 12);
        c.make(*system);
        std::vector<unsigned char> image;
        Write_System_Image(*system, image);
        std::string error;
        const System_Ptr made(Read_System_Image(image.data(), image.size(), error));
        EXPECT_EQ(made, nullptr) << c.what;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": " << error;
    }
    // A system into which nothing was loaded, with its states built or not:
    // Copy_System copies it as it is, and its image is refused.
    for (const bool built : {false, true}) {
        System_Ptr unloaded(Create_System());
        ASSERT_NE(unloaded, nullptr);
        if (built) {
            ASSERT_EQ(Build_States(*unloaded), 1);
        }
        const System_Ptr copy(Copy_System(*unloaded));
        ASSERT_NE(copy, nullptr);
        EXPECT_FALSE(Model_Ready(*copy));
        EXPECT_EQ(copy->Current_State != nullptr, built);
        std::vector<unsigned char> image;
        Write_System_Image(*unloaded, image);
        std::string error;
        EXPECT_EQ(System_Ptr(Read_System_Image(image.data(), image.size(), error)), nullptr);
        EXPECT_EQ(error, "the system image holds no model");
    }
    // A flag is 0 or 1: the names' flag of a real image (3312 bytes from the
    // end of an image without the indicators) made 2.
    System_Ptr system = Loaded("kepler-9.txt", 5);
    ASSERT_NE(system, nullptr);
    std::vector<unsigned char> image;
    Write_System_Image(*system, image);
    std::string error;
    ASSERT_NE(System_Ptr(Read_System_Image(image.data(), image.size(), error)), nullptr) << error;
    const size_t flag = image.size() - 3312;
    ASSERT_EQ(image[flag], system->names_given ? 1 : 0);
    image[flag] = 2;
    EXPECT_EQ(System_Ptr(Read_System_Image(image.data(), image.size(), error)), nullptr);
    EXPECT_EQ(error, "a damaged system image (its items)");
}

// What programs do leave, however unusual, is read and goes on as the
// original: no bodies, no history kept (a map's base), steps of none, a
// frame in progress, numbers that are NaN (a Work File may give them).
TEST(Systems, ImagesOfUnusualRealSystemsAreRead)
{
    struct Case {
        const char* what;
        void (*make)(System&);
    };
    const Case cases[] = {
        {"as loaded", [](System&) {}},
        {"no bodies",
         [](System& s) {
             const double sun = 1.0;
             Setup_Bodies(s, 0, &sun);
             Build_States(s);
         }},
        {"no history kept",
         [](System& s) {
             Reset_History(s);
             s.history_capacity = 0;
         }},
        {"steps of none", [](System& s) { s.steps_per_frame = -5; }},
        {"a frame in progress", [](System& s) { Advance_Frame_Part(s, 3); }},
        {"NaN in the state and a mass",
         [](System& s) {
             s.Current_State[4] = std::nan("");
             double masses[MAX_TABLE_ENTRIES];
             for (int j = 0; j <= s.Bodies; ++j) masses[j] = s.Mass[j];
             masses[2] = std::nan("");
             Setup_Bodies(s, s.Bodies, masses);
         }},
        {"a step of NaN", [](System& s) { s.step_size = std::nan(""); }},
    };
    for (const Case& c : cases) {
        System_Ptr system = Loaded("kepler-9.txt", 50);
        ASSERT_NE(system, nullptr);
        Advanced(*system, 12);
        c.make(*system);
        std::vector<unsigned char> image;
        Write_System_Image(*system, image);
        std::string error;
        System_Ptr made(Read_System_Image(image.data(), image.size(), error));
        ASSERT_NE(made, nullptr) << c.what << ": " << error;
        EXPECT_TRUE(Same_Bits(Advanced(*made, 4), Advanced(*system, 4))) << c.what;
        EXPECT_EQ(made->history_rows, system->history_rows) << c.what;
    }
}

// Address space and resident memory of the process, in bytes, from
// /proc/self/statm.
void Memory(double& address_space, double& resident)
{
    address_space = resident = 0.0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return;
    long pages = 0, resident_pages = 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident_pages) == 2) {
        address_space = 4096.0 * static_cast<double>(pages);
        resident = 4096.0 * static_cast<double>(resident_pages);
    }
    std::fclose(f);
}

// A thousand systems at once, half with the whole history and half with
// none: each costs what its tables and recorded rows hold, and the history
// no memory until rows are written. Each has the bits of the system alone.
TEST(Systems, AThousandAtOnce)
{
    const std::vector<double> alone = Advanced(*Loaded("Sun.txt", 0), 20);
    double space_before, resident_before;
    Memory(space_before, resident_before);
    std::vector<System_Ptr> systems;
    for (int k = 0; k < 1000; ++k) {
        systems.push_back(Loaded("Sun.txt", k % 2 == 0 ? HISTORY_ROWS : 0));
        ASSERT_NE(systems.back(), nullptr) << k;
    }
    for (System_Ptr& system : systems) ASSERT_TRUE(Same_Bits(Advanced(*system, 20), alone));
    double space, resident;
    Memory(space, resident);
    const double per_system = (resident - resident_before) / 1000.0;
    std::printf(
        "1000 systems of 8 bodies, 20 frames each: %.1f MB more address space, %.1f MB more resident "
        "(%.1f kB a system; a System value is %zu bytes)\n",
        (space - space_before) / 1e6, (resident - resident_before) / 1e6, per_system / 1e3, sizeof(System));
    // What 20 rows and the tables of an 8-body system hold is a few pages: a
    // history that cost its whole reservation would be 39 MB a system.
    EXPECT_LT(per_system, 200e3);
    for (int k = 0; k < 1000; ++k) EXPECT_EQ(systems[k]->history_rows, k % 2 == 0 ? 20 : 0);
}

}  // namespace
