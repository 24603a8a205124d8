// Conserved quantities, osculating elements and the Work File writer, as
// orrery-batch and the Python module report them. The central body is placed as the model places it: by the
// barycentre condition, for position and for velocity.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/analysis.h"
#include "core/core.h"
#include "scenario/scenario.h"

// Sums m·(x × v) over the central body and bodies 1..Bodies, so the result includes the central
// body's share even though its coordinates are not stored in the state.
void Angular_Momentum(const System& system, const double* state, double L[3])
{
    const double* Mass = system.Mass;
    double x0[3], v0[3];
    // The central body's position and velocity come from the barycentre condition rather than from
    // the state, so they are consistent with the other bodies' masses and coordinates.
    Central_Body_State(system, state, x0, v0);
    auto add = [L](double m, const double* x, const double* v) {
        L[0] += m * (x[1] * v[2] - x[2] * v[1]);
        L[1] += m * (x[2] * v[0] - x[0] * v[2]);
        L[2] += m * (x[0] * v[1] - x[1] * v[0]);
    };
    // L is an output that the lambda only adds into, so it must be zeroed first; otherwise
    // whatever the caller passed would be counted.
    L[0] = L[1] = L[2] = 0.0;
    add(Mass[0], x0, v0);
    // Velocities lie coordinate_count entries after the positions, at the same Position_Index
    // offset, so one index serves both halves of the state.
    for (int j = 1; j <= system.Bodies; ++j)
        add(Mass[j], state + Position_Index(j, 0), state + system.coordinate_count + Position_Index(j, 0));
}

void Physical_Elements(const System& system, const double* state, Orbit_Elements* out)
{
    // Indexed by body number 1..Bodies, as Frame_Relative_States fills them; entry 0 is never read
    // here.
    double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
    Frame_Relative_States(system, state, system.element_frame, relative, pair_mu);
    for (int j = 1; j <= system.Bodies; ++j) State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], out[j]);
}

int Frame_Elements(const System& system, const double* state, int32_t frame, Orbit_Elements* out)
{
    // Barycentric: the elements of each body's coordinates as they stand;
    // heliocentric and Jacobi: of its state relative to its primary.
    const int Bodies = system.Bodies;
    double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
    if (frame == FRAME_HELIOCENTRIC || frame == FRAME_JACOBI)
        Frame_Relative_States(system, state, frame, relative, pair_mu);
    else
        for (int j = 1; j <= Bodies; ++j) {
            // Barycentric: the body's own position and velocity are copied unchanged, with mu = m0
            // + mj. For example, m0 = 1 and mj = 0.001 give mu = 1.001.
            for (int c = 0; c < 3; ++c) {
                relative[j][c] = state[Position_Index(j, c)];
                relative[j][3 + c] = state[system.coordinate_count + Position_Index(j, c)];
            }
            pair_mu[j] = system.Mass[0] + system.Mass[j];
        }
    // Holds the first body with no orbit. Later bodies are still converted, but none is only set
    // while it is still 0. If bodies 2 and 4 both give ORBIT_NONE, 2 is returned.
    int none = 0;
    for (int j = 1; j <= Bodies; ++j)
        if (State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], out[j]) == ORBIT_NONE && none == 0) none = j;
    return none;
}

static int Write_Work_File_In_C(const System& system, const char* path, const double* state, const char* source,
                                long long frames, const char* writer, std::string& error)
{
    const int Bodies = system.Bodies;
    const double* Mass = system.Mass;
    const int32_t element_frame = system.element_frame;
    const double time_unit_days = system.time_unit_days;
    Orbit_Elements el[MAX_TABLE_ENTRIES];
    // The elements are checked before anything is opened, so a state that no Work File can hold
    // leaves the target untouched.
    if (const int j = Frame_Elements(system, state, element_frame, el)) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "body %d is on neither an ellipse nor a hyperbola (e = %g): a Work File cannot hold it", j,
                      el[j].Ecce);
        error = text;
        return WORK_FILE_NOT_WRITABLE;
    }
    std::string temporary;
    FILE* f = Open_Beside(path, temporary, error);
    // Open_Beside has already put a message in error and set errno, which becomes the positive
    // failure code.
    if (f == nullptr) return errno;
    // Labels end at '=': none may stand in the name of the source.
    std::string name = source;
    // Each label ends at '=' and takes one line, so '=' or a line break inside the source name
    // would break the parse. Each one becomes '_'.
    for (char& ch : name)
        if (ch == '=' || ch == '\n' || ch == '\r') ch = '_';
    const char* about = element_frame == FRAME_HELIOCENTRIC
                            ? "Each body's elements are those of its position and velocity relative to the\n"
                              "central body (heliocentric; mu is the central mass plus the body's), so that\n"
                            : element_frame == FRAME_JACOBI
                                  ? "Each body's elements are its Jacobi elements (relative to the barycentre of\n"
                                    "the central body and the bodies before it; mu is their mass plus its own), so that\n"
                                  : "Each body's elements are those of its coordinates as\n"
                                    "they stand in the state (mu is the central mass plus the body's), so that\n";
    // state[0] holds the simulated time. %.17g prints enough digits for every double to read back
    // as the same value, which lets loading rebuild the state bit for bit.
    std::fprintf(f,
                 "Work File written by %s: the state of %s after %lld frames\n"
                 "(simulated time %.17g). %s"
                 "loading this file rebuilds that state; the time starts again at 0.\n"
                 "Number of bodies =\n%d\n"
                 "Integration step =\n%.17g\n"
                 "Integration steps per displayed frame =\n%d\n"
                 "Mass of the central body =\n%.17g\n"
                 "One line per body: m a e incl M om Om radd (angles in degrees) =\n",
                 writer, name.c_str(), frames, state[0], about, Bodies, system.step_size, system.steps_per_frame, Mass[0]);
    for (int j = 1; j <= Bodies; ++j)
        std::fprintf(f, "%.17g %.17g %.17g %.17g %.17g %.17g %.17g %.17g\n", Mass[j], el[j].Sema, el[j].Ecce,
                     el[j].Incl, el[j].Mean, el[j].omeg, el[j].Omeg, system.Radius_Table[j]);
    // These lines are always written with the fixed period 0 and the frame count. The optional
    // unit lines that follow appear only when their value is above 0.
    std::fprintf(f, "Period (not used by the program) =\n0\nFrames to evolve (not used by the program) =\n%lld\n",
                 frames);
    if (time_unit_days > 0) std::fprintf(f, "Length of one time unit in days =\n%.17g\n", time_unit_days);
    if (system.length_unit_au > 0)
        std::fprintf(f, "Length unit in astronomical units =\n%.17g\n", system.length_unit_au);
    if (system.mass_unit_solar > 0) std::fprintf(f, "Mass unit in solar masses =\n%.17g\n", system.mass_unit_solar);
    if (system.names_given) {
        std::fprintf(f, "Names, the central body first, one per line =\n");
        for (int j = 0; j <= Bodies; ++j) std::fprintf(f, "%s\n", system.Body_Names[j]);
    }
    if (system.textures_given) {
        std::fprintf(f, "Textures, the central body first =\n");
        for (int j = 0; j <= Bodies; ++j) std::fprintf(f, "%s\n", system.Body_Textures[j]);
    }
    if (element_frame == FRAME_HELIOCENTRIC || element_frame == FRAME_JACOBI)
        std::fprintf(f, "Coordinates of the elements =\n%s\n", Frame_Word(element_frame));
    // An integrator line is written only for integrators other than INTEGRATOR_YOSHIDA6.
    if (system.integrator != INTEGRATOR_YOSHIDA6)
        std::fprintf(f, "Integrator =\n%s\n", Integrator_Name(system.integrator));
    // The epoch moves on with the simulated time, which only a known time
    // unit turns into days.
    if (system.epoch_given && (state[0] == 0.0 || time_unit_days > 0))
        std::fprintf(f, "Epoch of the elements, Julian date (TDB) =\n%.17g\n",
                     system.epoch_jd + state[0] * time_unit_days);
    else if (system.epoch_given)
        std::fprintf(stderr, "%s: %s: the epoch is left out: without the length of the time unit in days the "
                             "simulated time cannot move it on\n",
                     program_invocation_short_name, path);
    // The temporary is renamed onto path only if every write and the close succeeded. The return
    // is 0 or the errno of the failure.
    return Close_Into_Place(f, temporary, path, error);
}

int Write_Work_File(const System& system, const char* path, const double* state, const char* source, long long frames,
                    const char* writer, std::string& error)
{
    // Number formatting runs under the setting Use_C_Numbers returns. Because every exit of the
    // writer passes through here, the previous setting is restored on success and on each failure
    // alike.
    const locale_t previous = Use_C_Numbers();
    const int code = Write_Work_File_In_C(system, path, state, source, frames, writer, error);
    Restore_Numbers(previous);
    return code;
}
