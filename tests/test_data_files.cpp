// Where Work Files and images are found: the working directory first, then
// $ORRERY_DATA, then the installation's data folders; the .txt rules of
// Work File names; folders never count as files.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "process.h"
#include "scenario/scenario.h"

namespace {

std::string Real(const std::string& path)
{
    char real[PATH_MAX];
    return realpath(path.c_str(), real) != nullptr ? real : path;
}

// Found from the program's own place: for a test in build/tests that is
// build/share/orrery, the build folder's copy of the installed layout.
TEST(DataFiles, InstalledFolderFromTheProgramsPlace)
{
    char exe[PATH_MAX + 1] = {};
    ASSERT_GT(readlink("/proc/self/exe", exe, PATH_MAX), 0);
    const std::string folder = std::string(exe).substr(0, std::string(exe).rfind('/'));
    const std::vector<std::string> installed = Installed_Data_Folders();
    ASSERT_FALSE(installed.empty());
    EXPECT_EQ(installed[0].rfind(folder + "/", 0), 0u) << installed[0];
    const std::string sun = Find_Work_File("Sun", false);
    ASSERT_FALSE(sun.empty()) << "the build folder's share/orrery holds the built-in Work Files";
    EXPECT_EQ(Real(sun), Real(SOURCE_DIR "/Sun.txt"));
    EXPECT_EQ(Real(Find_Data_File("images/stars.tga")), Real(SOURCE_DIR "/images/stars.tga"));
}

class Lookup : public ::testing::Test {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/orrery_lookup_XXXXXX";
        root = mkdtemp(name);
        for (const char* d : {"/cwd", "/env", "/installed", "/installed/images", "/cwd/sub", "/cwd/folder.txt"})
            mkdir((root + d).c_str(), 0755);
        ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
        ASSERT_EQ(chdir((root + "/cwd").c_str()), 0);
        Set_Installed_Data_Folders({root + "/installed", root + "/absent"});
        unsetenv("ORRERY_DATA");
    }
    void TearDown() override
    {
        unsetenv("ORRERY_DATA");
        EXPECT_EQ(chdir(previous), 0);
        Run_Process("rm -rf '" + root + "'");
    }
    void Put(const std::string& path) { Spit(root + path, "x"); }
    std::string root;
    char previous[PATH_MAX];
};

TEST_F(Lookup, WorkingDirectoryThenOrreryDataThenInstalled)
{
    Put("/installed/Sun.txt");
    EXPECT_EQ(Find_Work_File("Sun", false), root + "/installed/Sun.txt");
    Put("/env/Sun.txt");
    setenv("ORRERY_DATA", (root + "/env").c_str(), 1);
    EXPECT_EQ(Find_Work_File("Sun", false), root + "/env/Sun.txt");
    Put("/cwd/Sun.txt");
    EXPECT_EQ(Find_Work_File("Sun", false), "Sun.txt") << "the working directory, the name as it always was";

    Put("/installed/images/sun.tga");
    EXPECT_EQ(Find_Data_File("images/sun.tga"), root + "/installed/images/sun.tga");
    EXPECT_EQ(Find_Data_File("images/none.tga"), "");
    EXPECT_EQ(Find_Data_File(root + "/installed/images/sun.tga"), root + "/installed/images/sun.tga");
    EXPECT_EQ(Find_Data_File(root + "/cwd/images/sun.tga"), "") << "an absolute name is not looked up";
}

TEST_F(Lookup, WorkFileNames)
{
    Put("/cwd/plain.txt");
    Put("/cwd/bare");
    Put("/cwd/twice.txt.txt");
    Put("/installed/listed.txt");
    Put("/installed/sub/inner.txt");
    Put("/cwd/sub/here.txt");
    struct Case { const char* name; bool as_given; std::string found;
    } cases[] = {
        {"plain", false, "plain.txt"},
        {"plain.txt", false, "plain.txt"},      // as typed, not plain.txt.txt
        {"twice.txt", false, "twice.txt.txt"},  // as typed does not exist: NAME.txt, as before
        {"bare", false, ""},
        {"bare", true, "bare"},  // the command line takes a path as given
        {"listed.txt", true, root + "/installed/listed.txt"},
        {"sub", true, ""},  // folders are not Work Files
        {"folder", true, ""},
        {"nowhere", true, ""},
        {"", true, ""},
        // A name with a folder in it is a path, looked up there alone.
        {"./listed", true, ""},
        {"./listed.txt", false, ""},
        {"sub/inner", true, ""},
        {"sub/here", false, "sub/here.txt"},
        {"./plain", true, "./plain.txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(Find_Work_File(c.name, c.as_given), c.found) << c.name;
    const std::string absolute = root + "/cwd/plain";
    EXPECT_EQ(Find_Work_File(absolute, true), absolute + ".txt");
}

TEST_F(Lookup, MessageNamesTheFoldersSearched)
{
    setenv("ORRERY_DATA", (root + "/nothing-here").c_str(), 1);
    const std::string text = Data_Folders_Text();
    EXPECT_NE(text.find("the working directory (" + Real(root + "/cwd") + ")"), std::string::npos) << text;
    EXPECT_NE(text.find(root + "/nothing-here (ORRERY_DATA, not a folder)"), std::string::npos) << text;
    EXPECT_NE(text.find(Real(root + "/installed")), std::string::npos) << text;
    EXPECT_EQ(text.find("absent"), std::string::npos) << "folders that do not exist are not listed";
    Set_Installed_Data_Folders({});
    EXPECT_NE(Data_Folders_Text().find("no installed data folder"), std::string::npos);
}

// A menu reload looks its Work File up too, and a missing one says where it
// looked.
TEST_F(Lookup, LoadWorkFileLooksUp)
{
    Spit(root + "/installed/Sun.txt",
         "n = 1\nh = 0.01\nk = 3\nm0 = 1\nbodies =\n1e-3 1.0 0.1 5 30 40 50 0.05\np = 1\ne = 1\n");
    const System_Ptr held(Create_System());
    System& system = *held;
    EXPECT_EQ(Load_Work_File(system, "Sun"), 0);
    EXPECT_EQ(system.Bodies, 1);
    EXPECT_EQ(system.Element_Table[1].Omeg, 50.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(Load_Work_File(system, "kepler-9"), -100);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no Work File kepler-9.txt in the working directory"), std::string::npos) << err;
    EXPECT_EQ(system.Bodies, 1) << "a missing file leaves the system as it was";
}

// The one load every front end makes: found as the lookup says, read, and
// the facts of a failure handed back for each front end's words.
TEST_F(Lookup, OneLoadForEveryFrontEnd)
{
    const char* text = "n = 1\nh = 0.01\nk = 3\nm0 = 1\nbodies =\n1e-3 1.0 0.1 5 30 40 50 0.05\np = 1\ne = 1\n";
    Spit(root + "/installed/Sun.txt", text);
    Spit(root + "/cwd/plain", text);
    const System_Ptr held(Create_System());
    System& system = *held;
    Work_File_Load load;
    // Found in a data folder by its name.
    EXPECT_EQ(Find_And_Read_Work_File(system, "Sun", LOOK_UP_NAME, false, load), 0);
    EXPECT_EQ(load.code, 0);
    EXPECT_EQ(Real(load.path), Real(root + "/installed/Sun.txt"));
    EXPECT_FALSE(Work_File_Not_Found(load));
    EXPECT_EQ(Work_File_Where(load), load.path);
    EXPECT_EQ(system.Element_Table[1].Omeg, 50.0);
    // A name without .txt is taken as given only when the lookup says so.
    EXPECT_EQ(Find_And_Read_Work_File(system, "plain", LOOK_UP_NAME, false, load), -100);
    EXPECT_TRUE(Work_File_Not_Found(load));
    EXPECT_EQ(Work_File_Names_Tried(load), "no Work File plain.txt in " + Data_Folders_Text());
    EXPECT_EQ(Work_File_Where(load), "no Work File plain in " + Data_Folders_Text());
    EXPECT_EQ(Read_Config_Failure(load.code, Work_File_Where(load).c_str()),
              "Read_Config error -100: the file cannot be opened for reading (no Work File plain in " +
                  Data_Folders_Text() + ")");
    EXPECT_EQ(Find_And_Read_Work_File(system, "plain", LOOK_UP_NAME_OR_AS_GIVEN, false, load), 0);
    EXPECT_EQ(load.path, "plain");
    EXPECT_EQ(Find_And_Read_Work_File(system, "gone", LOOK_UP_NAME_OR_AS_GIVEN, false, load), -100);
    EXPECT_EQ(Work_File_Names_Tried(load), "no Work File gone.txt or gone in " + Data_Folders_Text());
    // A path taken as it stands is not looked up: a missing one fails as
    // the reader fails to open it, and is not said to be not found.
    EXPECT_EQ(Find_And_Read_Work_File(system, "Sun", LOOK_UP_NONE, false, load), -100);
    EXPECT_FALSE(Work_File_Not_Found(load));
    EXPECT_EQ(load.path, "Sun");
    EXPECT_EQ(Read_Config_Failure(load.code, nullptr), "Read_Config error -100: the file cannot be opened for reading");
    // Keeping: a failed read leaves the running system's tables as they were.
    Spit(root + "/cwd/negative.txt",
         "n = 1\nh = 0.5\nk = 3\nm0 = -1\nbodies =\n1e-3 2.0 0.1 5 30 40 60 0.05\np = 1\ne = 1\n");
    EXPECT_EQ(Find_And_Read_Work_File(system, "negative", LOOK_UP_NAME, true, load), READ_CONFIG_NEGATIVE_MASS);
    EXPECT_EQ(system.step_size, 0.01);
    EXPECT_EQ(system.Element_Table[1].Omeg, 50.0);
    EXPECT_EQ(Find_And_Read_Work_File(system, "negative", LOOK_UP_NAME, false, load), READ_CONFIG_NEGATIVE_MASS);
    EXPECT_EQ(system.step_size, 0.5) << "without keeping, what was read before the failure stays";
}

}  // namespace
