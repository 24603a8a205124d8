// The console side of start-up: key help, the Work File prompt and the first
// load (scenario/load.cpp's, in the console's words, as the menu's reloads
// are too), then the three State_Vectors (Build_States, orbits/) and the
// plausibility check's lines on the console.
#include <cctype>
#include <cerrno>
#include <cstring>

#include "core/core.h"
#include "scenario.h"

// A Work File loaded as the console loads one, in the console's words: what
// the reader said on standard error, each line after the program's name, as
// every program of the desktop says it; when none was found, the names
// tried on standard error (after standard output, so that the console's
// lines stay in order); and with `say_code` a failure's code on standard
// output. `found`, when given, gets the path read. Returns Read_Config's
// code.
static int Console_Load(System& system, const char* name, int32_t lookup, bool keeping, std::string* found,
                        bool say_code)
{
    Work_File_Load load;
    const int result = Find_And_Read_Work_File(system, name, lookup, keeping, load);
    if (found != nullptr) *found = load.path;
    std::fputs(Read_Said_Text(load.read, program_invocation_short_name).c_str(), stderr);
    if (Work_File_Not_Found(load)) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, Work_File_Names_Tried(load).c_str());
    }
    if (result != 0 && say_code) std::printf("Read_Config error %d\n", result);
    return result;
}

// The prompt, with the path read into `found` (for the check after the load).
static void Prompt_Work_File(System& system, std::string* found)
{
    char* work_name = system.work_name;
    std::printf("Enter Work File name :");
    std::fflush(stdout);
    // A bounded conversion: at most WORK_NAME_MAX characters, so that the
    // name, ".txt" and the terminating zero fit the file-name buffer.
    char format[16];
    std::snprintf(format, sizeof format, "%%%ds", WORK_NAME_MAX);
    const int got = std::scanf(format, work_name);
    const int next = std::getchar();  // normally the line break that ended the word
    if (got == 1 && next != EOF && !std::isspace(next)) {
        int ch = next;
        while (ch != EOF && !std::isspace(ch)) ch = std::getchar();
        std::printf("Work File name too long (at most %d characters): no Work File loaded\n", WORK_NAME_MAX);
        std::strcpy(work_name, "ttt");
        return;
    }
    // NAME.txt, looked up in the working directory and then the data
    // folders; a name typed with its .txt is taken as typed when that exists.
    Console_Load(system, work_name, LOOK_UP_NAME, false, found, true);
}

int Load_Named_Work_File(System& system, const char* name, std::string* found)
{
    return Console_Load(system, name, LOOK_UP_NAME_OR_AS_GIVEN, false, found, true);
}

int Load_Work_File(System& system, const char* name)
{
    if (std::strlen(name) > WORK_NAME_MAX) return READ_CONFIG_CANNOT_OPEN;
    return Console_Load(system, name, LOOK_UP_NAME, true, nullptr, false);
}

int Load_Work_File_At(System& system, const char* path)
{
    return Console_Load(system, path, LOOK_UP_NONE, true, nullptr, false);
}

bool Close_Standard_Output(const char* program)
{
    const bool written = std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
    const int saved = errno;
    const bool closed = std::fclose(stdout) == 0;
    if (written && closed) return true;
    std::fprintf(stderr, "%s: cannot write the standard output: %s\n", program, std::strerror(written ? errno : saved));
    return false;
}

static void Print_Key_Help()
{
    std::printf("Use the camera with the keys: w,s,a,d for forward,backward,left and right movement respectively\n");
    std::printf("The keys: q,e,j,k,l,i,k rotate the camera in different directions\n");
}

void Prompt_Work_File(System& system) { Prompt_Work_File(system, nullptr); }

const char* const Warning_Prefix = "warning: ";

std::vector<std::string> Start_Up_Solar_System(System& system, double jd_tdb)
{
    Print_Key_Help();
    Load_Solar_System(system, jd_tdb, stdout);
    std::fflush(stdout);
    Build_States(system);
    return Report_Plausibility(system, nullptr, stdout, Warning_Prefix);
}

std::vector<std::string> Start_Up(System& system, const char* work_file)
{
    Print_Key_Help();
    std::string found;
    if (work_file != nullptr) Load_Named_Work_File(system, work_file, &found);
    else Prompt_Work_File(system, &found);
    std::fflush(stdout);
    Build_States(system);
    return Report_Plausibility(system, found.empty() ? nullptr : found.c_str(), stdout, Warning_Prefix);
}
