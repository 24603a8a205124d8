// orrery-batch's plots, drawn by gnuplot: the orbits seen from above, the
// eccentricities and semi-major axes over time, and the relative energy
// error on a log scale. gnuplot runs on data and a script per picture in a
// private temporary folder, started without a shell; each finished PNG file
// is then copied into the folder the user named, so no name of the user's
// ever reaches a command, and a picture that cannot be drawn costs only
// itself. What has nothing to show (no bodies, no energy error above 0) is
// drawn as an empty frame that says so. Titles and legends are drawn as
// they stand (gnuplot's enhanced text would take '_' for a subscript).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <erfa.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch.h"


namespace {

std::string Safe_Title(const char* text)
{
    std::string out;
    for (const char* p = text; *p != '\0' && out.size() < 80; ++p) {
        const char ch = *p;
        const bool plain = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
                           std::strchr(" ._-+()/", ch) != nullptr;
        out += plain ? ch : '_';
    }
    return out;
}

void Remove_Folder(const std::string& dir)
{
    for (const char* name : {"data.dat", "orbits.gp", "elements.gp", "energy.gp", "orbits.png", "elements.png",
                             "energy.png", "gnuplot.log"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

// The legend of body j: its name from the Work File, or its number.
std::string Legend(const Plot_Data& data, int j)
{
    if (j < static_cast<int>(data.names.size()) && !data.names[j].empty()) return Safe_Title(data.names[j].c_str());
    return j == 0 ? std::string("central body") : "body " + std::to_string(j);
}

// Closes a file written in full; false when a write or the close failed.
bool Close_Written(FILE* f)
{
    const bool written = std::ferror(f) == 0;
    return std::fclose(f) == 0 && written;
}

// An empty frame with `text` in the middle, for a picture with nothing to draw.
void Empty_Plot(FILE* f, const char* text)
{
    std::fprintf(f,
                 "set xrange [0:1]\nset yrange [0:1]\nunset logscale y\nset format y '%%g'\n"
                 "set label 1 '%s' at graph 0.5, 0.5 center noenhanced\nplot NaN notitle\nunset label 1\n",
                 text);
}

// One element of every body against time, from the data's columns `first`
// (body 1) on; an empty frame when there are no bodies.
void Element_Plot(FILE* f, const Plot_Data& data, int N, int first)
{
    if (N == 0) Empty_Plot(f, "no bodies");
    else std::fprintf(f, "plot ");
    for (int j = 1; j <= N; ++j)
        std::fprintf(f, "'data.dat' using 1:%d with lines lw 1.2 title '%s' noenhanced%s", first + j - 1,
                     Legend(data, j).c_str(), j < N ? ", " : "\n");
}

}  // namespace

int Make_Plots(const Plot_Data& data, const char* directory, const char* title, double time_unit_days,
               std::string& error)
{
    if (data.t.empty() || data.x.empty()) {
        error = "nothing to plot";
        return -1;
    }
    const int N = static_cast<int>(data.x.size()) - 1;
    if (Make_Folders(directory, error) != 0) return -1;
    char temp[] = "/tmp/orrery-plot-XXXXXX";
    if (mkdtemp(temp) == nullptr) {
        error = "cannot create a temporary folder for the plots";
        return -1;
    }
    const std::string work = temp;

    // Time axis: Work File units, or days or years when the unit is known.
    double scale = 1.0;
    std::string time_label =
        std::string("time (") + Time_Unit_Word(time_unit_days, data.t.back(), scale) + ")";
    // With an epoch, the time axis is the date as a Julian epoch (the
    // year 2000.0 is J2000.0; a year is 365.25 days), as ERFA gives it.
    const bool calendar = time_unit_days > 0 && data.epoch_jd > 0;
    if (calendar) time_label = "year (TDB)";

    // Lengths in au when the Work File says what its unit is.
    const double length_scale = Length_Unit_Scale(data.length_unit_au);
    const char* length_unit = Length_Unit_Word(data.length_unit_au);

    FILE* f = std::fopen((work + "/data.dat").c_str(), "w");
    if (f == nullptr) {
        Remove_Folder(work);
        error = "cannot write the plot data";
        return -1;
    }
    bool energy_error_seen = false;
    for (size_t k = 0; k < data.t.size(); ++k) {
        if (calendar) std::fprintf(f, "%.10g", eraEpj(data.epoch_jd, data.t[k] * time_unit_days));
        else std::fprintf(f, "%.10g", data.t[k] * scale);
        for (int j = 0; j <= N; ++j)
            std::fprintf(f, " %.10g %.10g", data.x[j][k] * length_scale, data.y[j][k] * length_scale);
        for (int j = 1; j <= N; ++j) std::fprintf(f, " %.10g", data.e[j][k]);
        for (int j = 1; j <= N; ++j) std::fprintf(f, " %.10g", data.a[j][k] * length_scale);
        // The smallest error a sample stands for, when the data has one.
        const double low = k < data.energy_error_low.size() ? data.energy_error_low[k] : data.energy_error[k];
        std::fprintf(f, " %.10g %.10g\n", data.energy_error[k], low);
        if (data.energy_error[k] > 0) energy_error_seen = true;
    }
    if (!Close_Written(f)) {
        Remove_Folder(work);
        error = "cannot write the plot data";
        return -1;
    }

    // Columns: 1 time, 2 + 2j and 3 + 2j body j's x and y (j = 0 the central
    // body), then the eccentricities, the semi-major axes, the largest and
    // the smallest energy error of the frames a row stands for (the
    // smallest drawn lighter, under the largest: one line where they agree).
    const int e_col = 2 * (N + 1) + 2, a_col = e_col + N, dE_col = a_col + N;
    const std::string name = Safe_Title(title);
    const char* key = N <= 20 ? "set key outside right top" : "unset key";
    std::string failed;
    for (const char* picture : {"orbits", "elements", "energy"}) {
        const std::string script = work + "/" + picture + ".gp";
        f = std::fopen(script.c_str(), "w");
        if (f == nullptr) {
            failed += std::string(failed.empty() ? "" : "; ") + picture + ".png: cannot write its script";
            continue;
        }
        std::fprintf(f, "set terminal pngcairo size 1000,750 enhanced font 'Sans,11'\nset grid\n%s\n", key);
        std::fprintf(f, "cd '%s'\nset output '%s.png'\n", work.c_str(), picture);
        if (std::strcmp(picture, "orbits") == 0) {
            std::fprintf(f,
                         "set title '%s: orbits seen from above' noenhanced\n"
                         "set xlabel 'x (%s)'\nset ylabel 'y (%s)'\n"
                         "set size ratio -1\nplot ",
                         name.c_str(), length_unit, length_unit);
            for (int j = 1; j <= N; ++j)
                std::fprintf(f, "'data.dat' using %d:%d with lines lw 1.2 title '%s' noenhanced, ", 2 + 2 * j,
                             3 + 2 * j, Legend(data, j).c_str());
            std::fprintf(f,
                         "'data.dat' using 2:3 with points pt 7 ps 0.5 lc rgb '#e08000' title '%s' noenhanced, "
                         "'data.dat' every ::0::0 using 2:3 with points pt 7 ps 2.5 lc rgb '#e08000' notitle\n",
                         Legend(data, 0).c_str());
        } else if (std::strcmp(picture, "elements") == 0) {
            std::fprintf(f,
                         "set multiplot layout 2,1 title '%s: %s' noenhanced\n", name.c_str(),
                         data.element_frame == FRAME_JACOBI
                             ? "Jacobi elements (about the barycentre of the central body and the bodies inside)"
                             : "orbital elements about the central body");
            std::fprintf(f, "set title 'eccentricity'\nset xlabel '%s'\nset ylabel 'e'\n", time_label.c_str());
            Element_Plot(f, data, N, e_col);
            std::fprintf(f, "set title 'semi-major axis'\nset ylabel 'a (%s)'\n", length_unit);
            Element_Plot(f, data, N, a_col);
            std::fprintf(f, "unset multiplot\n");
        } else {
            std::fprintf(f,
                         "set title '%s: relative energy error' noenhanced\nset xlabel '%s'\n"
                         "set ylabel '|E - E_0| / |E_0|'\nunset key\n",
                         name.c_str(), time_label.c_str());
            if (energy_error_seen)
                std::fprintf(f,
                             "set logscale y\nset format y '10^{%%T}'\n"
                             "plot 'data.dat' using 1:($%d > 0 ? $%d : NaN) with lines lw 1 lc rgb '#a0c0e8', "
                             "'data.dat' using 1:($%d > 0 ? $%d : NaN) with lines lw 1.2 lc rgb '#2060c0'\n",
                             dE_col + 1, dE_col + 1, dE_col, dE_col);
            else Empty_Plot(f, "the energy error is zero in every frame plotted");
        }
        std::string why;
        if (!Close_Written(f)) why = "cannot write its script";
        else if (Run_Gnuplot(script, work + "/gnuplot.log", "no plots were made", "it", why) != 0) {
        } else if (Copy_Picture_Into_Place(work + "/" + picture + ".png",
                                           std::string(directory) + "/" + picture + ".png", why) != 0)
            why = std::string("cannot write ") + directory + "/" + picture + ".png";
        if (why.find("not installed") != std::string::npos) {
            failed = why;
            break;
        }
        if (!why.empty()) failed += std::string(failed.empty() ? "" : "; ") + picture + ".png: " + why;
    }
    Remove_Folder(work);
    if (!failed.empty()) {
        error = failed.find("not installed") != std::string::npos ? failed : "not every plot was made: " + failed;
        return -1;
    }
    return 0;
}

void Record_Sample(const System& system, Plot_Data& data, const double* state, double energy_error)
{
    const int N = system.Bodies;
    if (data.x.empty()) {
        data.element_frame = system.element_frame;
        data.length_unit_au = system.length_unit_au;
        data.x.assign(N + 1, {});
        data.y.assign(N + 1, {});
        data.e.assign(N + 1, {});
        data.a.assign(N + 1, {});
    }
    double x0[3], v0[3];
    Central_Body_State(system, state, x0, v0);
    Orbit_Elements el[MAX_TABLE_ENTRIES];
    Physical_Elements(system, state, el);
    data.t.push_back(state[0]);
    data.x[0].push_back(x0[0]);
    data.y[0].push_back(x0[1]);
    for (int j = 1; j <= N; ++j) {
        data.x[j].push_back(state[Position_Index(j, 0)]);
        data.y[j].push_back(state[Position_Index(j, 1)]);
        data.e[j].push_back(el[j].Ecce);
        data.a[j].push_back(el[j].Sema);
    }
    Note_Energy_Error(data, energy_error);
    data.energy_error.push_back(data.energy_error_since);
    data.energy_error_low.push_back(data.energy_error_low_since);
    data.energy_error_since = 0.0;
    data.energy_error_low_since = -1.0;
}

void Note_Energy_Error(Plot_Data& data, double energy_error)
{
    const double size = std::fabs(energy_error);
    if (size > data.energy_error_since || size != size) data.energy_error_since = size;
    if (size < data.energy_error_low_since || data.energy_error_low_since < 0) data.energy_error_low_since = size;
}
