// Scenario input: the console dialogue at start-up and the Work File reader.
//
// A Work File holds seven items, each introduced by a free label ending in
// '=': the number of bodies N, the integration step, the steps per frame, the
// central mass, N lines of eight numbers (m a e incl M om Om radd), and two
// trailing numbers that must be present but are not used. Also dates (ERFA)
// and the Solar System on a date from JPL's DE405 (casacore).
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

// A system's items from its Work File (system.h): work_name, the word typed
// at the prompt (initially "ttt"); the Radius_Table; work_masses; and the
// optional items after item 7, replaced by every read that gets past item 7
// (the integrator among them, Yoshida-6 unless the item names another):
// the bodies' names (index 0 the central body), valid when names_given, the
// length of one time unit in days (0: not given), the frame of the elements
// (element_frame) and their epoch; and system_name, the base name of the
// Work File last loaded with success ("Sun"), or "".

// The name a Work File at `path` gives its system: its base name without
// ".txt" ("Sun" for ../Sun.txt).
std::string System_Name_Of(const char* path);
// For a system whose file gives neither its length nor its mass unit: when
// its time unit is 58.1324409 days, the one solar masses and au make with
// G = 1, sets both (1 au, 1 solar mass); otherwise leaves them unknown.
void Imply_Units(System& system);
// Body i's name (0 the central body), or nullptr when the file gives none.
const char* Body_Name(const System& system, int i);
// Why `name` cannot stand in a Work File's name list and read back as itself
// (empty, over 31 characters, a character that cannot be shown, '=', a
// blank at either end), or nullptr when it can.
const char* Body_Name_Problem(const std::string& name);

// The C locale for numbers on the calling thread, whatever the process's
// locale; returns the thread's locale before, for Restore_Numbers.
locale_t Use_C_Numbers();
void Restore_Numbers(locale_t previous);

// Reads characters up to and including the next '=', or to the end of the file.
void Skip_To_Equals(FILE* file);
// What a read hands back: its code, and what it has to say besides (an
// optional item it ignores and why, text it leaves unread), one line each,
// "PATH: the names are ignored: ...". The reader itself writes nothing
// anywhere; the front end that asked prints or raises the lines. They are
// kept whole up to READ_SAID_SIZE bytes; lines beyond are only counted, so
// that a file cannot make the result grow without bound.
enum { READ_SAID_SIZE = 4096 };
struct Read_Result {
    int code = READ_CONFIG_OK;       // 0 or a negative code (above)
    int left_out = 0;                // lines that did not fit in `said`
    char said[READ_SAID_SIZE] = "";  // the lines, each ending in '\n'; "" when none
};
// The lines said, each after `program` and ": " ("orrery-batch: PATH:
// ..."), and a last line saying how many were left out, if any; "" when
// nothing was said.
std::string Read_Said_Text(const Read_Result& result, const char* program);
// Reads the Work File at `path` (opened as given) into `elements` and the
// system's Radius_Table, step_size and steps_per_frame, storing each item as
// it is read, and on full success builds the system's model with
// Setup_Bodies. The code is 0 or negative.
Read_Result Read_Config(System& system, const char* path, Orbit_Elements* elements);
// Read_Config for a system that may be running: when the read fails, every
// table it had begun to change is put back, so nothing of the file is kept
// and the running system goes on exactly as it was.
Read_Result Read_Config_Keeping(System& system, const char* path, Orbit_Elements* elements);
// A system given as a Work File's items rather than as a file: N bodies,
// masses[0..N] (index 0 the central body), elements[1..N] as a body line
// gives them (a e incl M om Om, angles in degrees), radii[1..N]; names
// [0..N] or nullptr; time_unit_days 0 when not given; the optional items'
// frame and epoch.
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
    int32_t frame = FRAME_BARYCENTRIC;  // the frame of the elements
    bool epoch_given = false;
    double epoch_jd = 0.0;  // Julian date (TDB) of the elements, when epoch_given
    double length_unit_au = 0.0;   // one length unit in au, 0 when not given
    double mass_unit_solar = 0.0;  // one mass unit in solar masses, 0 when not given
    int32_t integrator = INTEGRATOR_YOSHIDA6;  // the integrator that advances its frames
};
// Stores it into `system` as Read_Config stores a Work File and builds the
// model. Returns 0, -104 (N outside 0..99) or -102 (a negative mass) with
// nothing stored, or -103 with every table as it was.
int Load_System(System& system, const System_Description& description);
// ---- Dates ------------------------------------------------------------------------
// Simulated times are Julian dates in TDB (a Work File's epoch plus the time
// times its time unit); dates are read and shown in UTC. All conversions
// between the scales, leap seconds included, are ERFA's.
enum { DATE_OK = 0, DATE_NOT_A_DATE = -1, DATE_BEFORE_UTC = -2 };
enum { DATE_MINUTES = 0, DATE_ISO = 1 };  // Format_Date's styles
enum { DATE_TEXT_SIZE = 32 };
// The Julian date TDB of a UTC calendar date and time (a second of 60 on a
// day that ends with a leap second). DATE_NOT_A_DATE for a date the calendar
// does not have; DATE_BEFORE_UTC before 1960, with the date taken as ERFA
// takes it there (TAI - UTC = 0).
int Utc_To_Tdb(int year, int month, int day, int hour, int minute, double second, double* jd_tdb);
// Reads "YYYY-MM-DD", "YYYY-MM-DDTHH:MM", "YYYY-MM-DDTHH:MM:SS" (UTC) or
// "now" into a Julian date TDB. Returns DATE_OK or the failure, nothing else
// than the whole text being read.
int Parse_Date(const char* text, double* jd_tdb);
// The UTC calendar date ymd[0..2] and time hmsf[0..3] (hours, minutes,
// seconds, fraction in `decimals` digits) of a Julian date TDB;
// DATE_BEFORE_UTC (with the fields filled) before 1960.
int Tdb_To_Utc(double jd_tdb, int decimals, int ymd[3], int hmsf[4]);
// A Julian date TDB as UTC text: DATE_MINUTES "2026-12-17 21:04 UTC",
// DATE_ISO "2026-12-17T21:04:05Z" (ISO 8601, to the second). Before 1960
// no text and DATE_BEFORE_UTC.
int Format_Date(double jd_tdb, int style, char* text, int size);
// One line saying what a Date code means.
const char* Date_Error_Text(int code);
// The Julian date TDB at simulated time t of the system (its epoch plus t
// time units); false when its Work File gives no epoch or time unit.
bool Simulated_Date(const System& system, double t, double* jd_tdb);

// ---- The Solar System from JPL's DE405 ----------------------------------------------
// The Sun (index 0) and the eight planets (1..8, Mercury out, the Earth-Moon
// barycentre as the Earth), evaluated by casacore from Debian's
// casacore-data-jpl-de405, turned into the J2000 ecliptic (obliquity
// 84381.448") and into the built-in Solar System's units: solar masses, au,
// and one time unit of 1/k days, so velocities in au per time unit.
enum { SOLAR_PLANETS = 8 };
enum {
    EPHEMERIS_OK = 0,
    EPHEMERIS_NO_DATA = -1,       // the table is not installed or cannot be read
    EPHEMERIS_OUTSIDE_SPAN = -2,  // the date lies outside 1960-01-01 to 2060-01-01 (UTC days)
    EPHEMERIS_FAILED = -3,        // casacore could not evaluate the table at the date
};
extern const double Gaussian_Constant;    // k = 0.01720209895: one time unit is 1/k days
extern const double Ephemeris_Obliquity;  // of the J2000 ecliptic, radians
extern const char* const Ephemeris_Name;  // "JPL DE405"
// Finds and opens the table once; later calls give the first result.
int Ephemeris_Open();
// What a code means, one line, naming the package to install when the data is missing.
const char* Ephemeris_Message(int code);
// DE405's masses in solar masses, GM_planet / GM_sun from its header; masses[0] = 1.
int Ephemeris_Masses(double masses[SOLAR_PLANETS + 1]);
// Positions and velocities about the solar-system barycentre (DE405's, all its
// bodies) at a Julian date TDB, in rows x y z vx vy vz.
int Ephemeris_Barycentric_States(double jd_tdb, double states[SOLAR_PLANETS + 1][6]);
// The same relative to the Sun (row 0 zero).
int Ephemeris_Heliocentric_States(double jd_tdb, double states[SOLAR_PLANETS + 1][6]);

// The built-in Solar System at a date: Sun.txt's units, step, steps per
// frame, radii and names, DE405's masses, and each planet's osculating
// heliocentric elements (mu = m0 + mi) at the date, which is the epoch.
struct Solar_System {
    double masses[SOLAR_PLANETS + 1];
    double elements[SOLAR_PLANETS + 1][6];
    double radii[SOLAR_PLANETS + 1];
    const char* names[SOLAR_PLANETS + 1];
    double epoch_jd;
    System_Description description;  // points into the arrays above
};
extern const double Solar_System_Step;        // 0.001 time units
extern const int Solar_System_Steps_Per_Frame;  // 4
extern const double Solar_System_Time_Unit_Days;  // 58.1324409
extern const double Solar_System_Radii[SOLAR_PLANETS + 1];
extern const char* const Solar_System_Names[SOLAR_PLANETS + 1];
// Fills `out` for the Julian date TDB; an EPHEMERIS code. The description
// is valid while `out` lives and is not copied.
int Solar_System_At(double jd_tdb, Solar_System& out);
// Loads the Solar System at the date into `system` with Load_System, like a
// Work File named "Sun", and says on `report` which ephemeris gave it; when
// it cannot, says why on standard error and changes nothing. An EPHEMERIS
// code, or a Read_Config code from Load_System.
int Load_Solar_System(System& system, double jd_tdb, FILE* report);

// ---- Loading a Work File that a user names (scenario/load.cpp) -------------------
// Every front end loads a Work File the same way: found by its name, read,
// and on a failure told why. The load writes nothing: its facts and what
// the reader said come back in a Work_File_Load, and each front end says
// them in its own words with the texts below (the console "Read_Config error N" and where it looked;
// orrery-batch and the Python module "Read_Config error N: MEANING (WHERE)";
// the page "Read_Config error N: MEANING").
enum Work_File_Lookup : int32_t {
    LOOK_UP_NAME = 0,              // NAME.txt, as the prompt and the menu take a name (Find_Work_File)
    LOOK_UP_NAME_OR_AS_GIVEN = 1,  // and NAME as given last, as a command line takes it
    LOOK_UP_NONE = 2,              // the path as it stands (the page writes its files itself)
};
struct Work_File_Load {
    int code = READ_CONFIG_OK;      // Read_Config's code; READ_CONFIG_CANNOT_OPEN when no file was found
    Read_Result read;               // what the read said (nothing when no file was found)
    std::string name;               // the name asked for
    int32_t lookup = LOOK_UP_NAME;  // how it was looked up
    std::string path;               // the file read; "" when none was found
    std::string folders;            // the folders searched (Data_Folders_Text), when none was found
};
// Finds the Work File `name` as `lookup` says and reads it into the
// system's Element_Table: with Read_Config_Keeping when `keeping` (a system
// that may be running then keeps everything when the read fails), else with
// Read_Config. Fills `load` and returns its code.
int Find_And_Read_Work_File(System& system, const char* name, int32_t lookup, bool keeping, Work_File_Load& load);
// No file of the name was found (nothing was read).
bool Work_File_Not_Found(const Work_File_Load& load);
// The names tried, as the console says it: "no Work File NAME.txt in
// FOLDERS", "... NAME.txt or NAME in ..." when NAME as given was tried too.
std::string Work_File_Names_Tried(const Work_File_Load& load);
// Where a load read or looked: the file read, or "no Work File NAME in
// FOLDERS" when none was found.
std::string Work_File_Where(const Work_File_Load& load);
// A failed read in words: "Read_Config error N: MEANING" (what
// Describe_Read_Config_Error says of N), followed by " (WHERE)" unless
// `where` is nullptr.
std::string Read_Config_Failure(int code, const char* where);
// What a Read_Config code may mean, as one line of text (codes are not unique,
// so every reading that fits the code is listed).
void Describe_Read_Config_Error(int code, char* text, int size);

// The console's loads (scenario/startup.cpp), which say a failure on the
// console: the names tried on standard error, and "Read_Config error N" on
// standard output where the prompt says it.
// Loads the Work File NAME.txt, found by Find_Work_File, into the system's
// Element_Table with Read_Config_Keeping, as the menu reloads one; -100
// when no such file is found, having said where it looked (the caller says
// the code).
int Load_Work_File(System& system, const char* name);
// The same for the Work File at `path`, read as it stands (a replay reads
// the very file its session read).
int Load_Work_File_At(System& system, const char* path);
// Asks for a Work File name on the console (into the system's work_name)
// and loads it; a failure is printed as "Read_Config error N".
void Prompt_Work_File(System& system);
// Loads the Work File named on the command line (NAME, NAME.txt or a path),
// printing a failure as the prompt does. Returns Read_Config's code;
// `found`, when given, gets the path read ("" when none was found).
int Load_Named_Work_File(System& system, const char* name, std::string* found = nullptr);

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

// ---- Plausibility --------------------------------------------------------------
// What a loaded system holds that makes no orbit or no motion, or that bears
// the signs of a typo in its Work File, one line each, naming the item or
// the body and what it holds: a step of 0, below 0 or not finite, steps per
// frame of 0 or less; a central mass of 0 or less or not finite; a body
// whose mass or elements are not finite, whose elements give no orbit (e = 1,
// e > 1 with a >= 0, e < 1 with a <= 0) or whose state is not finite after
// the conversion; a drawing radius of 0 or less, or larger than the smallest
// orbit; and, from a second look at the Work File at `path` (nullptr: none;
// a regular file only), a number that runs into other text ("0.0O2") and a
// body whose eight numbers do not stand on one line, with the line number.
// It reads the system and the file and changes neither. Run after the
// states are built (the conversion's state is checked); nothing for a
// system that did not load. `refused`: the system cannot run as given (no
// orbit, no motion, NaN), what a program handed the numbers themselves
// refuses.
struct Plausibility_Message {
    std::string text;
    bool refused;
};
std::vector<Plausibility_Message> Check_Plausibility(const System& system, const char* path);
// The lines alone.
std::vector<std::string> Plausibility_Messages(const System& system, const char* path);
// Whether the `state_length` values of `state` are all finite numbers.
bool State_Finite(const System& system, const double* state);
// What a program says, once, when a run's state has stopped being finite
// at `frame`: "frame N: the state is not finite (NaN or infinite): the
// orbits no longer hold".
std::string Not_Finite_Message(long long frame);
// The lines written to `out`, each after `prefix` (standard output flushed
// first, so that the console's lines stay in order); returns them.
std::vector<std::string> Report_Plausibility(const System& system, const char* path, FILE* out, const char* prefix);

// Standard output flushed and closed, at a program's end: false, with a
// message naming `program`, when anything written to it was lost (a full
// disc, a closed pipe); the program then ends with status 3.
bool Close_Standard_Output(const char* program);

// The whole start-up before the viewer, into `system`: key help, then the
// Work File named on the command line (`work_file`) or, when that is
// nullptr, the prompt; then the states, and the plausibility check's lines
// on the console ("warning: ..."), which it returns.
std::vector<std::string> Start_Up(System& system, const char* work_file);
// The same with the Solar System at a Julian date TDB (Load_Solar_System)
// in place of a Work File.
std::vector<std::string> Start_Up_Solar_System(System& system, double jd_tdb);
// The prefix of the check's lines on a console and on standard error.
extern const char* const Warning_Prefix;  // "warning: "

#endif
