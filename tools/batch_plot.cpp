// orrery-batch's plots, drawn by gnuplot: the orbits seen from above, the
// eccentricities and semi-major axes over time, and the relative energy
// error on a log scale. gnuplot runs on data and a script in a private
// temporary folder, started without a shell; the finished PNG files are then
// copied into the folder the user named, so no name of the user's ever
// reaches a command.
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <erfa.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "batch.h"

extern char** environ;

namespace {

const char* const Plot_Files[] = {"orbits.png", "elements.png", "energy.png"};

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

bool Copy_File(const std::string& from, const std::string& to)
{
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) return false;
    FILE* out = std::fopen(to.c_str(), "wb");
    if (out == nullptr) {
        std::fclose(in);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        if (std::fwrite(buffer, 1, n, out) != n) ok = false;
    std::fclose(in);
    return std::fclose(out) == 0 && ok;
}

void Remove_Folder(const std::string& dir)
{
    for (const char* name : {"data.dat", "plots.gp", "orbits.png", "elements.png", "energy.png", "gnuplot.log"})
        std::remove((dir + "/" + name).c_str());
    rmdir(dir.c_str());
}

// The legend of body j: its name from the Work File, or its number.
std::string Legend(const Plot_Data& data, int j)
{
    if (j < static_cast<int>(data.names.size()) && !data.names[j].empty()) return Safe_Title(data.names[j].c_str());
    return j == 0 ? std::string("central body") : "body " + std::to_string(j);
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
    if (mkdir(directory, 0755) != 0 && errno != EEXIST) {
        error = std::string("cannot create the plot folder ") + directory + ": " + std::strerror(errno);
        return -1;
    }
    char temp[] = "/tmp/orrery-plot-XXXXXX";
    if (mkdtemp(temp) == nullptr) {
        error = "cannot create a temporary folder for the plots";
        return -1;
    }
    const std::string work = temp;

    // Time axis: Work File units, or days or years when the unit is known.
    double scale = 1.0;
    std::string time_label = "time (Work File time units)";
    if (time_unit_days > 0) {
        scale = time_unit_days;
        time_label = "time (days)";
        if (data.t.back() * time_unit_days > 2000) {
            scale = time_unit_days / 365.25;
            time_label = "time (years)";
        }
    }
    // With an epoch, the time axis is the date as a Julian epoch (the
    // year 2000.0 is J2000.0; a year is 365.25 days), as ERFA gives it.
    const bool calendar = time_unit_days > 0 && data.epoch_jd > 0;
    if (calendar) time_label = "year (TDB)";

    FILE* f = std::fopen((work + "/data.dat").c_str(), "w");
    if (f == nullptr) {
        Remove_Folder(work);
        error = "cannot write the plot data";
        return -1;
    }
    for (size_t k = 0; k < data.t.size(); ++k) {
        if (calendar) std::fprintf(f, "%.10g", eraEpj(data.epoch_jd, data.t[k] * time_unit_days));
        else std::fprintf(f, "%.10g", data.t[k] * scale);
        for (int j = 0; j <= N; ++j) std::fprintf(f, " %.10g %.10g", data.x[j][k], data.y[j][k]);
        for (int j = 1; j <= N; ++j) std::fprintf(f, " %.10g", data.e[j][k]);
        for (int j = 1; j <= N; ++j) std::fprintf(f, " %.10g", data.a[j][k]);
        std::fprintf(f, " %.10g\n", data.energy_error[k]);
    }
    std::fclose(f);

    // Columns: 1 time, 2 + 2j and 3 + 2j body j's x and y (j = 0 the central
    // body), then the eccentricities, the semi-major axes, the energy error.
    const int e_col = 2 * (N + 1) + 2, a_col = e_col + N, dE_col = a_col + N;
    const std::string name = Safe_Title(title);
    const char* key = N <= 20 ? "set key outside right top" : "unset key";
    f = std::fopen((work + "/plots.gp").c_str(), "w");
    if (f == nullptr) {
        Remove_Folder(work);
        error = "cannot write the plot script";
        return -1;
    }
    std::fprintf(f, "set terminal pngcairo size 1000,750 enhanced font 'Sans,11'\nset grid\n%s\n", key);
    std::fprintf(f, "cd '%s'\n", work.c_str());
    std::fprintf(f,
                 "set output 'orbits.png'\nset title '%s: orbits seen from above'\n"
                 "set xlabel 'x (Work File length unit)'\nset ylabel 'y (Work File length unit)'\n"
                 "set size ratio -1\nplot ",
                 name.c_str());
    for (int j = 1; j <= N; ++j)
        std::fprintf(f, "'data.dat' using %d:%d with lines lw 1.2 title '%s', ", 2 + 2 * j, 3 + 2 * j,
                     Legend(data, j).c_str());
    std::fprintf(f,
                 "'data.dat' using 2:3 with points pt 7 ps 0.5 lc rgb '#e08000' title '%s', "
                 "'data.dat' every ::0::0 using 2:3 with points pt 7 ps 2.5 lc rgb '#e08000' notitle\n",
                 Legend(data, 0).c_str());
    std::fprintf(f,
                 "set size noratio\nset output 'elements.png'\nset multiplot layout 2,1 title '%s: orbital elements "
                 "about the central body'\n",
                 name.c_str());
    std::fprintf(f, "set title 'eccentricity'\nset xlabel '%s'\nset ylabel 'e'\nplot ", time_label.c_str());
    for (int j = 1; j <= N; ++j)
        std::fprintf(f, "'data.dat' using 1:%d with lines lw 1.2 title '%s'%s", e_col + j - 1, Legend(data, j).c_str(),
                     j < N ? ", " : "\n");
    std::fprintf(f, "set title 'semi-major axis'\nset ylabel 'a (Work File length unit)'\nplot ");
    for (int j = 1; j <= N; ++j)
        std::fprintf(f, "'data.dat' using 1:%d with lines lw 1.2 title '%s'%s", a_col + j - 1, Legend(data, j).c_str(),
                     j < N ? ", " : "\n");
    std::fprintf(f, "unset multiplot\n");
    std::fprintf(f,
                 "set output 'energy.png'\nset title '%s: relative energy error'\nset xlabel '%s'\n"
                 "set ylabel '|E - E_0| / |E_0|'\nset logscale y\nset format y '10^{%%T}'\nunset key\n"
                 "plot 'data.dat' using 1:($%d > 0 ? $%d : NaN) with lines lw 1.2 lc rgb '#2060c0'\n",
                 name.c_str(), time_label.c_str(), dE_col, dE_col);
    std::fclose(f);

    const std::string script = work + "/plots.gp", log = work + "/gnuplot.log";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char program[] = "gnuplot";
    char* args[] = {program, const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        Remove_Folder(work);
        error = spawned == ENOENT ? "gnuplot is not installed (Debian package gnuplot-nox): no plots were made"
                                  : std::string("cannot start gnuplot: ") + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        Remove_Folder(work);
        error = "gnuplot failed to draw the plots";
        return -1;
    }
    for (const char* file : Plot_Files) {
        if (!Copy_File(work + "/" + file, std::string(directory) + "/" + file)) {
            Remove_Folder(work);
            error = std::string("cannot write ") + directory + "/" + file;
            return -1;
        }
    }
    Remove_Folder(work);
    return 0;
}
