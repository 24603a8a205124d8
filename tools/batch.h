// orrery-batch's analysis: the conserved quantities and orbital elements of
// a state, the Work File writer and the plots.
#ifndef ORRERY_TOOLS_BATCH_H
#define ORRERY_TOOLS_BATCH_H

#include <cstdio>
#include <string>
#include <vector>

#include "orbits/orbits.h"

// Total energy of the N + 1 bodies, the central body where the barycentre
// condition puts it, moving so that the total momentum is zero.
double Total_Energy(const System& system, const double* state);
// Total angular momentum about the origin, the central body included.
void Angular_Momentum(const System& system, const double* state, double L[3]);
// Every body's osculating elements in the system's frame
// (Frame_Relative_States: about the central body where the barycentre
// condition puts it, or about the inner bodies' barycentre for Jacobi) into
// out[1..N]; a body off any ellipse gets what State_To_Elements gives it.
void Physical_Elements(const System& system, const double* state, Orbit_Elements* out);

// Writes the state as a Work File whose loading rebuilds it: the elements of
// each body's coordinates as they stand (written as Open_Beside and
// Close_Into_Place write). Returns 0; WORK_FILE_NOT_WRITABLE when the state
// is one that no Work File can hold (a body not on an ellipse); or, when the
// file could not be written, the errno of the failure (above 0). A message
// in `error` for either.
enum { WORK_FILE_NOT_WRITABLE = -1 };
int Write_Work_File(const System& system, const char* path, const double* state, const char* source, long long frames,
                    std::string& error);

// A file written whole or not at all: Open_Beside opens a temporary file
// beside `path` (its name in `temporary`), Close_Into_Place closes it and,
// when every write and the close succeeded, renames it to `path`; otherwise
// it removes it, leaving `path` as it was. When `path` is a symbolic link
// the file it leads to is the one written (beside it, renamed onto it) and
// the link stays; a file that is replaced keeps its permissions. On
// failure a message in `error`, and nullptr with errno set, or the errno of
// the failure (above 0) from Close_Into_Place.
FILE* Open_Beside(const char* path, std::string& temporary, std::string& error);
int Close_Into_Place(FILE* f, const std::string& temporary, const char* path, std::string& error);
// Creates `path` and the folders above it that are missing, as `mkdir -p`
// does, and checks that files can be made in it. 0, or -1 with a message.
int Make_Folders(const char* path, std::string& error);

// Samples for the plots, one per sampled frame.
struct Plot_Data {
    std::vector<double> t;
    std::vector<std::vector<double>> x, y;  // [body 0..N][sample]
    std::vector<std::vector<double>> e, a;  // [body 1..N][sample], index 0 unused
    std::vector<double> energy_error;
    std::vector<std::string> names;             // [body 0..N], the legends; "body j" where empty
    double epoch_jd = 0.0;                      // > 0: the Julian date (TDB) at t = 0, so time in calendar years
    int32_t element_frame = FRAME_BARYCENTRIC;  // the frame the elements are in, as the system's
};
// Appends one sample of the system's `state` (positions, e and a of every
// body in the system's frame) and its relative energy error.
void Record_Sample(const System& system, Plot_Data& data, const double* state, double energy_error);
// Draws orbits.png, elements.png and energy.png into `directory` with
// gnuplot. `time_unit_days` > 0 labels time in days or years, and with the
// data's epoch in calendar years. Returns 0, or
// -1 with a message in `error`.
int Make_Plots(const Plot_Data& data, const char* directory, const char* title, double time_unit_days,
               std::string& error);

#endif
