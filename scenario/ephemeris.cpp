// The Solar System from JPL's DE405 ephemeris, evaluated by casacore's
// measures library (MeasJPL): the Sun and the eight planets (the Earth-Moon
// barycentre as the Earth) at a Julian date TDB, in the units of the
// built-in Solar System (solar masses, au, one time unit 1/k days) and its
// frame, the J2000 ecliptic, with DE405's own masses.
//
// casacore finds its tables under the resource `measures.directory`, which
// Debian's DE405 package (/usr/share/casacore/data) does not set. When the
// user's own casacore resources do not lead to the table, the folders where
// Debian and casacore put it are tried, and the one that holds it is given
// to casacore through a resource file named by CASARCFILES, read at once
// (made in $TMPDIR, or in /tmp when that cannot take it). casacore reads no
// resources at all without HOME: a process without one lends it the user's
// home while casacore reads them. casacore reports failures as exceptions
// and log messages: both stop here, and the callers get return codes and
// one line of text.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <casacore/casa/Logging/LogSink.h>
#include <casacore/casa/Logging/NullLogSink.h>
#include <casacore/casa/Quanta/MVEpoch.h>
#include <casacore/casa/System/Aipsrc.h>
#include <casacore/measures/Measures/MeasJPL.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "scenario.h"

const double Gaussian_Constant = 0.01720209895;
// The obliquity of the J2000 ecliptic, 84381.448 arcseconds (IAU 1976, as
// JPL's Horizons takes it for its ecliptic frame).
const double Ephemeris_Obliquity = 84381.448 / 3600.0 * 3.14159265358979323846 / 180.0;
const char* const Ephemeris_Name = "JPL DE405";

static const casacore::MeasJPL::Types Planet_Types[SOLAR_PLANETS + 1] = {
    casacore::MeasJPL::SUN,     casacore::MeasJPL::MERCURY, casacore::MeasJPL::VENUS,
    casacore::MeasJPL::BARYEARTH, casacore::MeasJPL::MARS,  casacore::MeasJPL::JUPITER,
    casacore::MeasJPL::SATURN,  casacore::MeasJPL::URANUS,  casacore::MeasJPL::NEPTUNE,
};
// The names of the planets' GM in DE405's header; GMB is the Earth-Moon system.
static const char* const Planet_GM[SOLAR_PLANETS + 1] = {"GMS", "GM1", "GM2", "GMB", "GM4",
                                                         "GM5", "GM6", "GM7", "GM8"};

static const char* const Data_Candidates[] = {"/usr/share/casacore/data", "/var/lib/casacore/data"};

// The opened table: written once, by the first Ephemeris_Open (any thread;
// the others wait for it), and only read afterwards.
static std::once_flag open_once;
static int open_result = 1;  // 1: not tried yet
static std::string open_message;
static double planet_masses[SOLAR_PLANETS + 1];
// casacore's table reader keeps caches of its own, which are not known to
// be safe from several threads at once: the evaluations take turns.
static std::mutex evaluation_mutex;

struct Span {
    double first, last;
};

// The span used, from 1960-01-01 0h UTC to the end of 2060-01-01 UTC, as
// Julian dates TDB.
static bool Inside_Span(double jd_tdb)
{
    static const Span span = [] {
        Span s{0.0, 0.0};
        Utc_To_Tdb(1960, 1, 1, 0, 0, 0, &s.first);
        Utc_To_Tdb(2060, 1, 2, 0, 0, 0, &s.last);
        return s;
    }();
    return jd_tdb >= span.first && jd_tdb < span.last;
}

static bool Holds_DE405(const std::string& folder)
{
    struct stat info;
    return !folder.empty() && stat((folder + "/ephemerides/DE405/table.dat").c_str(), &info) == 0;
}

// casacore's Aipsrc throws when HOME is unset or empty, before it reads any
// resource (CASARCFILES included), though nothing here needs a home. While
// this lives, a process without one has the user's home from the password
// database as HOME (or "/"), and its environment is as it was afterwards.
struct Home_For_Casacore {
    bool lent = false;
    bool had = false;  // HOME was set, to ""
    Home_For_Casacore()
    {
        const char* home = std::getenv("HOME");
        if (home != nullptr && home[0] != '\0') return;
        had = home != nullptr;
        std::string folder = "/";
        struct passwd entry;
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr && found->pw_dir[0] != '\0')
            folder = found->pw_dir;
        lent = setenv("HOME", folder.c_str(), 1) == 0;
    }
    ~Home_For_Casacore()
    {
        if (!lent) return;
        if (had) setenv("HOME", "", 1);
        else unsetenv("HOME");
    }
    Home_For_Casacore(const Home_For_Casacore&) = delete;
    Home_For_Casacore& operator=(const Home_For_Casacore&) = delete;
};

// Points casacore at `folder` through a resource file of our own, read
// before this returns (the file is removed again, CASARCFILES restored,
// whatever casacore does). The file is made in $TMPDIR, or in /tmp when
// $TMPDIR is unset or cannot take it. False, with the reason in `why`, when
// no file could be made or casacore did not take it.
static bool Give_Casacore_Folder(const std::string& folder, std::string& why)
{
    std::vector<std::string> places;
    const char* tmp = std::getenv("TMPDIR");
    if (tmp != nullptr && tmp[0] != '\0') places.push_back(tmp);
    if (places.empty() || places[0] != "/tmp") places.push_back("/tmp");
    std::string path, tried;
    int fd = -1, failure = 0;
    for (const std::string& place : places) {
        path = place + "/orrery-casarc-XXXXXX";
        fd = mkstemp(&path[0]);
        if (fd >= 0) break;
        failure = errno;
        tried += (tried.empty() ? "" : " or ") + place;
    }
    if (fd < 0) {
        why = "no resource file for casacore could be made in " + tried + " (" + std::strerror(failure) + ")";
        return false;
    }
    const std::string line = "measures.directory: " + folder + "\n";
    const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    failure = errno;
    close(fd);
    const char* old = std::getenv("CASARCFILES");
    const std::string old_value = old != nullptr ? old : "";
    auto put_back = [&] {
        unlink(path.c_str());
        if (old != nullptr) setenv("CASARCFILES", old_value.c_str(), 1);
        else unsetenv("CASARCFILES");
    };
    bool found = false;
    if (written) {
        setenv("CASARCFILES", path.c_str(), 1);
        try {
            casacore::Aipsrc::reRead();
            casacore::String value;
            found = casacore::Aipsrc::find(value, casacore::String("measures.directory")) &&
                    std::string(value.c_str()) == folder;
        } catch (...) {
            put_back();
            throw;
        }
    }
    put_back();
    if (!written) why = "the resource file " + path + " could not be written (" + std::strerror(failure) + ")";
    else if (!found) why = "casacore did not take measures.directory from the resource file " + path;
    return found;
}

static int Open_Table(std::string& folder)
{
    // $ORRERY_CASACORE_DATA, when set, is the one folder tried.
    const char* chosen = std::getenv("ORRERY_CASACORE_DATA");
    const bool forced = chosen != nullptr && chosen[0] != '\0';
    casacore::String configured;
    const bool has_setting = !forced && casacore::Aipsrc::find(configured, casacore::String("measures.directory"));
    if (has_setting && Holds_DE405(configured.c_str())) {
        folder = configured.c_str();
    } else {
        std::vector<std::string> candidates;
        if (forced) candidates.push_back(chosen);
        else candidates.assign(std::begin(Data_Candidates), std::end(Data_Candidates));
        std::string searched;
        for (const std::string& c : candidates) {
            searched += (searched.empty() ? "" : ", ") + c;
            if (Holds_DE405(c)) {
                folder = c;
                break;
            }
        }
        if (has_setting) searched += ", " + std::string(configured.c_str()) + " (measures.directory)";
        if (folder.empty()) {
            open_message = "JPL's DE405 ephemeris is not installed (no ephemerides/DE405 in " + searched +
                           "): install casacore-data-jpl-de405";
            return EPHEMERIS_NO_DATA;
        }
        std::string why;
        if (!Give_Casacore_Folder(folder, why)) {
            open_message = "casacore could not be pointed at the DE405 table in " + folder + ": " + why;
            return EPHEMERIS_NO_DATA;
        }
    }
    for (int i = 0; i <= SOLAR_PLANETS; ++i) {
        casacore::Double gm = 0;
        if (!casacore::MeasJPL::getConst(gm, casacore::MeasJPL::DE405, casacore::String(Planet_GM[i])) || !(gm > 0)) {
            open_message = std::string("JPL's DE405 table has no ") + Planet_GM[i] + ": reinstall casacore-data-jpl-de405";
            return EPHEMERIS_NO_DATA;
        }
        planet_masses[i] = gm;
    }
    // Solar masses: GM_planet / GM_sun, the Sun exactly 1.
    const double gm_sun = planet_masses[0];
    for (int i = 1; i <= SOLAR_PLANETS; ++i) planet_masses[i] = planet_masses[i] / gm_sun;
    planet_masses[0] = 1.0;
    return EPHEMERIS_OK;
}

static int Open_Once()
{
    open_message.clear();
    // The folder that holds the table, once it is known.
    std::string folder;
    try {
        // casacore's own log lines would only repeat what the codes say (its
        // sink is the process's: a program that uses casacore itself and
        // loads the Python module loses them too).
        casacore::LogSinkInterface* quiet = new casacore::NullLogSink();
        casacore::LogSink::globalSink(quiet);
        const Home_For_Casacore home;
        return Open_Table(folder);
    } catch (const std::exception& e) {
        // Only a table that was not found is one to install.
        if (folder.empty())
            open_message = std::string("JPL's DE405 table cannot be read (") + e.what() +
                           "): install casacore-data-jpl-de405";
        else
            open_message = "casacore could not read JPL's DE405 table in " + folder + " (" + e.what() + ")";
        return EPHEMERIS_NO_DATA;
    }
}

int Ephemeris_Open()
{
    std::call_once(open_once, [] { open_result = Open_Once(); });
    return open_result;
}

const char* Ephemeris_Message(int code)
{
    switch (code) {
    case EPHEMERIS_OK: return "";
    case EPHEMERIS_NO_DATA: return open_message.c_str();
    case EPHEMERIS_OUTSIDE_SPAN:
        return "the date lies outside the years JPL's DE405 ephemeris is used for here, "
               "1960-01-01 to 2060-01-01, both days included";
    default: return "JPL's DE405 table could not be evaluated at the date";
    }
}

int Ephemeris_Masses(double masses[SOLAR_PLANETS + 1])
{
    const int result = Ephemeris_Open();
    if (result != EPHEMERIS_OK) return result;
    for (int i = 0; i <= SOLAR_PLANETS; ++i) masses[i] = planet_masses[i];
    return EPHEMERIS_OK;
}

int Ephemeris_Barycentric_States(double jd_tdb, double states[SOLAR_PLANETS + 1][6])
{
    if (!Inside_Span(jd_tdb)) return EPHEMERIS_OUTSIDE_SPAN;
    const int result = Ephemeris_Open();
    if (result != EPHEMERIS_OK) return result;
    // The date as MJD in two parts, so that the fraction keeps its digits.
    const double mjd = jd_tdb - 2400000.5;
    const double day = std::floor(mjd);
    const double c = std::cos(Ephemeris_Obliquity), s = std::sin(Ephemeris_Obliquity);
    std::lock_guard<std::mutex> turn(evaluation_mutex);
    try {
        const casacore::MVEpoch date(day, mjd - day);
        for (int i = 0; i <= SOLAR_PLANETS; ++i) {
            casacore::Vector<casacore::Double> v(6);
            if (!casacore::MeasJPL::get(v, casacore::MeasJPL::DE405, Planet_Types[i], date) || v.nelements() != 6)
                return EPHEMERIS_FAILED;
            // Equator to ecliptic of J2000 (a turn about x by the obliquity);
            // velocities from au per day to au per time unit (1/k days).
            states[i][0] = v[0];
            states[i][1] = c * v[1] + s * v[2];
            states[i][2] = -s * v[1] + c * v[2];
            states[i][3] = v[3] / Gaussian_Constant;
            states[i][4] = (c * v[4] + s * v[5]) / Gaussian_Constant;
            states[i][5] = (-s * v[4] + c * v[5]) / Gaussian_Constant;
        }
    } catch (const std::exception&) {
        return EPHEMERIS_FAILED;
    }
    return EPHEMERIS_OK;
}

int Ephemeris_Heliocentric_States(double jd_tdb, double states[SOLAR_PLANETS + 1][6])
{
    double bary[SOLAR_PLANETS + 1][6];
    const int result = Ephemeris_Barycentric_States(jd_tdb, bary);
    if (result != EPHEMERIS_OK) return result;
    for (int c = 0; c < 6; ++c) states[0][c] = 0.0;
    for (int i = 1; i <= SOLAR_PLANETS; ++i)
        for (int c = 0; c < 6; ++c) states[i][c] = bary[i][c] - bary[0][c];
    return EPHEMERIS_OK;
}

// ---- The built-in Solar System at a date ------------------------------------------
// These are the numbers Sun.txt is written with (tools/make_sun_file.cpp).
const double Solar_System_Step = 0.001;
const int Solar_System_Steps_Per_Frame = 4;
const double Solar_System_Time_Unit_Days = 58.1324409;
const double Solar_System_Radii[SOLAR_PLANETS + 1] = {0.2,   0.015, 0.030, 0.032, 0.020,
                                                      0.120, 0.100, 0.060, 0.058};
const char* const Solar_System_Names[SOLAR_PLANETS + 1] = {"Sun",     "Mercury", "Venus",  "Earth", "Mars",
                                                           "Jupiter", "Saturn",  "Uranus", "Neptune"};

int Solar_System_At(double jd_tdb, Solar_System& out)
{
    double states[SOLAR_PLANETS + 1][6];
    int result = Ephemeris_Heliocentric_States(jd_tdb, states);
    if (result == EPHEMERIS_OK) result = Ephemeris_Masses(out.masses);
    if (result != EPHEMERIS_OK) return result;
    for (int c = 0; c < 6; ++c) out.elements[0][c] = 0.0;
    for (int i = 1; i <= SOLAR_PLANETS; ++i) {
        Orbit_Elements e;
        if (State_To_Elements(states[i], states[i] + 3, out.masses[0] + out.masses[i], e) != 0)
            return EPHEMERIS_FAILED;
        const double row[6] = {e.Sema, e.Ecce, e.Incl, e.Mean, e.omeg, e.Omeg};
        for (int c = 0; c < 6; ++c) out.elements[i][c] = row[c];
    }
    for (int i = 0; i <= SOLAR_PLANETS; ++i) {
        out.radii[i] = Solar_System_Radii[i];
        out.names[i] = Solar_System_Names[i];
    }
    out.epoch_jd = jd_tdb;
    System_Description& d = out.description;
    d.bodies = SOLAR_PLANETS;
    d.step_size = Solar_System_Step;
    d.steps_per_frame = Solar_System_Steps_Per_Frame;
    d.masses = out.masses;
    d.elements = out.elements;
    d.radii = out.radii;
    d.names = out.names;
    d.time_unit_days = Solar_System_Time_Unit_Days;
    d.name = "Sun";
    d.frame = FRAME_HELIOCENTRIC;
    d.epoch_given = true;
    d.epoch_jd = jd_tdb;
    d.length_unit_au = 1.0;  // solar masses and au, as Sun.txt says
    d.mass_unit_solar = 1.0;
    return EPHEMERIS_OK;
}

int Load_Solar_System(System& system, double jd_tdb, FILE* report)
{
    std::unique_ptr<Solar_System> held(new (std::nothrow) Solar_System);  // 3 KB: kept off the stack
    if (held == nullptr) return READ_CONFIG_NO_MEMORY;
    Solar_System& sun = *held;
    char date[DATE_TEXT_SIZE];
    if (Format_Date(jd_tdb, DATE_MINUTES, date, sizeof date) != DATE_OK)
        std::snprintf(date, sizeof date, "JD %.6f TDB", jd_tdb);
    int result = Solar_System_At(jd_tdb, sun);
    if (result != EPHEMERIS_OK) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: no Solar System for %s: %s\n", program_invocation_short_name, date,
                     Ephemeris_Message(result));
        return result;
    }
    result = Load_System(system, sun.description);
    if (result != READ_CONFIG_OK) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s: the Solar System for %s could not be set up (error %d)\n",
                     program_invocation_short_name, date, result);
        return result;
    }
    std::fprintf(report, "The Solar System on %s (JD %.6f TDB) from JPL's DE405 ephemeris (casacore)\n", date, jd_tdb);
    return 0;
}
