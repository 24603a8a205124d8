// Scenario input: the console dialogue at start-up and the Work File reader.
//
// A Work File holds seven items, each introduced by a free label ending in
// '=': the number of bodies N, the integration step, the steps per frame, the
// central mass, N lines of eight numbers (m a e incl M om Om radd), and two
// trailing numbers that must be present but are not used.
#ifndef ORRERY_SCENARIO_H
#define ORRERY_SCENARIO_H

#include <cstdio>

#include "orbits/orbits.h"

// Read_Config's result codes. Some depend on N: -(i + 9) for body line i,
// -(N + 1) for a missing physical period and -(N + 3) for missing evolution
// steps; these can coincide with each other and with the fixed ones.
enum {
    READ_CONFIG_OK = 0,
    READ_CONFIG_NO_BODIES = -1,       // item 1 is not an integer
    READ_CONFIG_NO_STEP = -5,         // item 2 not a real or item 3 not an integer
    READ_CONFIG_NO_MASS0 = -6,        // item 4 is not a real
    READ_CONFIG_CANNOT_OPEN = -100,   // the file cannot be opened for reading
    READ_CONFIG_NEGATIVE_MASS = -102, // a mass is negative
    READ_CONFIG_NO_MEMORY = -103,     // Setup_Bodies failed
    READ_CONFIG_BAD_COUNT = -104,     // N outside 0..99: nothing stored
};

enum { WORK_NAME_SIZE = 128, WORK_NAME_MAX = WORK_NAME_SIZE - 5 };  // room for ".txt"

extern char work_name[WORK_NAME_SIZE];  // the word typed at the prompt, initially "ttt"
extern double Radius_Table[100];         // drawing radius per body number
extern double work_masses[100];          // the masses of the file being read
extern double* Initial_State;            // the state built from the elements

void Skip_To_Equals(FILE* file);
int Read_Config(const char* path, Orbit_Elements* elements);
int Load_Work_File(const char* name);
void Prompt_Work_File();

// What a Read_Config code may mean, as one line of text (codes are not unique,
// so every reading that fits the code is listed).
void Describe_Read_Config_Error(int code, char* text, int size);

// Start-up steps 5 to 9 and the rebuild after a menu reload: new Initial_State,
// Current_State and Next_State of state_length doubles, the Initial_State from
// the Element_Table, the history restarted. Returns 1, or 0 when the vectors
// cannot be created (then no state exists and nothing advances).
int Build_States();

// The whole start-up before the viewer: key help, prompt, load, states.
void Start_Up();

#endif
