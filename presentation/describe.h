// What the viewer says and shows of a system without GL: the image each
// body wears, the help, the state text (t), a selected body's panel, the
// scale bar and the units they speak in (presentation/describe.cpp). Any front
// end (the window, the offscreen renderer, the web page) says the same
// things of the same system in the same words through these.
#ifndef ORRERY_DESCRIBE_H
#define ORRERY_DESCRIBE_H

#include <string>
#include <vector>

#include "core/system.h"

// What body j (0 the central body) is drawn with: its Work File's texture
// ("#rrggbb" or an image's name, as "images/NAME.tga"); else, for a body
// named as a planet, the Moon or Pluto is (in any case; "Earth-Moon" is the
// Earth), that image; else the image of its place in the file (1 Venus, 2
// Pluto, 3 Jupiter, 4 Mars, 5 Saturn, 6 and on the Moon; the star the Sun).
std::string Body_Image(const System& system, int j);
// The image of body j's place in the file alone: the rule above without
// names or textures. The trails take the last body's, as they always did.
std::string Place_Image(int j);

// The viewer's own facts the state text tells beside the system's.
struct View_Facts {
    long long frame = 0;
    bool paused = false, backward = false;
    int frames_per_display = 1, displays_per_frame = 1, frames_made = 1;
    double frames_drawn_per_second = 0.0;  // displays a second, as measured (offscreen: the video's frames a second)
    // A pace asked for (--rate), in days a second (0: frames a display), and
    // the rate measured from the displays drawn (below 0: none; the rate is
    // then frames a second times the time of a frame).
    double asked_days_per_second = 0.0;
    double measured_days_per_second = -1.0;
    float camera_step = 0.005f;
    bool trails_on = true;
    int followed_body = 0;
    double largest_energy_error = -1.0;  // of the run so far (Energy_Watch); below 0: not followed
    int standing_body = 0;    // the body the eye stands on (0: none)
    int looked_at_body = -1;  // while standing: the body looked at (0 the star; -1 none, a free look)
    bool sizes_enlarged = false;   // the bodies drawn larger than their radii from far away
    bool trails_coloured = false;  // each trail in its body's colour
};

// The largest relative energy error of a run, followed frame by frame: it
// starts again with every new recording (history_generation).
struct Energy_Watch {
    long long generation = -1;
    double initial = 0.0, largest = 0.0;
};
// After a frame: `state`'s energy against the first one of the recording.
void Watch_Energy(Energy_Watch& watch, const System& system, const double* state);
// The watch's largest error for `system`'s current recording, -1 for another.
double Watched_Energy_Error(const Energy_Watch& watch, const System& system);
// The state text (t) of `state`: the system, frame, time, date, frame of the
// elements, how it runs (with the rate in days or years a second when the
// file gives its time unit), displays a second, the camera and the trails;
// last the integrator with the largest energy error, and past 1e-6 with the
// fixed steps that they are too coarse and that the adaptive ones follow.
void Describe_State(const System& system, const double* state, const View_Facts& facts,
                    std::vector<std::string>& lines);
// Body j's panel (0 the star): name, mass, distance from the star, speed, a,
// e, i and period, in au, km/s, Earth, Jupiter or solar masses and days
// where the Work File gives its units, else in its own ("units").
void Describe_Body(const System& system, const double* state, int j, std::vector<std::string>& lines);
// How far from the origin the system reaches: every body's osculating orbit
// about its primary, out to its apocentre (its distance for an open orbit),
// and the star's sphere; the largest, in model lengths.
double System_Reach(const System& system, const double* state);
// Body j's name, "body j" without names, "" for a system that did not load.
std::string Body_Label(const System& system, int j);
// "23.3 days a second" (years from two years on), "" without a time unit:
// the rate measured where there is one, else frames a second (displays a
// second times frames a display) times the time of a frame.
std::string Rate_Text(const System& system, const View_Facts& facts);
// A length, a body's mass and a speed of the model in words and units:
// "1.52 au" or "1.52 units", "43.5 Earth masses" or "0.0001 mass units",
// "29.8 km/s" or "0.81 units".
std::string Length_Text(const System& system, double length);
std::string Mass_Text(const System& system, int j, double mass);
std::string Speed_Text(const System& system, double speed);
// The scale bar for `pixels_per_unit` pixels a model unit and at most
// `max_pixels`: its length in model units (0 when none fits) and its label,
// a round number of au where the Work File gives its length unit.
double Scale_Bar(const System& system, double pixels_per_unit, double max_pixels, std::string& label);
// The largest of 10^k (k from -3 to 3) whose bar is at most `max_pixels`
// long when one is `pixels_per_unit` pixels; 0 when none fits.
double Scale_Bar_Length(double pixels_per_unit, double max_pixels);
// The lines of the help (h).
void Help_Lines(std::vector<std::string>& lines);
// The window's help: the lines above, then the keys only the window has
// (sizes, trail colours, the view from a body).
void Window_Help_Lines(std::vector<std::string>& lines);
// The key of the sizes (z), which the window and the page both have.
void Sizes_Help_Lines(std::vector<std::string>& lines);
// The keys of the view from a body (y, /), which the window and the page
// both have: the last lines of Window_Help_Lines.
void View_From_Help_Lines(std::vector<std::string>& lines);
// Whether body j is the Earth and the Moon as one: named Earth (or
// Earth-Moon) with the pair's mass, as the Solar System's files give it.
bool Is_Earth_Moon_Barycentre(const System& system, int j);
// The star in a sentence: "the Sun", its own name, else "the star".
std::string Star_Words(const System& system);
// The body a command line names: its number (0 the star, 1..N), or its
// name in any case; -1 when none is.
int Body_Of_Name(const System& system, const char* text);
// Where body `toward` (0 the star) lies as seen from body `from` in
// `state`: its direction's longitude (0 to 360) and latitude (-90 to 90) in
// degrees about the reference plane of the model's axes (the J2000 ecliptic
// for the Solar System), and its distance. False when the two are one place.
bool Apparent_Direction(const System& system, const double* state, int from, int toward, double& longitude,
                        double& latitude, double& distance);
// "t = 12.5 units (726.7 days)", in years from two years on; days only when
// the Work File gives its time unit (days_per_unit > 0).
std::string Format_Time(double t, double days_per_unit);

#endif
