// Scenario input: the console dialogue at start-up and the Work File reader.
//
// A Work File holds seven items, each introduced by a free label ending in
// '=': the number of bodies N, the integration step, the steps per frame, the
// central mass, N lines of eight numbers (m a e incl M om Om radd), and two
// trailing numbers that must be present but are not used.
#ifndef ORRERY_SCENARIO_H
#define ORRERY_SCENARIO_H

#include <locale.h>
#include <cstdio>

#include <string>
#include <vector>

#include "core/core.h"
#include "orbits/orbits.h"

// Read_Config's result codes. Some depend on N: -(i + 9) for body line i,
// -(N + 1) for a missing physical period and -(N + 3) for missing evolution
// steps; these can coincide with each other and with the fixed ones.
enum {
    READ_CONFIG_OK = 0,
    READ_CONFIG_NO_BODIES = -1,        // item 1 is not an integer
    READ_CONFIG_NO_STEP = -5,          // item 2 not a real or item 3 not an integer
    READ_CONFIG_NO_MASS0 = -6,         // item 4 is not a real
    READ_CONFIG_CANNOT_OPEN = -100,    // the file cannot be opened for reading
    READ_CONFIG_NEGATIVE_MASS = -102,  // a mass is negative
    READ_CONFIG_NO_MEMORY = -103,      // Setup_Bodies failed
    READ_CONFIG_BAD_COUNT = -104,      // N outside 0..99: nothing stored
    READ_CONFIG_BAD_STEPS = -105,      // steps per frame beyond a 32-bit int
};

enum { WORK_NAME_SIZE = 128, WORK_NAME_MAX = WORK_NAME_SIZE - 5 };  // room for ".txt"

extern char work_name[WORK_NAME_SIZE];  // the word typed at the prompt, initially "ttt"

// Optional items after item 7 of a Work File, replaced by every read that
// gets past item 7: the bodies' names (index 0 the central body), valid
// when names_given, and the length of one time unit in days (0: not given).
enum { BODY_NAME_SIZE = 32, SYSTEM_NAME_SIZE = 64 };
extern char Body_Names[MAX_TABLE_ENTRIES][BODY_NAME_SIZE];
extern bool names_given;
extern double time_unit_days;
// The base name of the Work File last loaded with success ("Sun"), or "".
extern char system_name[SYSTEM_NAME_SIZE];
// Body i's name (0 the central body), or nullptr when the file gives none.
const char* Body_Name(int i);
// Why `name` cannot stand in a Work File's name list and read back as itself
// (empty, over 31 characters, a character that cannot be shown, '=', a
// blank at either end), or nullptr when it can.
const char* Body_Name_Problem(const std::string& name);
extern double Radius_Table[MAX_TABLE_ENTRIES];  // drawing radius per body number
extern double work_masses[MAX_TABLE_ENTRIES];   // the masses of the file being read
extern double* Initial_State;                   // the state built from the elements

// The C locale for numbers on the calling thread, whatever the process's
// locale; returns the thread's locale before, for Restore_Numbers.
locale_t Use_C_Numbers();
void Restore_Numbers(locale_t previous);

// Reads characters up to and including the next '=', or to the end of the file.
void Skip_To_Equals(FILE* file);
// Reads the Work File at `path` (opened as given) into `elements`, the
// Radius_Table, step_size and steps_per_frame, storing each item as it is
// read, and on full success builds the model with Setup_Bodies. Returns 0 or
// a negative code.
int Read_Config(const char* path, Orbit_Elements* elements);
// Read_Config for a system that may be running: when the read fails, every
// table it had begun to change is put back, so nothing of the file is kept
// and the running system goes on exactly as it was.
int Read_Config_Keeping(const char* path, Orbit_Elements* elements);
// A system given as a Work File's items rather than as a file: N bodies,
// masses[0..N] (index 0 the central body), elements[1..N] as a body line
// gives them (a e incl M om Om, angles in degrees), radii[1..N]; names
// [0..N] or nullptr; time_unit_days 0 when not given.
struct System_Description {
    int bodies;
    double step_size;
    int steps_per_frame;
    const double* masses;
    const double (*elements)[6];
    const double* radii;
    const char* const* names;
    double time_unit_days;
    const char* name;  // the system's name, as a Work File's base name
};
// Stores it as Read_Config stores a Work File and builds the model. Returns
// 0, -104 (N outside 0..99) or -102 (a negative mass) with nothing stored,
// or -103 with every table as it was.
int Load_System(const System_Description& system);
// Loads the Work File NAME.txt, found by Find_Work_File, with
// Read_Config_Keeping; -100 when no such file is found.
int Load_Work_File(const char* name);
// Asks for a Work File name on the console and loads it; a failure is
// printed as "Read_Config error N".
void Prompt_Work_File();
// Finds the Work File `name` (Find_Work_File) and reads it with Read_Config;
// when no file is found, says on standard error where it looked and returns -100.
int Find_And_Read_Work_File(const char* name, bool as_given);
// Loads the Work File named on the command line (NAME, NAME.txt or a path),
// printing a failure as the prompt does. Returns Read_Config's code.
int Load_Named_Work_File(const char* name);

// ---- Finding Work Files and images ---------------------------------------------
// A relative name is looked up in the working directory first, then in the
// folder $ORRERY_DATA names, then in the installation's data folders, found
// from the running program's location (PREFIX/share/orrery for PREFIX/bin,
// share/orrery beside a program in its build folder). Absolute names are used
// as they stand. Only files count, never folders.
// The folders searched, in that order (the working directory as ".").
std::vector<std::string> Data_Folders();
// The installation's data folders (existing or not). A library loaded into
// another program, like the Python module, sets its own.
std::vector<std::string> Installed_Data_Folders();
void Set_Installed_Data_Folders(const std::vector<std::string>& folders);
// The path to open for a data file such as "images/sun.tga", or "" if no
// folder holds it.
std::string Find_Data_File(const std::string& name);
// The path of a Work File: NAME.txt (NAME as typed first when it ends in
// .txt, and NAME as given last when `as_given`), in each folder in turn; ""
// when none exists.
std::string Find_Work_File(const std::string& name, bool as_given);
// The folders searched, for messages.
std::string Data_Folders_Text();

// What a Read_Config code may mean, as one line of text (codes are not unique,
// so every reading that fits the code is listed).
void Describe_Read_Config_Error(int code, char* text, int size);

// What start-up does after the load, and the rebuild after a menu reload: new Initial_State,
// Current_State and Next_State of state_length doubles, the Initial_State from
// the Element_Table, the history restarted. Returns 1, or 0 when the vectors
// cannot be created (then no state exists and nothing advances).
int Build_States();

// The whole start-up before the viewer: key help, then the Work File named on
// the command line (`work_file`) or, when that is nullptr, the prompt; then
// the states.
void Start_Up(const char* work_file);

#endif
