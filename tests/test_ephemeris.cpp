// Dates and the Solar System against references that are not our code:
// calendar dates against the published TAI - UTC steps (IERS Bulletin C),
// the integration against JPL's DE405 itself, and the states of
// orrery-batch --solar-system against ERFA's planetary theory (eraPlan94).
#include <erfa.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "core/core.h"
#include "process.h"
#include "scenario/scenario.h"

namespace {

const double Arcseconds_Per_Radian = 180.0 * 3600.0 / 3.14159265358979323846;

// The angle between two directions, in arcseconds.
double Angle_Arcseconds(const double* a, const double* b)
{
    const double c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    const double cross = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::atan2(cross, dot) * Arcseconds_Per_Radian;
}

// ---- Dates ------------------------------------------------------------------------
// Each UTC instant with its Julian date TDB, worked out from the published
// TAI - UTC of its day: TT = UTC + (TAI - UTC) + 32.184 s; TDB - TT is below
// 1.7 ms, inside the tolerance, and a second is 1.157e-5 days.
struct Date_Case {
    int y, mo, d, h, mi, s;
    double mjd_utc_day;    // the MJD of the UTC day
    double tai_minus_utc;  // seconds
    const char* iso;       // as Format_Date writes it
};
const Date_Case Date_Cases[] = {
    {1972, 1, 1, 0, 0, 0, 41317, 10, "1972-01-01T00:00:00Z"},
    {1998, 12, 31, 23, 59, 59, 51178, 31, "1998-12-31T23:59:59Z"},
    {1998, 12, 31, 23, 59, 60, 51178, 31, "1998-12-31T23:59:60Z"},  // a leap second
    {1999, 1, 1, 0, 0, 0, 51179, 32, "1999-01-01T00:00:00Z"},
    {2015, 6, 30, 23, 59, 60, 57203, 35, "2015-06-30T23:59:60Z"},  // a leap second
    {2015, 7, 1, 0, 0, 0, 57204, 36, "2015-07-01T00:00:00Z"},
    {2016, 12, 31, 23, 59, 59, 57753, 36, "2016-12-31T23:59:59Z"},
    {2016, 12, 31, 23, 59, 60, 57753, 36, "2016-12-31T23:59:60Z"},  // the last leap second
    {2017, 1, 1, 0, 0, 0, 57754, 37, "2017-01-01T00:00:00Z"},
    {2026, 12, 17, 21, 4, 0, 61391, 37, "2026-12-17T21:04:00Z"},
};

double Expected_Jd_Tdb(const Date_Case& c)
{
    const double seconds = c.h * 3600.0 + c.mi * 60.0 + c.s + c.tai_minus_utc + 32.184;
    return 2400000.5 + c.mjd_utc_day + seconds / 86400.0;
}

TEST(Dates, CalendarToJulianDateAcrossLeapSeconds)
{
    for (const Date_Case& c : Date_Cases) {
        double jd = 0;
        ASSERT_EQ(Utc_To_Tdb(c.y, c.mo, c.d, c.h, c.mi, c.s, &jd), DATE_OK) << c.iso;
        EXPECT_NEAR(jd, Expected_Jd_Tdb(c), 2.5e-8) << c.iso;
        // The text forms read the same (a leap second only as a time of day).
        char text[32];
        if (c.h == 0 && c.mi == 0 && c.s == 0) std::snprintf(text, sizeof text, "%04d-%02d-%02d", c.y, c.mo, c.d);
        else std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", c.y, c.mo, c.d, c.h, c.mi, c.s);
        double parsed = 0;
        ASSERT_EQ(Parse_Date(text, &parsed), DATE_OK) << text;
        EXPECT_EQ(parsed, jd) << text;
    }
    // The leap second is a second long: 23:59:60 lies between :59 and the next day.
    double before = 0, leap = 0, after = 0;
    Utc_To_Tdb(2016, 12, 31, 23, 59, 59, &before);
    Utc_To_Tdb(2016, 12, 31, 23, 59, 60, &leap);
    Utc_To_Tdb(2017, 1, 1, 0, 0, 0, &after);
    EXPECT_NEAR((leap - before) * 86400.0, 1.0, 1e-4);
    EXPECT_NEAR((after - leap) * 86400.0, 1.0, 1e-4);
}

TEST(Dates, JulianDateToCalendarAcrossLeapSeconds)
{
    for (const Date_Case& c : Date_Cases) {
        char text[DATE_TEXT_SIZE];
        ASSERT_EQ(Format_Date(Expected_Jd_Tdb(c), DATE_ISO, text, sizeof text), DATE_OK) << c.iso;
        EXPECT_STREQ(text, c.iso);
    }
    char text[DATE_TEXT_SIZE];
    // J2000.0 is 2000-01-01 12:00 TT, 11:58:55.816 UTC.
    ASSERT_EQ(Format_Date(2451545.0, DATE_ISO, text, sizeof text), DATE_OK);
    EXPECT_STREQ(text, "2000-01-01T11:58:56Z");
    ASSERT_EQ(Format_Date(2451545.0, DATE_MINUTES, text, sizeof text), DATE_OK);
    EXPECT_STREQ(text, "2000-01-01 11:58 UTC");
    // 2026-12-17 21:04:59.6 UTC is still 21:04 to the minute.
    double jd = 0;
    Utc_To_Tdb(2026, 12, 17, 21, 4, 59.6, &jd);
    ASSERT_EQ(Format_Date(jd, DATE_MINUTES, text, sizeof text), DATE_OK);
    EXPECT_STREQ(text, "2026-12-17 21:04 UTC");
}

// UTC's first instant, 1960-01-01 00:00, has its date at every precision
// (its Julian date comes back from ERFA a hair before it); an instant that
// rounds to it at the precision asked is it, anything earlier has no date.
TEST(Dates, TheFirstInstantOfUtcHasItsDate)
{
    double first = 0, parsed = 0;
    ASSERT_EQ(Utc_To_Tdb(1960, 1, 1, 0, 0, 0, &first), DATE_OK);
    ASSERT_EQ(Parse_Date("1960-01-01", &parsed), DATE_OK);
    EXPECT_EQ(parsed, first);
    char text[DATE_TEXT_SIZE];
    ASSERT_EQ(Format_Date(first, DATE_MINUTES, text, sizeof text), DATE_OK);
    EXPECT_STREQ(text, "1960-01-01 00:00 UTC");
    ASSERT_EQ(Format_Date(first, DATE_ISO, text, sizeof text), DATE_OK);
    EXPECT_STREQ(text, "1960-01-01T00:00:00Z");
    const double second = 1.0 / 86400.0;
    struct Case { double jd; int decimals; int code; int ms; } cases[] = {
        {first, 0, DATE_OK, 0},
        {first, 3, DATE_OK, 0},
        {first, 9, DATE_OK, 0},
        {first - 0.4e-3 * second, 3, DATE_OK, 0},  // 00:00:00.000 to the millisecond
        {first + 1e-3 * second, 3, DATE_OK, 1},
        {first - 2e-3 * second, 3, DATE_BEFORE_UTC, -1},
        {first - 0.6 * second, 0, DATE_BEFORE_UTC, -1},
        {first - 86400 * second, 3, DATE_BEFORE_UTC, -1},
    };
    for (const Case& c : cases) {
        int ymd[3] = {}, hmsf[4] = {};
        const double off = (c.jd - first) / second;
        ASSERT_EQ(Tdb_To_Utc(c.jd, c.decimals, ymd, hmsf), c.code) << off << " s, " << c.decimals << " decimals";
        if (c.code != DATE_OK) continue;
        EXPECT_EQ(ymd[0] * 10000 + ymd[1] * 100 + ymd[2], 19600101) << off << " s";
        EXPECT_EQ(hmsf[0] * 10000 + hmsf[1] * 100 + hmsf[2], 0) << off << " s";
        EXPECT_EQ(hmsf[3], c.ms) << off << " s";
    }
}

TEST(Dates, WhatIsNoDate)
{
    const char* bad[] = {"",
                         "2026",
                         "2026-12",
                         "2026-12-17T",
                         "2026-12-17T21",
                         "2026-13-01",
                         "2026-02-30",
                         "2026-12-17T24:00",
                         "2026-12-17T21:60",
                         "2026-12-17 21:04",
                         "26-12-17",
                         "2026-12-17x",
                         "2026-12-17T21:04:61",
                         "2026-12-17T21:04:60",
                         "tomorrow",
                         "Now",
                         "+2026-12-17",
                         "2026-1-17"};
    for (const char* text : bad) {
        double jd = 12345;
        EXPECT_EQ(Parse_Date(text, &jd), DATE_NOT_A_DATE) << "'" << text << "'";
        EXPECT_EQ(jd, 12345) << text;
    }
    double jd = 0;
    EXPECT_EQ(Parse_Date("now", &jd), DATE_OK);
    EXPECT_GT(jd, 2461391.5);  // not before this code was written
    EXPECT_EQ(Parse_Date("1959-12-31", &jd), DATE_BEFORE_UTC);
    char text[DATE_TEXT_SIZE] = "x";
    EXPECT_EQ(Format_Date(jd, DATE_ISO, text, sizeof text), DATE_BEFORE_UTC);
    EXPECT_STREQ(text, "");
}

// ---- The Solar System against DE405 -----------------------------------------------
const double J2000 = 2451545.0;
// Measured with the model's own limits (point masses, no relativity, no
// Moon or asteroids): the largest angle after 27 years, with some room.
const double Limit_27_Years[SOLAR_PLANETS + 1] = {0, 5.0, 6.5, 3.0, 1.5, 1.5, 1.5, 1.5, 1.5};

// Each planet's direction from the Sun in `state` (the Sun placed with the
// system's masses) against DE405 at the state's time, in arcseconds (index
// 1..8).
void Angles_From_Sun(const System& system, const double* state, double jd0, double angles[SOLAR_PLANETS + 1])
{
    const double* const Mass = system.Mass;
    double reference[SOLAR_PLANETS + 1][6];
    const double jd = jd0 + state[0] / Gaussian_Constant;
    ASSERT_EQ(Ephemeris_Heliocentric_States(jd, reference), EPHEMERIS_OK);
    double sun[3] = {0, 0, 0};
    for (int j = 1; j <= SOLAR_PLANETS; ++j)
        for (int c = 0; c < 3; ++c) sun[c] -= Mass[j] * state[3 * j + c - 2] / Mass[0];
    for (int j = 1; j <= SOLAR_PLANETS; ++j) {
        const double h[3] = {state[3 * j - 2] - sun[0], state[3 * j - 1] - sun[1], state[3 * j] - sun[2]};
        angles[j] = Angle_Arcseconds(h, reference[j]);
    }
}

TEST(SolarSystem, DE405StateRun27YearsStaysWithDE405)
{
    double masses[SOLAR_PLANETS + 1], helio[SOLAR_PLANETS + 1][6];
    ASSERT_EQ(Ephemeris_Masses(masses), EPHEMERIS_OK) << Ephemeris_Message(Ephemeris_Open());
    ASSERT_EQ(Ephemeris_Heliocentric_States(J2000, helio), EPHEMERIS_OK);
    const System_Ptr held(Create_System());
    System& system = *held;
    ASSERT_EQ(Setup_Bodies(system, SOLAR_PLANETS, masses), 1);
    // The barycentre of the nine bodies at rest at the origin, each planet at
    // its DE405 place and velocity relative to the Sun.
    const int coordinate_count = system.coordinate_count;
    std::vector<double> state(system.state_length), out(system.state_length);
    double total = 0, mx[6] = {0, 0, 0, 0, 0, 0};
    for (int j = 0; j <= SOLAR_PLANETS; ++j) total += masses[j];
    for (int j = 1; j <= SOLAR_PLANETS; ++j)
        for (int c = 0; c < 6; ++c) mx[c] += masses[j] * helio[j][c];
    state[0] = 0;
    for (int j = 1; j <= SOLAR_PLANETS; ++j)
        for (int c = 0; c < 3; ++c) {
            state[3 * j + c - 2] = helio[j][c] - mx[c] / total;
            state[coordinate_count + 3 * j + c - 2] = helio[j][c + 3] - mx[c + 3] / total;
        }
    // 27 Julian years in Sun.txt's steps of 0.001 time units.
    const int steps = static_cast<int>(std::lround(27 * 365.25 * Gaussian_Constant / 0.001));
    Integrator_Advance(system, state.data(), steps, 0.001, out.data());
    double angles[SOLAR_PLANETS + 1];
    Angles_From_Sun(system, out.data(), J2000, angles);
    for (int j = 1; j <= SOLAR_PLANETS; ++j) {
        std::printf("%-8s %.2f\"\n", Solar_System_Names[j], angles[j]);
        EXPECT_LT(angles[j], Limit_27_Years[j]) << Solar_System_Names[j];
    }
}

TEST(SolarSystem, SunTxtRun27YearsStaysWithDE405)
{
    const System_Ptr held(Create_System());
    System& system = *held;
    ASSERT_EQ(Read_Config(system, SOURCE_DIR "/Sun.txt", system.Element_Table).code, READ_CONFIG_OK);
    ASSERT_EQ(Build_States(system), 1);
    ASSERT_TRUE(system.epoch_given);
    EXPECT_EQ(system.epoch_jd, J2000);
    EXPECT_EQ(system.element_frame, FRAME_HELIOCENTRIC);
    // The masses are DE405's.
    const double ratios[SOLAR_PLANETS + 1] = {1,         6023600.0, 408523.71, 328900.5614, 3098708.0,
                                              1047.3486, 3497.898,  22902.98,  19412.24};
    for (int j = 1; j <= SOLAR_PLANETS; ++j)
        EXPECT_NEAR(1.0 / system.Mass[j], ratios[j], 1e-9 * ratios[j]) << j;
    double angles[SOLAR_PLANETS + 1];
    Angles_From_Sun(system, system.Initial_State, J2000, angles);
    for (int j = 1; j <= SOLAR_PLANETS; ++j) EXPECT_LT(angles[j], 1e-3) << "at J2000: " << Solar_System_Names[j];
    const int steps = static_cast<int>(std::lround(27 * 365.25 * Gaussian_Constant / system.step_size));
    std::vector<double> out(system.state_length);
    Integrator_Advance(system, system.Initial_State, steps, system.step_size, out.data());
    Angles_From_Sun(system, out.data(), J2000, angles);
    for (int j = 1; j <= SOLAR_PLANETS; ++j) {
        std::printf("%-8s %.2f\"\n", Solar_System_Names[j], angles[j]);
        EXPECT_LT(angles[j], 30.0) << Solar_System_Names[j];
    }
}

// The ecliptic is the Earth-Moon barycentre's orbital plane: its
// inclination is below a few thousandths of a degree only in the ecliptic
// frame (it would be 23.4 degrees in the equator's).
TEST(SolarSystem, TheFrameIsTheEcliptic)
{
    Solar_System sun;
    ASSERT_EQ(Solar_System_At(J2000, sun), EPHEMERIS_OK);
    EXPECT_LT(sun.elements[3][2], 0.001);
    EXPECT_NEAR(sun.elements[3][0], 1.0, 1e-4);
    EXPECT_EQ(sun.description.frame, FRAME_HELIOCENTRIC);
    EXPECT_TRUE(sun.description.epoch_given);
    EXPECT_EQ(sun.description.epoch_jd, J2000);
}

// ---- orrery-batch --solar-system against ERFA's planetary theory ------------------
// eraPlan94's accuracy between 1800 and 2050, per planet (Simon et al. 1994:
// arcseconds for the inner planets, up to about a minute for the giants);
// the distance and the velocity (whose unit and frame are checked so) are
// looser there.
const double Plan94_Arcseconds[SOLAR_PLANETS + 1] = {0, 5, 5, 6, 17, 72, 82, 87, 12};

struct Row {
    double t;
    std::vector<double> x;  // 1 + 6N: the state as printed
};

std::vector<Row> Batch_Rows(const std::string& arguments, Process_Result& r)
{
    r = Run_Process("'" ORRERY_BATCH_PATH "' " + arguments);
    std::vector<Row> rows;
    std::stringstream lines(r.out);
    std::string line;
    std::getline(lines, line);
    while (std::getline(lines, line)) {
        std::stringstream f(line);
        Row row;
        double frame;
        f >> frame;
        for (double v; f >> v;) row.x.push_back(v);
        row.t = row.x.empty() ? 0 : row.x[0];
        rows.push_back(row);
    }
    return rows;
}

TEST(SolarSystem, BatchDatesAgainstPlan94AndTenYearsOnAgainstDE405)
{
    double masses[SOLAR_PLANETS + 1];
    ASSERT_EQ(Ephemeris_Masses(masses), EPHEMERIS_OK);
    const System_Ptr held(Create_System(0));
    System& system = *held;
    ASSERT_EQ(Setup_Bodies(system, SOLAR_PLANETS, masses), 1);  // Mass[] for Angles_From_Sun
    struct Case {
        const char* date;
        int y, m, d;
    };
    const Case cases[] = {{"1975-06-15", 1975, 6, 15}, {"2010-03-01T06:30", 2010, 3, 1}, {"2036-01-01", 2036, 1, 1}};
    double r[3][3];
    eraIr(r);
    eraRx(eraObl80(2451545.0, 0.0), r);  // J2000 equator to ecliptic, by ERFA
    for (const Case& c : cases) {
        Process_Result p;
        // 15708 frames of 0.004 time units: ten years.
        const std::vector<Row> rows = Batch_Rows(std::string("--solar-system ") + c.date + " 15708", p);
        ASSERT_EQ(p.status, 0) << p.err;
        EXPECT_NE(p.err.find("JPL's DE405"), std::string::npos) << p.err;
        ASSERT_EQ(rows.size(), 2u);
        ASSERT_EQ(rows[0].x.size(), 1u + 6 * SOLAR_PLANETS);
        double jd = 0;
        ASSERT_EQ(Parse_Date(c.date, &jd), DATE_OK);
        double sun[6] = {0, 0, 0, 0, 0, 0};
        const double* s = rows[0].x.data();
        for (int j = 1; j <= SOLAR_PLANETS; ++j)
            for (int k = 0; k < 3; ++k) {
                sun[k] -= masses[j] * s[3 * j + k - 2] / masses[0];
                sun[k + 3] -= masses[j] * s[3 * SOLAR_PLANETS + 3 * j + k - 2] / masses[0];
            }
        for (int j = 1; j <= SOLAR_PLANETS; ++j) {
            double pv[2][3], ecl[2][3];
            ASSERT_EQ(eraPlan94(jd, 0.0, j, pv), 0);
            eraRxpv(r, pv, ecl);
            double h[3], v[3];
            for (int k = 0; k < 3; ++k) {
                h[k] = s[3 * j + k - 2] - sun[k];
                v[k] = (s[3 * SOLAR_PLANETS + 3 * j + k - 2] - sun[k + 3]) * Gaussian_Constant;  // au/day
            }
            const double angle = Angle_Arcseconds(h, ecl[0]);
            std::printf("%s %-8s against eraPlan94 %.2f\"\n", c.date, Solar_System_Names[j], angle);
            EXPECT_LT(angle, Plan94_Arcseconds[j]) << c.date << " " << Solar_System_Names[j];
            // The distance and the velocity too (the velocity's unit and frame).
            const double rh = std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]);
            const double rp = std::sqrt(ecl[0][0] * ecl[0][0] + ecl[0][1] * ecl[0][1] + ecl[0][2] * ecl[0][2]);
            EXPECT_NEAR(rh / rp, 1.0, 1e-3) << c.date << " " << j;
            const double dv[3] = {v[0] - ecl[1][0], v[1] - ecl[1][1], v[2] - ecl[1][2]};
            const double speed = std::sqrt(ecl[1][0] * ecl[1][0] + ecl[1][1] * ecl[1][1] + ecl[1][2] * ecl[1][2]);
            EXPECT_LT(std::sqrt(dv[0] * dv[0] + dv[1] * dv[1] + dv[2] * dv[2]) / speed, 1e-2) << c.date << " " << j;
        }
        double at_date[SOLAR_PLANETS + 1], later[SOLAR_PLANETS + 1];
        Angles_From_Sun(system, rows[0].x.data(), jd, at_date);
        Angles_From_Sun(system, rows[1].x.data(), jd, later);
        std::printf("\n%s ten years on against DE405:", c.date);
        for (int j = 1; j <= SOLAR_PLANETS; ++j) {
            std::printf(" %s %.2f\"", Solar_System_Names[j], later[j]);
            EXPECT_LT(at_date[j], 1e-3) << c.date << " " << Solar_System_Names[j];
            EXPECT_LT(later[j], 60.0) << c.date << " " << Solar_System_Names[j];
        }
        std::printf("\n");
    }
}

// ---- What is refused -----------------------------------------------------------------
TEST(SolarSystem, BadDatesSpanAndMissingData)
{
    struct Case {
        const char* arguments;
        int status;
        const char* says;
    };
    const Case cases[] = {
        {"--solar-system 2026-02-30 1", 2, "not a date"},
        {"--solar-system yesterday 1", 2, "not a date"},
        {"--solar-system 1", 2, "not a date"},
        {"--solar-system", 2, "needs a DATE"},
        {"--solar-system 2026-12-17 Sun 1", 2, "takes the place of the Work File"},
        {"--solar-system 1959-12-31 1", 1, "outside the years JPL's DE405 ephemeris is used for here"},
        {"--solar-system 2060-01-02T00:00 1", 1, "outside the years JPL's DE405 ephemeris is used for here"},
        {"--dates user_program 1", 2, "--dates needs a Work File that gives its epoch"},
    };
    for (const Case& c : cases) {
        Process_Result p;
        const std::vector<Row> rows = Batch_Rows(c.arguments, p);
        EXPECT_EQ(p.status, c.status) << c.arguments << "\n" << p.err;
        EXPECT_NE(p.err.find(c.says), std::string::npos) << c.arguments << "\n" << p.err;
        EXPECT_TRUE(rows.empty()) << c.arguments;
    }
    for (const char* date : {"1960-01-01", "2060-01-01T23:59"}) {
        Process_Result p;
        Batch_Rows(std::string("--solar-system ") + date + " 0", p);
        EXPECT_EQ(p.status, 0) << date << p.err;
    }
    // Without the table: what to install, and nothing printed.
    Process_Result p =
        Run_Process("ORRERY_CASACORE_DATA=/nonexistent '" ORRERY_BATCH_PATH "' --solar-system 2026-12-17 1");
    EXPECT_EQ(p.status, 1);
    EXPECT_NE(p.err.find("install casacore-data-jpl-de405"), std::string::npos) << p.err;
    EXPECT_EQ(p.out, "");
    // A Work File runs as ever without it.
    p = Run_Process("ORRERY_CASACORE_DATA=/nonexistent '" ORRERY_BATCH_PATH "' --dates Sun 1");
    EXPECT_EQ(p.status, 0) << p.err;
    EXPECT_NE(p.out.find("2000-01-01T11:58:56Z"), std::string::npos) << p.out;
}

// casacore wants HOME, and pointing it at the table a folder for a file of
// its resources: the table is found without either, and the run is DE405's
// as ever, the same rows to the bit. No resource file is left behind.
TEST(SolarSystem, FoundWithoutHomeOrATemporaryFolder)
{
    char name[] = "/tmp/orrery_tmpdir_XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    const std::string tmpdir = name;
    const std::string run = "'" ORRERY_BATCH_PATH "' --solar-system 2026-12-17 2";
    const Process_Result plain = Run_Process("env TMPDIR='" + tmpdir + "' " + run);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(Run_Process("ls -A '" + tmpdir + "'").out, "") << "the resource file is removed";
    for (const char* environment : {"-u HOME", "HOME=", "TMPDIR=/nonexistent", "-u HOME TMPDIR=/nonexistent"}) {
        const Process_Result p = Run_Process(std::string("env ") + environment + " " + run);
        EXPECT_EQ(p.status, 0) << environment << ": " << p.err;
        EXPECT_NE(p.err.find("from JPL's DE405 ephemeris"), std::string::npos) << environment << ": " << p.err;
        EXPECT_EQ(p.out, plain.out) << environment;
    }
    rmdir(tmpdir.c_str());
}

TEST(SolarSystem, DatesColumn)
{
    Process_Result p;
    // 0.004 time units a frame: 5 h 34 min 51 s.
    const std::string csv = "--csv --dates --every 1 --solar-system 2026-12-17T21:04 2";
    p = Run_Process("'" ORRERY_BATCH_PATH "' " + csv);
    ASSERT_EQ(p.status, 0) << p.err;
    std::stringstream lines(p.out);
    std::string header, row0, row1, row2;
    std::getline(lines, header);
    std::getline(lines, row0);
    std::getline(lines, row1);
    std::getline(lines, row2);
    EXPECT_EQ(header.rfind("frame,t,date,x1,", 0), 0u) << header;
    EXPECT_EQ(row0.rfind("0,0,2026-12-17T21:04:00Z,", 0), 0u) << row0;
    EXPECT_EQ(row1.rfind("1,0.0040000000000000001,2026-12-18T02:38:51Z,", 0), 0u) << row1;
    EXPECT_EQ(row2.rfind("2,0.0080000000000000002,2026-12-18T08:13:41Z,", 0), 0u) << row2;
}

}  // namespace

namespace {

// --write-work-file keeps the system: loading the file gives the state the
// run ended with (to rounding), the date moved on with it.
TEST(SolarSystem, WrittenWorkFileLoadsToTheSameStateAndDate)
{
    const std::string path = "/tmp/orrery_solar_" + std::to_string(getpid()) + ".txt";
    Process_Result p;
    const std::vector<Row> run = Batch_Rows("--solar-system 2026-12-17 --write-work-file " + path + " 10", p);
    ASSERT_EQ(p.status, 0) << p.err;
    const std::vector<Row> loaded = Batch_Rows(path + " 0", p);
    ASSERT_EQ(p.status, 0) << p.err;
    ASSERT_EQ(run.size(), 2u);
    ASSERT_EQ(loaded.size(), 1u);
    ASSERT_EQ(loaded[0].x.size(), run[1].x.size());
    for (size_t i = 1; i < run[1].x.size(); ++i)
        EXPECT_NEAR(loaded[0].x[i], run[1].x[i], 1e-12 * (1 + std::fabs(run[1].x[i]))) << i;
    // 10 frames of 0.004 time units: 2.3253 days after 2026-12-17 00:00 UTC.
    p = Run_Process("'" ORRERY_BATCH_PATH "' --dates '" + path + "' 0");
    std::remove(path.c_str());
    EXPECT_NE(p.out.find(" 2026-12-19T07:48:26Z "), std::string::npos) << p.out;
}

// With an epoch the plots' time axis is the year: the same system with and
// without its epoch item draws the same orbits, and time plots that differ
// only in their axis.
TEST(SolarSystem, PlotsInYearsWithAnEpoch)
{
    const std::string sun = Slurp(SOURCE_DIR "/Sun.txt");
    const size_t at = sun.find("Epoch of the elements");
    ASSERT_NE(at, std::string::npos);
    const size_t end = sun.find('\n', sun.find('\n', at) + 1);
    const std::string no_epoch = sun.substr(0, at) + sun.substr(end + 1);
    const std::string base = "/tmp/orrery_plots_" + std::to_string(getpid());
    std::string png[2][3];
    const char* files[3] = {"orbits.png", "elements.png", "energy.png"};
    for (int k = 0; k < 2; ++k) {
        const std::string dir = base + (k == 0 ? "/with" : "/without");
        ASSERT_EQ(Run_Process("mkdir -p '" + dir + "'").status, 0);
        Spit(dir + "/sun.txt", k == 0 ? sun : no_epoch);
        const Process_Result p = Run_Process("'" ORRERY_BATCH_PATH "' --plot plots sun.txt 20000", "", dir);
        ASSERT_EQ(p.status, 0) << p.err;
        for (int f = 0; f < 3; ++f) png[k][f] = Slurp(dir + "/plots/" + files[f]);
    }
    Run_Process("rm -rf '" + base + "'");
    EXPECT_TRUE(!png[0][0].empty() && png[0][0] == png[1][0]) << "the orbits have no time axis";
    EXPECT_NE(png[0][1], png[1][1]) << "elements over time";
    EXPECT_NE(png[0][2], png[1][2]) << "energy over time";
}

}  // namespace
