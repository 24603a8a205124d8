// make-web-ephemeris: the compact Solar System table of the web page. The
// page cannot carry JPL's DE405 (60 MB), so this writes, from DE405 through
// the desktop's own ephemeris code (Solar_System_At), the built-in Solar
// System's description every SPACING days from 1960 to 2060; the page
// integrates from the nearest entry to the date it is asked for
// (web/solar_table.cpp). With --check it measures that: over dates every
// STEP days of the whole span, the angle between each planet's direction
// from the Sun as the table gives it and as DE405 gives it, and the worst.
// Needs Debian's casacore-data-jpl-de405. Status 0, 1 on a failure, 2 for
// a usage error.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/core.h"
#include "orbits/orbits.h"
#include "scenario/scenario.h"
#include "web/solar_table.h"

static void Usage(FILE* out)
{
    std::fprintf(out,
                 "usage: make-web-ephemeris [--spacing DAYS] TABLE\n"
                 "       make-web-ephemeris --check TABLE [--every DAYS]\n"
                 "  TABLE           the table file to write, or to check against DE405\n"
                 "  --spacing DAYS  days between entries (default 64)\n"
                 "  --every DAYS    with --check: days between the dates checked (default 1.37)\n");
}

static bool Parse_Days(const char* text, double& days)
{
    if (text == nullptr) return false;
    char* end = nullptr;
    days = std::strtod(text, &end);
    return *end == '\0' && days > 0.0 && std::isfinite(days);
}

static int Write_Table(const char* path, double spacing)
{
    Solar_Table t;
    Utc_To_Tdb(1960, 1, 1, 0, 0, 0, &t.first_jd);
    Utc_To_Tdb(2060, 1, 2, 0, 0, 0, &t.end_jd);  // the end of 2060-01-01, as the desktop's span
    t.spacing_days = spacing;
    t.outside_message = Ephemeris_Message(EPHEMERIS_OUTSIDE_SPAN);
    static Solar_System sun;
    for (long k = 0;; ++k) {
        double jd = t.first_jd + static_cast<double>(k) * spacing;
        const bool last = jd >= t.end_jd - spacing / 2;
        if (last) jd = t.end_jd - 1.0 / 1440.0;  // the last minute of the span closes it
        const int result = Solar_System_At(jd, sun);
        if (result != EPHEMERIS_OK) {
            std::fprintf(stderr, "make-web-ephemeris: %s\n", Ephemeris_Message(result));
            return 1;
        }
        t.entries.push_back(jd);
        for (int i = 1; i <= SOLAR_PLANETS; ++i)
            for (int c = 0; c < 6; ++c) t.entries.push_back(sun.elements[i][c]);
        if (last) break;
    }
    for (int i = 0; i <= SOLAR_PLANETS; ++i) {
        t.masses[i] = sun.masses[i];
        t.radii[i] = sun.radii[i];
        std::snprintf(t.names[i], BODY_NAME_SIZE, "%s", sun.names[i]);
    }
    const System_Description& d = sun.description;
    t.step_size = d.step_size;
    t.steps_per_frame = d.steps_per_frame;
    t.time_unit_days = d.time_unit_days;
    t.length_unit_au = d.length_unit_au;
    t.mass_unit_solar = d.mass_unit_solar;
    std::string error;
    if (Write_Solar_Table(path, t, error) != 0) {
        std::fprintf(stderr, "make-web-ephemeris: %s\n", error.c_str());
        return 1;
    }
    std::fprintf(stderr, "make-web-ephemeris: %s: %d entries %g days apart, %zu bytes of entries\n", path,
                 Solar_Table_Entries(t), spacing, sizeof(double) * t.entries.size());
    return 0;
}

static double Angle_Arcseconds(const double* a, const double* b)
{
    // atan2 of the cross and dot products: accurate for tiny angles.
    const double cross[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double sine = std::sqrt(cross[0] * cross[0] + cross[1] * cross[1] + cross[2] * cross[2]);
    return std::atan2(sine, dot) * (180.0 / Pi) * 3600.0;
}

static int Check_Table(const char* path, double every)
{
    Solar_Table t;
    std::string error;
    if (Read_Solar_Table(path, t, error) != 0) {
        std::fprintf(stderr, "make-web-ephemeris: %s\n", error.c_str());
        return 1;
    }
    double worst = 0.0, worst_jd = 0.0, sum = 0.0;
    int worst_planet = 0;
    long dates = 0;
    double worst_by_planet[SOLAR_PLANETS + 1] = {};
    for (double jd = t.first_jd; jd < t.end_jd; jd += every) {
        const System_Ptr system(Create_System(0));
        double truth[SOLAR_PLANETS + 1][6];
        if (system == nullptr || Solar_System_From_Table(*system, t, jd) != 0 ||
            Ephemeris_Heliocentric_States(jd, truth) != EPHEMERIS_OK) {
            std::fprintf(stderr, "make-web-ephemeris: no Solar System at JD %.6f\n", jd);
            return 1;
        }
        double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
        Frame_Relative_States(*system, system->Current_State, FRAME_HELIOCENTRIC, relative, pair_mu);
        double worst_here = 0.0;
        for (int i = 1; i <= SOLAR_PLANETS; ++i) {
            const double angle = Angle_Arcseconds(relative[i], truth[i]);
            if (angle > worst_by_planet[i]) worst_by_planet[i] = angle;
            if (angle > worst_here) worst_here = angle;
            if (angle > worst) {
                worst = angle;
                worst_jd = jd;
                worst_planet = i;
            }
        }
        sum += worst_here;
        dates = dates + 1;
    }
    char date[DATE_TEXT_SIZE] = "";
    Format_Date(worst_jd, DATE_MINUTES, date, sizeof date);
    std::printf("checked %ld dates %g days apart against DE405 (table: %d entries %g days apart)\n", dates, every,
                Solar_Table_Entries(t), t.spacing_days);
    std::printf("worst angle from the Sun: %.4f arcseconds (%s, %s); mean of each date's worst %.4f\n", worst,
                t.names[worst_planet], date, sum / static_cast<double>(dates));
    for (int i = 1; i <= SOLAR_PLANETS; ++i) std::printf("  %-8s worst %.4f\"\n", t.names[i], worst_by_planet[i]);
    return 0;
}

int main(int argc, char** argv)
{
    const char* path = nullptr;
    double spacing = 64.0, every = 1.37;
    bool check = false;
    for (int a = 1; a < argc; ++a) {
        const char* next = a + 1 < argc ? argv[a + 1] : nullptr;
        if (std::strcmp(argv[a], "--help") == 0) {
            Usage(stdout);
            return 0;
        } else if (std::strcmp(argv[a], "--spacing") == 0 && Parse_Days(next, spacing)) {
            ++a;
        } else if (std::strcmp(argv[a], "--every") == 0 && Parse_Days(next, every)) {
            ++a;
        } else if (std::strcmp(argv[a], "--check") == 0) {
            check = true;
        } else if (argv[a][0] != '-' && path == nullptr) {
            path = argv[a];
        } else {
            Usage(stderr);
            return 2;
        }
    }
    if (path == nullptr) {
        Usage(stderr);
        return 2;
    }
    return check ? Check_Table(path, every) : Write_Table(path, spacing);
}
