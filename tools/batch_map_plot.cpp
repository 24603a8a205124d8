// The stability map's picture for orrery-batch --map --plot, drawn by
// gnuplot from the points analysis/map.cpp made.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "batch.h"

// As the other plots are drawn (batch_plot.cpp): data and script in a
// private temporary folder, gnuplot started without a shell, the PNG then
// copied into place whole, so no name of the user's reaches a command.

namespace {

void Remove_Map_Folder(const std::string& dir)
{
    for (const char* name : {"values.dat", "ended.dat", "map.gp", "map.png", "gnuplot.log"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

// The grid's outer edge half a cell past its first (side -1) or last value.
double Edge(const std::vector<double>& values, int side)
{
    const size_t n = values.size();
    const double half = n > 1 ? 0.5 * (values[n - 1] - values[0]) / static_cast<double>(n - 1) : 0.5;
    return side < 0 ? values[0] - half : values[n - 1] + half;
}

std::string Plain(const std::string& text)
{
    std::string out;
    for (char ch : text) out += std::isalnum(static_cast<unsigned char>(ch)) || std::strchr(" ._-+()/,", ch) ? ch : '_';
    return out;
}

}  // namespace

void Write_Map_Plot_Script(FILE* f, const System& base, const Map_Definition& map, const Map_Point* points,
                           const char* title, const char* folder)
{
    const bool scan = map.y_element == MAP_NONE;
    const long long total = Map_Points(map);
    long long counts[MAP_STATUSES] = {};
    for (long long k = 0; k < total; ++k) counts[points[k].status] = counts[points[k].status] + 1;
    std::vector<double> xs(map.x_values), ys(map.y_values);
    const double x_scale = Map_Axis_Scale(base, map.x_element), y_scale = scan ? 1.0 : Map_Axis_Scale(base, map.y_element);
    for (double& v : xs) v *= x_scale;
    for (double& v : ys) v *= y_scale;
    const bool megno = map.indicator == MAP_MEGNO;
    // The title: the system, the body and the span each point was run for.
    const std::string body = base.names_given ? std::string(base.Body_Names[map.body]) : "body " + std::to_string(map.body);
    const std::string heading = std::string(title) + " - " + (megno ? "MEGNO" : "survival") + " of " + body + ", " +
                                std::to_string(map.frames) + " frames a point (" +
                                Map_Time_Text(base, Map_Frame_Time(base) * static_cast<double>(map.frames)) + ")";
    std::fprintf(f,
                 "set terminal pngcairo size 1000,750 enhanced font 'Sans,11'\ncd '%s'\nset output 'map.png'\n"
                 "set title '%s' noenhanced\nset xlabel '%s' noenhanced\n",
                 folder, Plain(heading).c_str(), Plain(Map_Axis_Label(base, map.x_element)).c_str());
    // The key lists only the ends that occurred.
    std::string ended_plots;
    const auto ended_plot = [&](int status, const char* using_y, const char* style, const char* name) {
        if (counts[status] == 0) return;
        ended_plots += std::string(", 'ended.dat' using 1:($4 == ") + std::to_string(status) + " ? " + using_y +
                       " : NaN) with points " + style + " title '" + name + "'";
    };
    const char* value_label = megno ? "MEGNO <Y>: 2 quasi-periodic, above 2 chaotic" : "frames survived";
    if (megno && counts[MAP_COMPLETE] < total - counts[MAP_INVALID])
        std::fprintf(f, "set key title 'ended early: no MEGNO%s' noenhanced\n", scan ? " (drawn at 0)" : "");
    // A map with no orbit at all says so in its middle.
    if (counts[MAP_INVALID] == total)
        std::fprintf(f, "set label 1 'no point has an orbit: its elements give none (e >= 1, a <= 0, a mass below 0)' "
                        "at graph 0.5, 0.6 center front noenhanced\n");
    if (scan) {
        // An ended point without a value (no orbit, or a state no longer
        // finite) is marked at 0, as the Python module's picture marks it,
        // so that a scan has something to draw even when no point has a value.
        ended_plot(MAP_ESCAPE, "shown($3)", "pt 2 ps 1.4 lc rgb 'black'", "escape");
        ended_plot(MAP_ENCOUNTER, "shown($3)", "pt 6 ps 1.4 lc rgb '#c02020'", "encounter");
        ended_plot(MAP_TIME, "shown($3)", "pt 1 ps 1.4 lc rgb '#808080'", "out of time");
        ended_plot(MAP_INVALID, "0", "pt 4 ps 1.4 lc rgb 'black'", "no orbit");
        std::fprintf(f,
                     "set ylabel '%s' noenhanced\nset grid\nset key outside right top\nshown(v) = v == v ? v : 0\n"
                     "plot 'values.dat' using 1:3 with linespoints pt 7 ps 0.6 lc rgb '#2060c0' title '%s'%s\n",
                     value_label, megno ? "MEGNO" : "survival", ended_plots.c_str());
    } else {
        // MEGNO from 1 to 8 in blue (regular, about 2) to red (chaotic),
        // larger values in the darkest red; ended points drawn over it.
        std::fprintf(f,
                     "set ylabel '%s' noenhanced\nset cblabel '%s' noenhanced\n"
                     "set key outside bottom center horizontal\n"
                     "set xrange [%.10g:%.10g]\nset yrange [%.10g:%.10g]\n",
                     Plain(Map_Axis_Label(base, map.y_element)).c_str(), value_label, Edge(xs, -1), Edge(xs, 1),
                     Edge(ys, -1), Edge(ys, 1));
        if (megno) {
            std::fprintf(f, "set cbrange [%g:%g]\nset palette defined (", Map_Megno_Low, Map_Megno_High);
            for (int k = 0; k < MAP_PALETTE_COLOURS; ++k)
                std::fprintf(f, "%s%g '%s'", k > 0 ? ", " : "", Map_Megno_Palette[k].value, Map_Megno_Palette[k].rgb);
            std::fprintf(f, ")\n");
        } else {  // viridis, which gnuplot 5.4 does not know by name
            std::fprintf(f,
                         "set palette defined (0 '#440154', 1 '#3b528b', 2 '#21918c', 3 '#5ec962', 4 '#fde725')\n"
                         "set cbrange [0:%lld]\n",
                         map.frames);
        }
        ended_plot(MAP_ESCAPE, "$2", "pt 5 ps 0.7 lc rgb 'black'", "escape");
        ended_plot(MAP_ENCOUNTER, "$2", "pt 5 ps 0.7 lc rgb '#606060'", "encounter");
        ended_plot(MAP_TIME, "$2", "pt 5 ps 0.7 lc rgb '#d0d0d0'", "out of time");
        std::fprintf(f, "plot 'values.dat' using 1:2:3 with image notitle%s\n", ended_plots.c_str());
    }
}

int Map_Plot(const System& base, const Map_Definition& map, const Map_Point* points, const char* path,
             const char* title, std::string& error)
{
    char temp[] = "/tmp/orrery-map-XXXXXX";
    if (mkdtemp(temp) == nullptr) {
        error = "cannot create a temporary folder for the map picture";
        return -1;
    }
    const std::string dir = temp;
    const bool scan = map.y_element == MAP_NONE;
    const long long nx = static_cast<long long>(map.x_values.size()), total = Map_Points(map);
    FILE* values = std::fopen((dir + "/values.dat").c_str(), "w");
    FILE* ended = std::fopen((dir + "/ended.dat").c_str(), "w");
    FILE* f = std::fopen((dir + "/map.gp").c_str(), "w");
    if (values == nullptr || ended == nullptr || f == nullptr) {
        for (FILE* open : {values, ended, f})
            if (open != nullptr) std::fclose(open);
        Remove_Map_Folder(dir);
        error = "cannot write the map's data";
        return -1;
    }
    // The axes in the units their labels name (au, solar masses where known).
    const double x_scale = Map_Axis_Scale(base, map.x_element), y_scale = scan ? 1.0 : Map_Axis_Scale(base, map.y_element);
    std::vector<double> xs(map.x_values), ys(map.y_values);
    for (double& v : xs) v *= x_scale;
    for (double& v : ys) v *= y_scale;
    for (long long k = 0; k < total; ++k) {
        const double x = xs[static_cast<size_t>(k % nx)];
        const double y = scan ? 0.0 : ys[static_cast<size_t>(k / nx)];
        // A point that ended early has no MEGNO: drawn as ended, never in
        // the colour of regular motion.
        const double shown = Map_Shown_Value(map, points[k]);
        std::fprintf(values, "%.10g %.10g %.10g\n", x, y, shown);
        if (!scan && k % nx == nx - 1) std::fprintf(values, "\n");
        if (points[k].status != MAP_COMPLETE) std::fprintf(ended, "%.10g %.10g %.10g %d\n", x, y, shown, points[k].status);
    }
    std::fprintf(ended, "NaN NaN NaN 0\n");  // an empty file draws no key entry for gnuplot's points
    Write_Map_Plot_Script(f, base, map, points, title, dir.c_str());
    const bool written = std::fclose(values) == 0 && std::fclose(ended) == 0 && std::fclose(f) == 0;
    int result = -1;
    if (!written) error = "cannot write the map's data";
    else if (Run_Gnuplot(dir + "/map.gp", dir + "/gnuplot.log", "no map picture was made", "the map", error) == 0)
        result = Copy_Picture_Into_Place(dir + "/map.png", path, error);
    Remove_Map_Folder(dir);
    return result;
}
