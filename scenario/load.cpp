// Loading a Work File that a user names, and the words for why it failed.
// Every front end (the console, orrery-batch, the Python module, the page)
// loads one the same way: it is found by its name (Find_Work_File) or taken
// as the path it is, read with Read_Config, or Read_Config_Keeping for a
// system that may be running, and a failure is told by its code, what the
// code means, and where the file was looked for. The load hands these facts
// back with what the reader said, and writes nothing; each front end says
// them in its own words, built from the texts here, so that the logic is
// written once.
#include <cstring>
#include <string>

#include "scenario.h"

int Find_And_Read_Work_File(System& system, const char* name, int32_t lookup, bool keeping, Work_File_Load& load)
{
    load = Work_File_Load{};
    load.name = name;
    load.lookup = lookup;
    load.path = lookup == LOOK_UP_NONE ? std::string(name) : Find_Work_File(name, lookup == LOOK_UP_NAME_OR_AS_GIVEN);
    if (load.path.empty()) {
        load.folders = Data_Folders_Text();
        load.code = READ_CONFIG_CANNOT_OPEN;
        return load.code;
    }
    load.read = keeping ? Read_Config_Keeping(system, load.path.c_str(), system.Element_Table)
                        : Read_Config(system, load.path.c_str(), system.Element_Table);
    load.code = load.read.code;
    return load.code;
}

bool Work_File_Not_Found(const Work_File_Load& load)
{
    return load.path.empty() && load.code == READ_CONFIG_CANNOT_OPEN;
}

std::string Work_File_Names_Tried(const Work_File_Load& load)
{
    const bool as_given = load.lookup == LOOK_UP_NAME_OR_AS_GIVEN;
    return "no Work File " + load.name + ".txt" + (as_given ? " or " + load.name : std::string()) + " in " +
           load.folders;
}

std::string Work_File_Where(const Work_File_Load& load)
{
    return Work_File_Not_Found(load) ? "no Work File " + load.name + " in " + load.folders : load.path;
}

std::string Read_Config_Failure(int code, const char* where)
{
    char meaning[512];
    Describe_Read_Config_Error(code, meaning, sizeof meaning);
    std::string text = "Read_Config error " + std::to_string(code) + ": " + meaning;
    if (where != nullptr) text += std::string(" (") + where + ")";
    return text;
}

static void Append(char* text, int size, bool& first, const char* piece)
{
    const size_t used = std::strlen(text);
    if (used + 1 >= static_cast<size_t>(size)) return;
    std::snprintf(text + used, size - used, "%s%s", first ? "" : "; or ", piece);
    first = false;
}

void Describe_Read_Config_Error(int code, char* text, int size)
{
    if (size <= 0) return;
    text[0] = '\0';
    bool first = true;
    char piece[96];
    switch (code) {
    case READ_CONFIG_OK: Append(text, size, first, "success"); return;
    case READ_CONFIG_CANNOT_OPEN: Append(text, size, first, "the file cannot be opened for reading"); return;
    case READ_CONFIG_NEGATIVE_MASS: Append(text, size, first, "a mass is negative"); return;
    case READ_CONFIG_NO_MEMORY: Append(text, size, first, "out of memory while setting up the bodies"); return;
    default: break;
    }
    if (code == READ_CONFIG_BAD_COUNT) Append(text, size, first, "the number of bodies is outside 0..99");
    if (code == READ_CONFIG_BAD_STEPS)
        Append(text, size, first, "the steps per frame lie outside the range of a 32-bit integer");
    if (code == READ_CONFIG_NO_BODIES) Append(text, size, first, "the number of bodies is not an integer");
    if (code == READ_CONFIG_NO_STEP)
        Append(text, size, first, "the step size is not a number or the steps per frame not an integer");
    if (code == READ_CONFIG_NO_MASS0) Append(text, size, first, "the central mass is not a number");
    const int line = -code - 9;
    if (line >= 1 && line <= MAX_BODIES) {
        std::snprintf(piece, sizeof piece, "body line %d does not hold eight numbers", line);
        Append(text, size, first, piece);
    }
    const int after_period = -code - 1;
    if (after_period >= 0 && after_period <= MAX_BODIES) {
        std::snprintf(piece, sizeof piece, "the physical period is missing after %d body lines", after_period);
        Append(text, size, first, piece);
    }
    const int after_steps = -code - 3;
    if (after_steps >= 0 && after_steps <= MAX_BODIES) {
        std::snprintf(piece, sizeof piece, "the evolution steps are missing after %d body lines", after_steps);
        Append(text, size, first, piece);
    }
    if (first) Append(text, size, first, "unknown error");
}
