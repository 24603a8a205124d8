// The view from a body (y, /, --from, --toward) against an independent
// ephemeris: standing on the Earth and looking at Mars, the camera's
// direction stops and turns back on the dates DE405 gives for Mars's
// stationary points of 2020, read here straight from casacore (the Earth
// itself, not the Earth-Moon barycentre the simulation has), and those
// dates are the published ones (stationary on 2020-09-09 and 2020-11-14).
#include <casacore/casa/Quanta/MVEpoch.h>
#include <casacore/measures/Measures/MeasJPL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "core/core.h"
#include "scenario/scenario.h"
#include "viewer/viewer.h"

namespace {

const double Degrees = 180.0 / 3.141592653589793;

// The ecliptic longitude (degrees) of Mars seen from the Earth in DE405 at
// the Julian date TDB: the barycentric equatorial positions of both turned
// into the J2000 ecliptic.
double Reference_Longitude(double jd)
{
    const double mjd = jd - 2400000.5, day = std::floor(mjd);
    const casacore::MVEpoch date(day, mjd - day);
    casacore::Vector<casacore::Double> earth(6), mars(6);
    EXPECT_TRUE(casacore::MeasJPL::get(earth, casacore::MeasJPL::DE405, casacore::MeasJPL::EARTH, date));
    EXPECT_TRUE(casacore::MeasJPL::get(mars, casacore::MeasJPL::DE405, casacore::MeasJPL::MARS, date));
    const double x = mars[0] - earth[0], y = mars[1] - earth[1], z = mars[2] - earth[2];
    const double c = std::cos(Ephemeris_Obliquity), s = std::sin(Ephemeris_Obliquity);
    return std::atan2(c * y + s * z, x) * Degrees;
}

// The times at which a sampled longitude stops and turns (a change of sign
// of its steps), each refined by the parabola through three samples.
std::vector<double> Turns(const std::vector<double>& t, const std::vector<double>& longitude)
{
    std::vector<double> turns;
    for (size_t k = 1; k + 1 < t.size(); ++k) {
        const double a = longitude[k] - longitude[k - 1], b = longitude[k + 1] - longitude[k];
        if ((a > 0.0) == (b > 0.0)) continue;
        // Equal steps: the vertex of the parabola through the three points.
        const double h = t[k] - t[k - 1];
        turns.push_back(t[k] + h * (a + b) / (2.0 * (a - b)));
    }
    return turns;
}

double Julian(const char* date)
{
    double jd = 0.0;
    EXPECT_EQ(Parse_Date(date, &jd), DATE_OK) << date;
    return jd;
}

// Stands on the Earth (body 3) and looks at Mars (body 4) with the keys,
// then runs the shown system to `until`, reading where the camera looks
// at every frame: the stationary points' dates.
std::vector<double> Turns_Seen(double until)
{
    System& sys = Shown_System();
    viewer = Viewer_Switches();
    for (int k = 0; k < 3; ++k) On_Key_Down('y', 0, 0);
    for (int k = 0; k < 3; ++k) On_Key_Down('/', 0, 0);  // Mercury, Venus, (the Earth skipped) Mars
    EXPECT_EQ(viewer.standing_body, 3);
    EXPECT_EQ(viewer.looked_at_body, 4);
    std::vector<double> t, longitude;
    double jd = 0.0, previous = 0.0;
    while (Simulated_Date(sys, Drawn_State()[0], &jd) && jd < until) {
        Stand_On_Body();
        const double* state = Drawn_State();
        // The camera on the Earth, to its single precision.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ((&camera.position.x)[c], static_cast<float>(state[3 * 3 - 2 + c]));
        double seen = std::atan2(camera.forward.y, camera.forward.x) * Degrees;
        // What the state text says of it agrees with the view.
        double text_longitude, latitude, distance;
        EXPECT_TRUE(Apparent_Direction(sys, state, 3, 4, text_longitude, latitude, distance));
        EXPECT_NEAR(std::remainder(text_longitude - seen, 360.0), 0.0, 1e-4);
        while (!longitude.empty() && seen - previous > 180.0) seen -= 360.0;
        while (!longitude.empty() && seen - previous < -180.0) seen += 360.0;
        previous = seen;
        t.push_back(jd);
        longitude.push_back(seen);
        Advance_Frame(sys);
    }
    viewer = Viewer_Switches();
    return Turns(t, longitude);
}

// The reference: DE405 every quarter of a day over the same span.
std::vector<double> Reference_Turns(double from, double until)
{
    std::vector<double> t, longitude;
    for (double jd = from; jd < until; jd += 0.25) {
        const double l = Reference_Longitude(jd);
        t.push_back(jd);
        longitude.push_back(longitude.empty() ? l : l + 360.0 * std::round((longitude.back() - l) / 360.0));
    }
    return Turns(t, longitude);
}

TEST(View_From, MarsStandsStillOnTheDatesOfDE405)
{
    if (Ephemeris_Open() != EPHEMERIS_OK) GTEST_SKIP() << "DE405 is not installed";
    const double from = Julian("2020-07-01"), until = Julian("2021-01-31");
    const std::vector<double> reference = Reference_Turns(from, until);
    ASSERT_EQ(reference.size(), 2u) << "Mars turns twice in the reference";
    // The published dates: stationary (retrograde from) 2020-09-09, (direct
    // from) 2020-11-14.
    EXPECT_NEAR(reference[0], Julian("2020-09-09T22:00"), 0.5);
    EXPECT_NEAR(reference[1], Julian("2020-11-14T00:36"), 0.5);

    // From the ephemeris on 2020-07-01: 7 months.
    ASSERT_EQ(Load_Solar_System(Shown_System(), from, stdout), 0);
    ASSERT_EQ(Build_States(Shown_System()), 1);
    const std::vector<double> near = Turns_Seen(until);
    ASSERT_EQ(near.size(), 2u);
    // From Sun.txt, J2000.0: twenty years on.
    ASSERT_EQ(Read_Config(Shown_System(), SOURCE_DIR "/Sun.txt", Shown_System().Element_Table).code, 0);
    ASSERT_EQ(Build_States(Shown_System()), 1);
    const std::vector<double> far = Turns_Seen(until);
    std::vector<double> far_2020, far_2001;
    for (double t : far) {
        if (t > from) far_2020.push_back(t);
        if (t < Julian("2002-01-01")) far_2001.push_back(t);
    }
    // The first loop, in 2001, a year and a half after the start.
    const std::vector<double> reference_2001 = Reference_Turns(Julian("2001-03-01"), Julian("2001-10-01"));
    ASSERT_EQ(reference_2001.size(), 2u);
    ASSERT_EQ(far_2001.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        std::printf("2001: stationary %d: DE405 JD %.3f, seen from Sun.txt's Earth JD %.3f, frame %.0f\n", k + 1,
                    reference_2001[k], far_2001[k], (far_2001[k] - 2451545.0) / (4 * 0.001 * 58.1324409));
        EXPECT_NEAR(far_2001[k], reference_2001[k], 0.1);
    }
    ASSERT_EQ(far_2020.size(), 2u);
    for (int k = 0; k < 2; ++k) {
        std::printf("stationary %d at longitude %.2f degrees: DE405 JD %.3f, seen from the Earth JD %.3f (from 2020-07-01, %+.3f days), "
                    "JD %.3f (from J2000.0, %+.3f days)\n",
                    k + 1, std::remainder(Reference_Longitude(reference[k]), 360.0) + 0.0, reference[k], near[k], near[k] - reference[k], far_2020[k], far_2020[k] - reference[k]);
        // The simulation's Earth is the Earth-Moon barycentre: the Moon's
        // monthly swing moves the dates by about an hour.
        EXPECT_NEAR(near[k], reference[k], 0.1);
        EXPECT_NEAR(far_2020[k], reference[k], 0.1);
    }
}

}  // namespace
