// make-sun-file: writes the built-in Solar System's Work File, Sun.txt, to
// standard output: the osculating heliocentric elements of the eight planets
// at J2000.0 (JD 2451545.0 TDB) from JPL's DE405 ephemeris with DE405's own
// masses, in the units, step, radii and names every Solar System of Orrery
// shares (Solar_System_At). Run it again with
//     build/make-sun-file > Sun.txt
// Needs Debian's casacore-data-jpl-de405. Status 0, or 1 with a message.
#include <cstdio>
#include <cstring>

#include "scenario/scenario.h"

// Asks the scenario code for the Solar System at J2000.0 once, then prints it as a Work File in a
// fixed order: the labelled header values, a legend with the Sun/planet mass ratios, one line per
// planet, the trailing settings and the names. Each planet line holds the mass, six elements and
// the drawn radius. Every value sits on the line after a label ending in "=", so the prose between
// labels is free text. Nothing is read back. The only failures are the ephemeris call and a write
// to standard output.
static const double J2000_JD = 2451545.0;

int main(int argc, char** argv)
{
    // Any argument at all stops the program before the ephemeris is read. --help prints the usage
    // to standard output with status 0; anything else prints it to standard error with status 2.
    if (argc > 1) {
        const bool help = std::strcmp(argv[1], "--help") == 0;
        std::fprintf(help ? stdout : stderr,
                     "Usage: make-sun-file > Sun.txt\n"
                     "Writes the Solar System's Work File (the osculating heliocentric elements of the eight\n"
                     "planets at J2000.0 from JPL's DE405, with DE405's masses) to standard output.\n");
        return help ? 0 : 2;
    }
    // Static storage keeps the Solar_System off main's stack. Solar_System_At fills it; its
    // masses, radii and names are indexed 0 for the Sun and 1 to SOLAR_PLANETS for the planets.
    static Solar_System sun;
    const int result = Solar_System_At(J2000_JD, sun);
    // On this failure nothing has been written yet, so standard output never holds a partial file.
    if (result != EPHEMERIS_OK) {
        std::fprintf(stderr, "make-sun-file: %s\n", Ephemeris_Message(result));
        return 1;
    }
    const double days = Solar_System_Time_Unit_Days;
    // Hours in one step are step × days per unit × 24. For example, a step of 0.01 with a
    // 58.1324409-day unit gives 0.01 × 58.1324409 × 24 ≈ 13.95 hours.
    const double step_hours = Solar_System_Step * days * 24;
    // Days shown in one frame are step × steps per frame × days per unit.
    const double frame_days = Solar_System_Step * Solar_System_Steps_Per_Frame * days;
    FILE* out = stdout;
    // The step and the steps per frame are each passed twice: once for the parenthesis inside the
    // label and once for the value line after the "=".
    std::fprintf(out,
                 "The Solar System: the Sun and its eight planets at the epoch J2000.0 (JD 2451545.0 TDB),\n"
                 "from JPL's planetary ephemeris DE405. Written by tools/make_sun_file.cpp.\n\n"
                 "Units, with the gravitational constant G set to 1: mass in solar masses, length in\n"
                 "astronomical units (AU), so one time unit is 1/k, 58.1324409 days (k is 0.01720209895, the\n"
                 "Gaussian gravitational constant) and a year is 6.2831853 time units.\n\n"
                 "Number of planets (orbiting bodies, the Sun not counted) =\n%d\n"
                 "Integration step in time units (%g is %.2f hours) =\n%g\n"
                 "Integration steps per displayed frame (%d steps are %.3f days; at 100 frames a\n"
                 "second Mercury goes round in 3.8 seconds and the Earth in 16) =\n%d\n"
                 "Mass of the Sun in solar masses =\n1.0\n\n",
                 SOLAR_PLANETS, Solar_System_Step, step_hours, Solar_System_Step, Solar_System_Steps_Per_Frame,
                 frame_days, Solar_System_Steps_Per_Frame);
    std::fprintf(out, "One line per planet, from Mercury out to Neptune (the Earth is the Earth-Moon\n"
                      "barycentre):\n"
                      "  m     mass in solar masses, DE405's (Sun/planet mass ratios");
    // Masses are in solar masses, so 1 / mass gives the Sun/planet ratio. The separators put a
    // space before the first ratio and break the line before the fourth, indented under the
    // legend's text.
    for (int i = 1; i <= SOLAR_PLANETS; ++i)
        std::fprintf(out, "%s%.10g", i == 1 ? " " : i == 4 ? ",\n        " : ", ", 1.0 / sun.masses[i]);
    std::fprintf(out,
                 ")\n"
                 "  a     semi-major axis, AU\n"
                 "  e     eccentricity\n"
                 "  incl  inclination to the J2000 ecliptic, degrees\n"
                 "  M     mean anomaly, degrees\n"
                 "  om    argument of perihelion, degrees\n"
                 "  Om    longitude of the ascending node, degrees\n"
                 "  radd  radius drawn, AU (the Sun is drawn with 0.2): exaggerated but in the\n"
                 "        planets' order of size\n"
                 "The elements are osculating and heliocentric: each planet's position and velocity\n"
                 "relative to the Sun in DE405 at J2000.0, turned into the J2000 ecliptic (obliquity\n"
                 "84381.448 arcseconds), as a two-body orbit about the mass of the Sun and the planet together.\n"
                 "  m                       a                e                incl             "
                 "M                om               Om               radd =\n");
    for (int i = 1; i <= SOLAR_PLANETS; ++i) {
        // %.17g gives 17 significant digits, enough to read every double back unchanged. The
        // widths line the numbers up under the column titles printed above.
        std::fprintf(out, "%-23.17g", sun.masses[i]);
        // The six numbers go out in elements[i] order, which the column titles name as a e incl M
        // om Om, so that array must hold them in that order.
        for (int c = 0; c < 6; ++c) std::fprintf(out, " %-16.12g", sun.elements[i][c]);
        std::fprintf(out, " %.3f\n", sun.radii[i]);
    }
    std::fprintf(out, "\nPeriod of the innermost planet, Mercury, in days (not used by the program) =\n87.969\n"
                      "Frames to evolve (not used by the program) =\n10000\n"
                      "Coordinates of the elements =\nheliocentric\n"
                      "Epoch of the elements, Julian date (TDB) =\n2451545.0\n"
                      "Length of one time unit in days (for the on-screen text and the plots) =\n%.7f\n"
                      "Length unit in astronomical units =\n1\n"
                      "Mass unit in solar masses =\n1\n"
                      "Names, the Sun first, one per line =\n",
                 days);
    // The loop starts at index 0, so the Sun's name comes first and the planets follow in the
    // order of their lines.
    for (int i = 0; i <= SOLAR_PLANETS; ++i) std::fprintf(out, "%s\n", sun.names[i]);
    // No printf result is checked on its own. Flushing and then testing the stream's error flag
    // catches any failed write, such as a full disk or a closed pipe, so a truncated Sun.txt ends
    // with status 1.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        std::perror("make-sun-file: standard output");
        return 1;
    }
    return 0;
}
