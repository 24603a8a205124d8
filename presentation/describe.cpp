// What the viewer says and shows of a system that needs no GL: the image a
// body wears, the help, the state text (t), a selected body's panel, the
// scale bar's length and the units they speak in. Kept apart from the
// drawing so that any front end (the window, a page) says the same things
// of the same system in the same words.
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "orbits/orbits.h"

#include "scenario/scenario.h"
#include "presentation/describe.h"

// Euclidean length of a 3-vector, used below for positions, velocities and relative states alike.
static double Length3(const double* v) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

// The bodies whose names have an image of their own, in lower case.
static const char* const Named_Images[][2] = {
    {"mercury", "mercury"}, {"venus", "venus"},     {"earth", "earth"},     {"earth-moon", "earth"},
    {"moon", "moon"},       {"mars", "mars"},       {"jupiter", "jupiter"}, {"saturn", "saturn"},
    {"uranus", "uranus"},   {"neptune", "neptune"}, {"pluto", "pluto"},
};

// Lowercases byte by byte through unsigned char, because std::tolower on a negative char value is
// undefined. Names are compared only in this form, so every match in this file ignores case.
static std::string Lower(const char* text)
{
    std::string lower = text;
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return lower;
}

// Three tiers, tried in order. First, a Work File texture, only when textures_given and j is
// within 0..Bodies. Second, for bodies other than the star, a name listed in Named_Images. Last,
// the place rule.
std::string Body_Image(const System& system, int j)
{
    if (system.textures_given && j >= 0 && j <= system.Bodies) {
        const std::string texture = system.Body_Textures[j];
        // A texture starting with '#' is a colour. It passes through untouched, with no images/
        // prefix and no .tga ending.
        if (!texture.empty() && texture[0] == '#') return texture;
        // The ending test is case-sensitive. "mars" and "mars.tga" both become "images/mars.tga".
        const bool with_ending = texture.size() >= 4 && texture.compare(texture.size() - 4, 4, ".tga") == 0;
        return "images/" + texture + (with_ending ? "" : ".tga");
    }
    // The star never goes through the name lookup, so a star of any name without a texture gets
    // sun.tga.
    if (j == 0) return Place_Image(0);
    if (const char* name = Body_Name(system, j)) {
        const std::string lower = Lower(name);
        for (const auto& named : Named_Images)
            if (lower == named[0]) return std::string("images/") + named[1] + ".tga";
    }
    // Also reached when Body_Name returns null or the lowercased name is not in Named_Images.
    return Place_Image(j);
}

std::string Place_Image(int j)
{
    // Any j above 5, and any negative j, falls to the default.
    switch (j) {
    case 0: return "images/sun.tga";
    case 1: return "images/venus.tga";
    case 2: return "images/pluto.tga";
    case 3: return "images/jupiter.tga";
    case 4: return "images/mars.tga";
    case 5: return "images/saturn.tga";
    default: return "images/moon.tga";
    }
}

// Returns the star's radius of 0.2 alone when there is no state, no ready model, or a state length
// other than 6 per body plus the time slot. Callers framing the view therefore always get a
// positive extent. For each body it keeps the larger of two values: the primary's distance from
// the origin plus the apocentre, and the body's own distance plus its radius.
double System_Reach(const System& sys, const double* state)
{
    double reach = 0.2;  // the star's sphere
    if (state == nullptr || !Model_Ready(sys) || sys.state_length != 6 * sys.Bodies + 1) return reach;
    // Sized by the table limit because Frame_Relative_States writes entries 1..Bodies by body
    // number.
    double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
    Frame_Relative_States(sys, state, sys.element_frame, relative, pair_mu);
    for (int j = 1; j <= sys.Bodies; ++j) {
        const double* x = state + Position_Index(j, 0);
        double focus[3];
        // Gives the primary's position: the body's absolute position minus its position relative
        // to that primary. The primary is the star, or the inner barycentre in the Jacobi frame.
        for (int c = 0; c < 3; ++c) focus[c] = x[c] - relative[j][c];
        Orbit_Elements elements{};
        const double r = Length3(relative[j]);
        // A return of 0 is ORBIT_ELLIPSE, which gives the apocentre a(1 + e): for example, a = 1
        // and e = 0.2 give 1.2. Hyperbolas and ORBIT_NONE use the present distance r instead.
        const double far = State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], elements) == 0
                               ? elements.Sema * (1.0 + elements.Ecce)
                               : r;  // an open orbit: where the body is
        // A non-finite apocentre, such as NaN elements from a degenerate state, also falls back to
        // r.
        const double out = Length3(focus) + (std::isfinite(far) ? far : r);
        const double body = Length3(x) + sys.Radius_Table[j];
        if (out > reach) reach = out;
        if (body > reach) reach = body;
    }
    return reach;
}

// ---- Words ---------------------------------------------------------------------------
void Help_Lines(std::vector<std::string>& lines)
{
    lines = {
        "Keys (letters in lower case only)",
        "  w / s       fly forward / backward, while held",
        "  a / d       fly left / right, while held",
        "  q / e       turn left / right, while held",
        "  k / i       tilt up / down, while held",
        "  j / l       bank left / right, while held",
        "  , / .       halve / double the flying speed",
        "  o           hide or show the trails",
        "  space       pause or go on",
        "  n           one frame on, while paused",
        "  0           back to frame 0, paused",
        "  + / -       more / fewer frames per display (1 to 64)",
        "  h           this help",
        "  t           the state of the system, and names",
        "  x           follow the next body (then none)",
        "  r           back to the start view",
        "  f           the whole system in view",
        "  u           the whole system seen from above",
        "  p           save the window as a PNG",
        "  v           record the window as a video, or stop",
        "  g           show or hide the osculating orbits",
        "  [ / ]       half / twice as much trail",
        "  c           clear the trails",
        "  b           time backward, or forward again",
        "Mouse",
        "  left click  select a body (the sky: none)",
        "  left drag   turn the view",
        "  wheel       fly toward / away from the star",
        "  right       the menu: HD 106315, kepler-9, gliese876,",
        "              Sun, unstable, user_system (restart",
        "              that system), exit",
    };
}

void Window_Help_Lines(std::vector<std::string>& lines)
{
    // Help_Lines assigns the whole vector, so the caller's vector need not start empty. The sizes
    // and view-from blocks come from their own functions because the page shows them too.
    Help_Lines(lines);
    // After the rest, so that the lines the page shows too stand where they
    // always stood.
    lines.push_back("More keys");
    std::vector<std::string> sizes;
    Sizes_Help_Lines(sizes);
    lines.insert(lines.end(), sizes.begin(), sizes.end());
    lines.push_back("  m           trails in the bodies' colours, or white");
    std::vector<std::string> view_from;
    View_From_Help_Lines(view_from);
    lines.insert(lines.end(), view_from.begin(), view_from.end());
}

void Sizes_Help_Lines(std::vector<std::string>& lines)
{
    lines = {"  z           bodies enlarged from far away, or true"};
}

void View_From_Help_Lines(std::vector<std::string>& lines)
{
    lines = {
        "  y           stand on the next body (then none)",
        "  /           look at the next body (then look freely)",
    };
}

// Text that parses whole as a decimal integer is taken as a body number and never falls back to
// the names. With five bodies, "7" gives -1 even if some body is named "7". Anything else is
// matched by lowercased name over 0..Bodies, and the first match wins when names repeat.
int Body_Of_Name(const System& system, const char* text)
{
    if (text == nullptr || text[0] == '\0' || !Model_Ready(system)) return -1;
    char* end = nullptr;
    const long number = std::strtol(text, &end, 10);
    // strtol skips leading whitespace, so " 2" is body 2. "3b" leaves end on 'b' and goes to the
    // name lookup.
    if (end != text && *end == '\0') return number >= 0 && number <= system.Bodies ? static_cast<int>(number) : -1;
    const std::string wanted = Lower(text);
    for (int j = 0; j <= system.Bodies; ++j) {
        const char* name = Body_Name(system, j);
        if (name != nullptr && Lower(name) == wanted) return j;
    }
    return -1;
}

bool Apparent_Direction(const System& system, const double* state, int from, int toward, double& longitude,
                        double& latitude, double& distance)
{
    // The star's slot in `state` is never read: body 0 is taken at the origin below.
    if (state == nullptr || from < 0 || toward < 0 || from > system.Bodies || toward > system.Bodies) return false;
    // The star sits at the origin of the drawn scene, as the window draws it.
    double d[3];
    for (int c = 0; c < 3; ++c) {
        const double a = from == 0 ? 0.0 : state[Position_Index(from, c)];
        const double b = toward == 0 ? 0.0 : state[Position_Index(toward, c)];
        d[c] = b - a;
    }
    distance = Length3(d);
    // Also rejects a NaN or infinite distance. On false, distance has already been written, while
    // longitude and latitude keep their old values.
    if (!(distance > 0.0) || !std::isfinite(distance)) return false;
    // atan2 gives -180..180 degrees, which is shifted into 0..360; for example, d = (0, -1, 0)
    // gives -90, which becomes 270. asin of z over distance keeps latitude in -90..90.
    longitude = std::atan2(d[1], d[0]) * 180.0 / Pi;
    if (longitude < 0.0) longitude += 360.0;
    latitude = std::asin(d[2] / distance) * 180.0 / Pi;
    return true;
}

// A days_per_unit that is not positive, NaN included, gives plain time units. Otherwise years are
// used once |days| reaches 730.5, that is two years of 365.25 days: t = 1000 with one day per unit
// gives "t = 2.738 years (1000 time units)". The singular form is used only when t is exactly 1.
std::string Format_Time(double t, double days_per_unit)
{
    char text[128];
    if (!(days_per_unit > 0.0)) {
        std::snprintf(text, sizeof text, "t = %.6g time units", t);
        return text;
    }
    // Days or years first where the unit is known: that is what a reader
    // counts in; the model's own figure follows.
    const double days = t * days_per_unit;
    if (std::fabs(days) >= 730.5)
        std::snprintf(text, sizeof text, "t = %.4g years (%.6g time unit%s)", days / 365.25, t, t == 1.0 ? "" : "s");
    else std::snprintf(text, sizeof text, "t = %.4g days (%.6g time unit%s)", days, t, t == 1.0 ? "" : "s");
    return text;
}

// An unnamed star gives "", while an unnamed body j gives "body j".
std::string Body_Label(const System& system, int j)
{
    // Names belong to a system that loaded: a start-up load that failed
    // keeps what it read, which names nothing that runs.
    if (!Model_Ready(system)) return std::string();
    const char* name = Body_Name(system, j);
    if (name != nullptr) return name;
    return j == 0 ? std::string() : "body " + std::to_string(j);
}

// ---- Units -------------------------------------------------------------------------
// One au in km (IAU 2012), one day in seconds, and the Sun's mass in the
// Earth's and Jupiter's (IAU 2015 nominal values).
static const double Au_Km = 149597870.7;
static const double Day_Seconds = 86400.0;
static const double Earths_Per_Sun = 332946.0487;
static const double Jupiters_Per_Sun = 1047.348644;

// Days or years a second, in words.
static std::string Days_A_Second(double days)
{
    char text[64];
    if (days >= 730.5) std::snprintf(text, sizeof text, "%.3g years a second", days / 365.25);
    else std::snprintf(text, sizeof text, "%.3g days a second", days);
    return text;
}

// Order of preference: with no time unit, ""; then a measured rate, 0 included; then "" while an
// asked pace awaits measurement, since Describe_State states that pace itself; last, an estimate
// from the display rate.
std::string Rate_Text(const System& system, const View_Facts& facts)
{
    if (!(system.time_unit_days > 0.0)) return "";
    if (facts.measured_days_per_second >= 0.0) return Days_A_Second(facts.measured_days_per_second);
    if (facts.asked_days_per_second > 0.0) return "";  // a pace not measured yet: the rate asked is said
    if (!(facts.frames_drawn_per_second > 0.0) || system.steps_per_frame <= 0) return "";
    // For example, 60 displays a second, 2 frames a display and 1 display a frame give 120 frames
    // a second. That is multiplied by the model time of a frame (steps_per_frame × step_size) and
    // by days per unit.
    const double frames_a_second = facts.frames_drawn_per_second * facts.frames_per_display / facts.displays_per_frame;
    return Days_A_Second(frames_a_second * system.steps_per_frame * system.step_size * system.time_unit_days);
}

// The plural depends on the value being exactly 1.0, not on the printed figure: 1.0000001 prints
// "1" but takes the plural.
static std::string Count(double value, const char* one, const char* many, const char* format = "%.6g")
{
    char number[48];
    std::snprintf(number, sizeof number, format, value);
    return std::string(number) + " " + (value == 1.0 ? one : many);
}

// Lengths are converted to au only when length_unit_au is positive. "au" is the same in singular
// and plural.
std::string Length_Text(const System& system, double length)
{
    if (system.length_unit_au > 0.0) return Count(length * system.length_unit_au, "au", "au");
    return Count(length, "unit", "units");
}

// The star is always given in solar masses. Other bodies are in Jupiter masses from 0.1 Jupiter
// mass up, else in Earth masses. For example, 1e-4 solar gives "0.1047 Jupiter masses", and 3e-6
// solar gives "0.9988 Earth masses".
std::string Mass_Text(const System& system, int j, double mass)
{
    if (!(system.mass_unit_solar > 0.0)) return Count(mass, "mass unit", "mass units");
    const double solar = mass * system.mass_unit_solar;
    if (j == 0) return Count(solar, "solar mass", "solar masses");
    if (solar * Jupiters_Per_Sun >= 0.1) return Count(solar * Jupiters_Per_Sun, "Jupiter mass", "Jupiter masses", "%.4g");
    return Count(solar * Earths_Per_Sun, "Earth mass", "Earth masses", "%.4g");
}

// Converts to km/s as au per unit × km per au ÷ (days per unit × 86400 s). With one au and one day
// per unit, a speed of 0.0172 gives about 29.78 km/s.
std::string Speed_Text(const System& system, double speed)
{
    if (system.length_unit_au > 0.0 && system.time_unit_days > 0.0) {
        char text[48];
        std::snprintf(text, sizeof text, "%.4g km/s",
                      speed * system.length_unit_au * Au_Km / (system.time_unit_days * Day_Seconds));
        return text;
    }
    return Count(speed, "unit", "units");
}

// The round length is picked in au: pixels per au = pixels_per_unit ÷ length_unit_au. The result
// is converted back to model units for drawing. With 5 au per unit, 100 pixels a unit and a
// 50-pixel limit: 20 pixels per au, so the bar is "1 au" and 0.2 model units long. `label` is left
// untouched when 0 is returned.
double Scale_Bar(const System& system, double pixels_per_unit, double max_pixels, std::string& label)
{
    // Round lengths in the unit the label speaks: au where it is known.
    const double per_unit = system.length_unit_au > 0.0 ? 1.0 / system.length_unit_au : 1.0;
    const double length = Scale_Bar_Length(pixels_per_unit * per_unit, max_pixels);
    if (length == 0.0) return 0.0;
    char number[32];
    std::snprintf(number, sizeof number, "%g", length);
    label = std::string(number) + " " + (system.length_unit_au > 0.0 ? "au" : length == 1.0 ? "unit" : "units");
    return length * per_unit;
}

// Tries 1000 down to 0.001 and returns the first, and so largest, power of ten that fits. The
// result is 0 for a non-positive, NaN or infinite scale, or when even 0.001 is too wide.
double Scale_Bar_Length(double pixels_per_unit, double max_pixels)
{
    if (!(pixels_per_unit > 0.0) || !std::isfinite(pixels_per_unit)) return 0.0;
    for (int k = 3; k >= -3; --k) {
        const double length = std::pow(10.0, k);
        if (length * pixels_per_unit <= max_pixels) return length;
    }
    return 0.0;
}

// ---- The state text and a body's panel ---------------------------------------------
void Describe_State(const System& sys, const double* state, const View_Facts& facts, std::vector<std::string>& lines)
{
    char text[160];
    // The lines are rebuilt each call in a fixed order: name, frame, time, optional date, optional
    // frame line, running line, displays a second, camera, trails, following, the window's
    // settings, then integrator facts for a loaded model only.
    lines.clear();
    lines.push_back(sys.system_name[0] != '\0' ? sys.system_name : "no system loaded");
    std::snprintf(text, sizeof text, "frame %lld", facts.frame);
    lines.push_back(text);
    // A system that did not load passes 0 days per unit, so Format_Time falls back to plain units.
    lines.push_back(Format_Time(state != nullptr ? state[0] : 0.0, Model_Ready(sys) ? sys.time_unit_days : 0.0));
    if (double jd; state != nullptr && Model_Ready(sys) && Simulated_Date(sys, state[0], &jd) &&
                   Format_Date(jd, DATE_MINUTES, text, sizeof text) == DATE_OK)
        lines.push_back(text);
    // The frame and epoch of the elements, when the Work File names them.
    if (sys.epoch_given)
        std::snprintf(text, sizeof text, "elements %s, epoch JD %.5f (TDB)", Frame_Word(sys.element_frame),
                      sys.epoch_jd);
    else std::snprintf(text, sizeof text, "elements %s", Frame_Word(sys.element_frame));
    // The frame line is built in every case but shown only for a loaded system whose Work File
    // gives an epoch or a non-barycentric frame.
    if (Model_Ready(sys) && (sys.epoch_given || sys.element_frame != FRAME_BARYCENTRIC)) lines.push_back(text);
    // Three forms, chosen in order: an asked pace, a slowed display of one frame every N displays,
    // or frames per display.
    if (facts.asked_days_per_second > 0.0)
        std::snprintf(text, sizeof text, "%s%s at %s asked", facts.paused ? "paused" : "running",
                      facts.backward ? " backward" : "", Days_A_Second(facts.asked_days_per_second).c_str());
    else if (facts.displays_per_frame > 1)
        std::snprintf(text, sizeof text, "%s%s, 1 frame every %d displays", facts.paused ? "paused" : "running",
                      facts.backward ? " backward" : "", facts.displays_per_frame);
    else
        std::snprintf(text, sizeof text, "%s%s, %d frame%s per display", facts.paused ? "paused" : "running",
                      facts.backward ? " backward" : "", facts.frames_per_display,
                      facts.frames_per_display == 1 ? "" : "s");
    std::string running = text;
    // The budget of a display may end before all its frames are made: say
    // how many the last one made.
    if (!facts.paused && facts.asked_days_per_second <= 0.0 && facts.displays_per_frame == 1 &&
        facts.frames_made < facts.frames_per_display && Model_Ready(sys)) {
        // For example, 8 frames asked with 5 made appends " (5 made)".
        std::snprintf(text, sizeof text, " (%d made)", facts.frames_made);
        running += text;
    }
    // The rate is left out while paused.
    const std::string rate = Model_Ready(sys) && !facts.paused ? Rate_Text(sys, facts) : "";
    if (!rate.empty()) running += ", " + rate;
    lines.push_back(running);
    std::snprintf(text, sizeof text, "%.0f frames drawn per second", facts.frames_drawn_per_second);
    lines.push_back(text);
    std::snprintf(text, sizeof text, "camera speed %.3g units a frame", static_cast<double>(facts.camera_step));
    lines.push_back(text);
    lines.push_back(facts.trails_on ? "trails on" : "trails off");
    // A followed_body of 0 or below reads as nothing followed, so the star cannot be named here.
    lines.push_back(facts.followed_body > 0 ? "following " + Body_Label(sys, facts.followed_body)
                                            : "following nothing");
    // The window's own settings, said only while they are on.
    if (facts.standing_body > 0 && facts.standing_body <= sys.Bodies) {
        const std::string from = Body_Label(sys, facts.standing_body);
        const int toward = facts.looked_at_body;
        // A looked-at body outside 0..Bodies, such as the default -1, means a free look.
        if (toward < 0 || toward > sys.Bodies) {
            lines.push_back("standing on " + from + ", looking freely");
        } else {
            const std::string at = toward == 0 ? Star_Words(sys) : Body_Label(sys, toward);
            lines.push_back("standing on " + from + ", looking at " + at);
            double longitude, latitude, distance;
            // When Apparent_Direction fails, for instance when both bodies are at one place, the
            // direction line is simply left out.
            if (Apparent_Direction(sys, state, facts.standing_body, toward, longitude, latitude, distance)) {
                std::snprintf(text, sizeof text, " at longitude %.2f, latitude %.2f degrees, ", longitude, latitude);
                lines.push_back("  " + at + text + Length_Text(sys, distance));
            }
        }
    }
    if (facts.sizes_enlarged) lines.push_back("sizes enlarged");
    if (facts.trails_coloured) lines.push_back("trails in the bodies' colours");
    if (!Model_Ready(sys)) return;
    std::string integrator = std::string("integrator ") + Integrator_Name(sys.integrator);
    // A NaN error fails >= 0 yet is shown through the isnan test. Negative values, meaning not
    // followed, are not shown.
    if (facts.largest_energy_error >= 0.0 || std::isnan(facts.largest_energy_error)) {
        std::snprintf(text, sizeof text, ", largest |dE/E0| %.2g", facts.largest_energy_error);
        integrator += text;
    }
    lines.push_back(integrator);
    // A NaN error fails the comparison, so the coarse-step hint is never added for it.
    if (sys.integrator == INTEGRATOR_YOSHIDA6 && facts.largest_energy_error > Coarse_Step_Energy_Error)
        lines.push_back("steps too coarse for a close encounter: --integrator adaptive");
}

// The watch restarts whenever history_generation changes. The baseline is taken from Initial_State
// when one exists, else from the state given, and largest resets to 0.
void Watch_Energy(Energy_Watch& watch, const System& system, const double* state)
{
    if (!Model_Ready(system) || state == nullptr) return;
    if (watch.generation != system.history_generation) {
        watch.generation = system.history_generation;
        watch.initial = Total_Energy(system, system.Initial_State != nullptr ? system.Initial_State : state);
        watch.largest = 0.0;
    }
    // A NaN error is stored explicitly because NaN > largest is false. Once largest is NaN, no
    // finite error can replace it, since error > NaN is false, until the next recording.
    const double error = std::fabs((Total_Energy(system, state) - watch.initial) / watch.initial);
    if (std::isnan(error) || error > watch.largest) watch.largest = error;
}

double Watched_Energy_Error(const Energy_Watch& watch, const System& system)
{
    // Returns -1 when the watch still holds another recording's figures, which View_Facts reads as
    // not followed.
    return watch.generation == system.history_generation ? watch.largest : -1.0;
}


// The Earth and the Moon together, in Earth masses (DE405's Earth/Moon
// mass ratio 81.30056).
static const double Earth_Moon_Earths = 1.0 + 1.0 / 81.30056;

// The body must be named "earth" or "earth-moon", in any case, and the mass unit must be known.
// For example, 3.04e-6 solar is about 1.0122 Earths, within 1e-3 of 1.0123, so the result is true.
// 3.003e-6 solar is about 1.0 Earth, 1.2 % off, so the result is false.
bool Is_Earth_Moon_Barycentre(const System& sys, int j)
{
    if (j < 1 || j > sys.Bodies || !(sys.mass_unit_solar > 0.0)) return false;
    const char* name = Body_Name(sys, j);
    if (name == nullptr) return false;
    const std::string lower = Lower(name);
    if (lower != "earth" && lower != "earth-moon") return false;
    // Within a part in a thousand of the pair's mass: the Earth alone is
    // 1.2 % lighter.
    const double earths = sys.Mass[j] * sys.mass_unit_solar * Earths_Per_Sun;
    return std::fabs(earths / Earth_Moon_Earths - 1.0) < 1e-3;
}

// "Sun" in any case becomes "the Sun". Other names are returned as written, not lowercased.
std::string Star_Words(const System& sys)
{
    const char* name = Body_Name(sys, 0);
    if (name == nullptr || name[0] == '\0' || Lower(name) == "star") return "the star";
    // "the Sun", as one says it; another star by its own name.
    if (Lower(name) == "sun") return "the Sun";
    return name;
}

// The lines stay empty for any bad input. The star's panel gives its distance and speed from the
// barycentre. Other bodies are measured from the star's barycentre-placed state, not from their
// frame's primary.
void Describe_Body(const System& sys, const double* state, int j, std::vector<std::string>& lines)
{
    lines.clear();
    if (j < 0 || j > sys.Bodies || state == nullptr || !Model_Ready(sys) || sys.state_length != 6 * sys.Bodies + 1)
        return;
    char text[160];
    const std::string label = Body_Label(sys, j);
    const bool pair = Is_Earth_Moon_Barycentre(sys, j);
    std::string title = !label.empty() ? label : j == 0 ? "the star" : "body " + std::to_string(j);
    if (pair) title += ": the Earth-Moon barycentre";
    lines.push_back(title);
    lines.push_back("mass " + Mass_Text(sys, j, sys.Mass[j]) + (pair ? " (the Earth and the Moon)" : ""));
    double x0[3], v0[3];
    Central_Body_State(sys, state, x0, v0);
    if (j == 0) {
        lines.push_back("distance from the barycentre " + Length_Text(sys, Length3(x0)));
        lines.push_back("speed " + Speed_Text(sys, Length3(v0)));
        return;
    }
    double d[3], w[3];
    for (int c = 0; c < 3; ++c) {
        d[c] = state[Position_Index(j, c)] - x0[c];
        // Velocities follow the positions, offset by coordinate_count.
        w[c] = state[sys.coordinate_count + Position_Index(j, c)] - v0[c];
    }
    const std::string star = Star_Words(sys);
    lines.push_back("distance from " + star + " " + Length_Text(sys, Length3(d)));
    lines.push_back("speed " + Speed_Text(sys, Length3(w)) + " about " + star);
    double relative[MAX_TABLE_ENTRIES][6], pair_mu[MAX_TABLE_ENTRIES];
    Frame_Relative_States(sys, state, sys.element_frame, relative, pair_mu);
    Orbit_Elements elements{};
    // The elements are computed in the system's element frame, so a Jacobi body's a, e and i refer
    // to the inner barycentre, while the distance shown above is from the star.
    const int orbit = State_To_Elements(relative[j], relative[j] + 3, pair_mu[j], elements);
    // A hyperbola shows a, e and i without a period. ORBIT_NONE shows e only.
    if (orbit == ORBIT_HYPERBOLA) {
        std::snprintf(text, sizeof text, ", e %.6g, i %.4g degrees", elements.Ecce, elements.Incl);
        lines.push_back("a hyperbola, a " + Length_Text(sys, elements.Sema) + text);
        return;
    }
    if (orbit != ORBIT_ELLIPSE) {
        std::snprintf(text, sizeof text, "an open orbit, e %.6g", elements.Ecce);
        lines.push_back(text);
        return;
    }
    std::snprintf(text, sizeof text, ", e %.6g, i %.4g degrees", elements.Ecce, elements.Incl);
    lines.push_back("a " + Length_Text(sys, elements.Sema) + text);
    // Kepler's third law with G = 1: P = 2π sqrt(a³ / mu). For example, a = 1 and mu = 1 give
    // about 6.283 time units.
    const double period = Two_Pi * std::sqrt(elements.Sema * elements.Sema * elements.Sema / pair_mu[j]);
    if (sys.time_unit_days > 0.0) std::snprintf(text, sizeof text, "period %.6g days", period * sys.time_unit_days);
    else std::snprintf(text, sizeof text, "period %.6g time units", period);
    lines.push_back(text);
}
