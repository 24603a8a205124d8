// A system: everything one loaded planetary system has, in one plain value.
//
// The N-body model's tables, the integrator's work arrays and coefficients,
// the derivative function, the frame state with the frame in progress, the
// recorded trajectory, the step and frame settings, and the items of the
// Work File it was loaded from (names, radii, elements, frame, epoch, units)
// all live here. Every function of core/, orbits/ and scenario/ that reads
// or changes a system takes it first, so any number of systems live side by
// side and each may run on a thread of its own: two systems share nothing.
//
// A System is made by Create_System and ended by Free_System; the tables and
// vectors it points at are its own. Copy_System makes a deep copy whose
// every value (the bits of every state, the history's rows) is the
// original's, so that the copy goes on exactly as the original would. All
// three live in core/system.cpp. A System is never copied by assignment:
// its pointers would then be shared.
#ifndef ORRERY_CORE_SYSTEM_H
#define ORRERY_CORE_SYSTEM_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// Per-body tables hold MAX_TABLE_ENTRIES entries, index 0 the central body or
// none, so at most MAX_BODIES orbiting bodies.
enum { MAX_TABLE_ENTRIES = 100, MAX_BODIES = MAX_TABLE_ENTRIES - 1 };

// The Trajectory_History holds up to HISTORY_ROWS rows of at most
// HISTORY_ROW_CAPACITY values, room for a State_Vector of the largest model.
enum { HISTORY_ROWS = 100000, HISTORY_ROW_CAPACITY = 1000 };
static_assert(6 * MAX_BODIES + 1 <= HISTORY_ROW_CAPACITY, "a history row holds a State_Vector of 99 bodies");

// Text buffers of a system: the word typed at the prompt (with ".txt" and the
// terminating zero), a body's name, the system's name.
enum { WORK_NAME_SIZE = 128, WORK_NAME_MAX = WORK_NAME_SIZE - 5 };
enum { BODY_NAME_SIZE = 32, SYSTEM_NAME_SIZE = 64 };

// ---- Orbital elements -----------------------------------------------------------
enum Anomaly_Kind : int32_t {
    ECCENTRIC_ANOMALY = 0,
    MEAN_ANOMALY = 1,
    TRUE_ANOMALY = 2,
    MEAN_LONGITUDE = 3,
    TIME_FROM_PERICENTRE = 4,
};

struct Orbit_Elements {
    double Sema;           // semi-major axis
    double Ecce;           // eccentricity
    double Incl;           // inclination
    double Mean;           // anomaly value, meaning given by anomaly_kind
    double omeg;           // argument of pericentre
    double Omeg;           // longitude of the ascending node
    int32_t anomaly_kind;  // an Anomaly_Kind value
    int32_t in_degrees;    // non-zero: angles in degrees, Sema in length_unit
};

// What each body's elements are relative to (a Work File's optional
// `coordinates` item). FRAME_BARYCENTRIC, the default, takes them as the
// body's coordinates as they stand.
enum Element_Frame : int32_t { FRAME_BARYCENTRIC = 0, FRAME_HELIOCENTRIC = 1, FRAME_JACOBI = 2 };

struct System;

// Leaves in out[1..M] the accelerations of the coordinates of `state` at time
// t; reads nothing else of out, and the integrator never writes it. The
// system's model tables are its work space.
typedef void (*Derivative_Function)(System& system, double t, const double* state, double* out);

struct System {
    // ---- N-body model (core/model.cpp) ----------------------------------------------
    int Bodies = 0;            // N, orbiting bodies; the central body is not counted
    int coordinate_count = 0;  // 3N
    int state_length = 0;      // 6N + 1

    double* Mass = nullptr;                                // N + 1; Mass[0] is the central body
    double* To_Central = nullptr;                          // 3N + 1, indices 1..3N
    double* Central_Inv_Fifth = nullptr;                   // N + 1, indices 1..N
    double* Central_Inv_Cube = nullptr;                    // N + 1, indices 1..N
    double** Pair_Delta[3] = {nullptr, nullptr, nullptr};  // (N + 1) x (N + 1) each
    double** Pair_Inv_Fifth = nullptr;                     // (N + 1) x (N + 1)
    double** Pair_Inv_Cube = nullptr;                      // (N + 1) x (N + 1)
    int32_t** Interaction_Mask = nullptr;                  // (N + 1) x (N + 1)
    // The fast evaluation's work tables by coordinate (structure of arrays):
    // positions, vectors to the central body and accelerations, 3 x (N + 1).
    double** work_position = nullptr;
    double** work_to_central = nullptr;
    double** work_acceleration = nullptr;
    bool model_ready = false;  // a Setup_Bodies has succeeded: the integrator may run
    // Bodies of mass +0 (test bodies) pull nothing: where they are many, the
    // evaluation takes only the pulls of the others, the massive bodies
    // (listed in ascending order), with the same bits (see accelerations.cpp).
    // Set by Setup_Bodies.
    bool pulls_of_massive_only = false;
    int massive_count = 0;
    int massive_bodies[MAX_BODIES] = {};

    // ---- Integrator (core/integrator.cpp) -----------------------------------------
    Derivative_Function derivative_function = nullptr;  // installed by Setup_Bodies
    int integrator_length = 0;                          // doubles in the state being advanced
    int integrator_coordinates = 0;                     // M = (integrator_length - 1) / 2
    double Kick_Coefficients[8] = {};                   // d1..d8 at indices 0..7
    double Drift_Coefficients[8] = {};                  // c1..c8 at indices 0..7
    double* Work_State = nullptr;                       // the state stepped: a frame in progress, Integrator_Advance's
    double* Work_Derivative = nullptr;                  // the derivative function's output
    // Which integrator advances the frames (an Integrator_Kind of core.h):
    // Yoshida-6 with the fixed step_size, or the adaptive Gauss-Radau steps
    // (core/adaptive.cpp). For the adaptive steps, `Adaptive_Memory` holds
    // what they carry from one step to the next, beside Current_State: the
    // next step's size and, for the state and for the chaos indicators'
    // deviation, the predicted polynomial coefficients b, the predictions e
    // they were corrected from and the compensated sums' carries
    // (Adaptive_Memory_Length doubles). `Work_Adaptive_Memory` goes with
    // Work_State, the frame in progress, and `adaptive_work` is the steps'
    // scratch. `frame_end` is the end time of a frame in progress.
    int32_t integrator = 0;
    double* Adaptive_Memory = nullptr;
    double* Work_Adaptive_Memory = nullptr;
    double* adaptive_work = nullptr;
    double frame_end = 0.0;
    // What the adaptive steps have done since the system was made (not part
    // of what decides the motion, and not carried by images): accepted and
    // rejected steps and evaluations of the derivative function.
    long long adaptive_steps = 0, adaptive_rejections = 0, adaptive_evaluations = 0;

    // ---- Frame advance and history (core/frame.cpp) -------------------------------
    double step_size = 0.0;            // h of every step, in the Work File's time unit
    int steps_per_frame = 0;           // steps per frame; 0 or less: none
    double* Initial_State = nullptr;   // the state built from the elements
    double* Current_State = nullptr;   // the state at the start of the next frame
    double* Next_State = nullptr;      // the state at the end of the last frame
    int history_rows = 0;              // rows recorded since the last Reset_History
    int history_stride = 0;            // doubles between rows: state_length at the last reset
    long long history_generation = 0;  // goes up by one at every Reset_History
    long long frames_since_start = 0;  // frames advanced since the last Reset_History
    long long part_steps_done = -1;    // steps of the frame in progress, -1 when none is
    // The rows the history may hold, fixed when the system is made (0: none
    // are recorded), and the storage, mapped when the first row is written.
    int history_capacity = HISTORY_ROWS;
    double* trajectory_storage = nullptr;
    size_t trajectory_doubles = 0;    // the mapping's size
    bool trajectory_refused = false;  // the mapping failed: nothing more is recorded

    // ---- Chaos indicators (core/chaos.cpp) ------------------------------------------
    // While they run: the variational equations' deviation beside the state,
    // [tau, dq_1..dq_3N, dv_1..dv_3N] with MEGNO's and the Lyapunov estimate's
    // running sums after it (Variation_Length doubles). `Variation` goes with
    // Current_State and `Work_Variation` with Work_State, the frame in
    // progress, as the states do; `tangent_work` is the tangent's work space.
    // None of it is read by the state's own arithmetic. All nullptr when
    // the indicators do not run.
    double* Variation = nullptr;
    double* Work_Variation = nullptr;
    double* tangent_work = nullptr;

    // ---- Orbital elements (orbits/) ------------------------------------------------
    Orbit_Elements Element_Table[MAX_TABLE_ENTRIES] = {};  // by body number; record 0 holds no body
    double mu = 0.0;                                       // Mass[0] + Mass[i] of the body being converted
    double length_unit = 1.0;                              // Work File lengths are model lengths
    int32_t element_frame = FRAME_BARYCENTRIC;             // the frame of the elements

    // ---- The Work File's items (scenario/) -----------------------------------------
    char work_name[WORK_NAME_SIZE] = "ttt";                   // the word typed at the prompt
    double Radius_Table[MAX_TABLE_ENTRIES] = {};              // drawing radius per body number
    double work_masses[MAX_TABLE_ENTRIES] = {};               // the masses of the file being read
    char Body_Names[MAX_TABLE_ENTRIES][BODY_NAME_SIZE] = {};  // index 0 the central body
    bool names_given = false;
    double time_unit_days = 0.0;  // one time unit in days; 0: not given
    bool epoch_given = false;
    double epoch_jd = 0.0;                    // the Julian date (TDB) at which the elements hold, when epoch_given
    char system_name[SYSTEM_NAME_SIZE] = "";  // the base name of the Work File loaded ("Sun"), or ""
    // What each body is drawn with (index 0 the central body), valid when
    // textures_given: an image of images/ by its name ("earth"), or a plain
    // colour "#rrggbb".
    char Body_Textures[MAX_TABLE_ENTRIES][BODY_NAME_SIZE] = {};
    bool textures_given = false;
    // The model's units in the world's, when the Work File gives them (0:
    // not given): one length unit in astronomical units, one mass unit in
    // solar masses. With the time unit they make the on-screen text and the
    // plots speak in au, km/s, Earth or Jupiter masses and days.
    double length_unit_au = 0.0;
    double mass_unit_solar = 0.0;

    System() = default;
    System(const System&) = delete;  // Copy_System copies; assignment would share tables
    System& operator=(const System&) = delete;
};

// A new, empty system: no model (Bodies 0, not ready), no states. Its
// history may hold `history_capacity` rows (0 to HISTORY_ROWS: none to the
// whole record); nothing of it costs memory until rows are written.
// nullptr when it cannot be made.
System* Create_System(int history_capacity = HISTORY_ROWS);
// Releases the system and everything it holds; accepts nullptr.
void Free_System(System* system);
// A deep copy: the same model, states, history rows, frame in progress and
// items, bit for bit, in tables of its own, with the same derivative
// function. nullptr when memory runs out.
System* Copy_System(const System& system);

// A system as bytes, to be sent to another process or machine and made
// again there (core/image.cpp): everything Copy_System copies, the
// derivative function excepted (the made system has the model's own), the
// chaos indicators included, and the integrator with what the adaptive
// steps carry. A system whose indicators do not run is written exactly as
// before they existed, and one on the fixed steps as before the adaptive
// steps existed.
// Write_System_Image appends to `bytes`; Read_System_Image makes a new
// system from `size` bytes, or returns nullptr with the reason in `error`
// (bytes that are not an image, or damaged, or no memory, or an image of a
// system that no program writes: one with no model, or without its three
// states, or whose history or items are not as a loaded system's are).
// Copy_System copies any system, an unloaded one too.
void Write_System_Image(const System& system, std::vector<unsigned char>& bytes);
System* Read_System_Image(const unsigned char* bytes, size_t size, std::string& error);

struct System_Deleter {
    void operator()(System* system) const { Free_System(system); }
};
typedef std::unique_ptr<System, System_Deleter> System_Ptr;  // a system that ends with its owner

#endif
