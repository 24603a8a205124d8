// orrery-batch's own parts: its plots and its map picture, drawn by gnuplot
// (batch_plot.cpp, batch_map_plot.cpp, batch_gnuplot.cpp), over the analysis
// it shares with the Python module (analysis/analysis.h).
#ifndef ORRERY_TOOLS_BATCH_H
#define ORRERY_TOOLS_BATCH_H

#include <string>
#include <vector>

#include "analysis/analysis.h"

// Creates `path` and the folders above it that are missing, as `mkdir -p`
// does, and checks that files can be made in it. 0, or -1 with a message.
int Make_Folders(const char* path, std::string& error);
// gnuplot run on `script`, its output into `log`, without a shell (no name
// of the user's reaches a command). 0, or -1 with a message: `unmade` says
// what is missing when gnuplot is not installed ("no plots were made"),
// `drawn` what it failed to draw ("it").
int Run_Gnuplot(const std::string& script, const std::string& log, const char* unmade, const char* drawn,
                std::string& error);
// The picture gnuplot made at `from` copied into `to`, whole or not at all
// (as Open_Beside and Close_Into_Place write). 0, or -1 with a message.
int Copy_Picture_Into_Place(const std::string& from, const std::string& to, std::string& error);

// Samples for the plots, one per sampled frame.
struct Plot_Data {
    std::vector<double> t;
    std::vector<std::vector<double>> x, y;  // [body 0..N][sample]
    std::vector<std::vector<double>> e, a;  // [body 1..N][sample], index 0 unused
    std::vector<double> energy_error, energy_error_low;  // the largest and the smallest |error| a sample stands for
    std::vector<std::string> names;             // [body 0..N], the legends; "body j" where empty
    double epoch_jd = 0.0;                      // > 0: the Julian date (TDB) at t = 0, so time in calendar years
    int32_t element_frame = FRAME_BARYCENTRIC;  // the frame the elements are in, as the system's
    double length_unit_au = 0.0;                // > 0: lengths drawn in au (the samples stay in the file's unit)
    double energy_error_since = 0.0;            // the largest |error| noted since the last sample
    double energy_error_low_since = -1.0;       // the smallest, or -1 when none was noted
};
// Appends one sample of the system's `state` (positions, e and a of every
// body in the system's frame) and the energy errors it stands for: the
// largest and the smallest |error| of this one and those noted since the
// last sample (Note_Energy_Error), so that a long run thinned to a few
// thousand samples keeps its extremes in the plot. A non-number is the
// largest.
void Record_Sample(const System& system, Plot_Data& data, const double* state, double energy_error);
void Note_Energy_Error(Plot_Data& data, double energy_error);
// Draws orbits.png, elements.png and energy.png into `directory` with
// gnuplot. `time_unit_days` > 0 labels time in days or years, and with the
// data's epoch in calendar years. Returns 0, or
// -1 with a message in `error`.
int Make_Plots(const Plot_Data& data, const char* directory, const char* title, double time_unit_days,
               std::string& error);

// The gnuplot script of the map's picture: values.dat and ended.dat in
// `folder` drawn into map.png there, the axes in the units their labels
// name, the title naming `title` (the system), the body and the span of a
// point (frames and time), the key only the ends that occurred.
void Write_Map_Plot_Script(FILE* f, const System& base, const Map_Definition& map, const Map_Point* points,
                           const char* title, const char* folder);
// The map drawn by gnuplot into the PNG `path`. 0, or -1 with a message.
int Map_Plot(const System& base, const Map_Definition& map, const Map_Point* points, const char* path,
             const char* title, std::string& error);

#endif
