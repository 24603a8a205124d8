// The plausibility check of a loaded system: what it holds that makes no
// orbit or no motion, and the signs of a typo in its Work File, one line
// each. The reader's rules stay as they are (stored files rely on them);
// this only reads, the system and the file alike, and changes no bit of
// either. Every program runs it after every load and says its lines in its
// own way (console, standard error, warnings, the page), so the words are
// the same everywhere.
//
// The second look at the text is independent of the reader: it finds the
// items by their '=' as the reader does, but splits the text into words at
// white space, so that a number that runs into letters ("0.0O2", which the
// reader takes as 0.0 and a label "O2 ...") and a body whose eight numbers
// do not stand on one line (seven on a line, the eighth taken from the next
// label) are seen with their line numbers.
#include <sys/stat.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/core.h"
#include "scenario.h"

namespace {

// The text of a regular file, at most this much; a pipe or a device is not
// read a second time.
const size_t Text_Look_Limit = 4 << 20;

std::string Number_Text(double x)
{
    char text[40];
    std::snprintf(text, sizeof text, "%.9g", x);
    return text;
}

std::string Body_Words(const System& system, int i)
{
    std::string words = "body " + std::to_string(i);
    if (const char* name = Body_Name(system, i)) words += std::string(" (") + name + ")";
    return words;
}

void Add(std::vector<Plausibility_Message>& out, bool refused, const std::string& text)
{
    out.push_back({text, refused});
}

// The step and the steps per frame.
void Check_Time(const System& system, std::vector<Plausibility_Message>& out)
{
    const double h = system.step_size;
    if (!std::isfinite(h))
        Add(out, true, "the integration step is " + Number_Text(h) + ", not a finite number: the state will be NaN");
    else if (h == 0)
        Add(out, true, "the integration step is 0: time will not move");
    else if (h < 0)
        Add(out, false, "the integration step is " + Number_Text(h) + ", below 0: time will run backward");
    if (system.steps_per_frame <= 0)
        Add(out, true,
            "the steps per frame are " + std::to_string(system.steps_per_frame) + ", not above 0: time will not move");
}

// Why body i's elements give no orbit, or "".
std::string No_Orbit(const Orbit_Elements& el)
{
    const double a = el.Sema, e = el.Ecce;
    const struct {
        const char* name;
        double value;
    } numbers[] = {{"a", el.Sema}, {"e", el.Ecce}, {"the inclination", el.Incl}, {"the mean anomaly", el.Mean},
                   {"the argument of pericentre", el.omeg}, {"the node", el.Omeg}};
    for (const auto& n : numbers)
        if (!std::isfinite(n.value)) return std::string(n.name) + " is " + Number_Text(n.value) + ", not a finite number";
    if (e == 1) return "e = 1 is a parabola, which a and e cannot give";
    if (e > 1 && !(a < 0))
        return "e = " + Number_Text(e) + " with a = " + Number_Text(a) + " gives no orbit (a hyperbola has a below 0)";
    if (e < 1 && !(a > 0))
        return "a = " + Number_Text(a) + " with e = " + Number_Text(e) + " gives no orbit (an ellipse has a above 0)";
    return "";
}

// The masses, each body's orbit and its state after the conversion, and
// the drawing radii.
void Check_Bodies(const System& system, std::vector<Plausibility_Message>& out)
{
    const int N = system.Bodies;
    const double* Mass = system.Mass;
    if (Mass == nullptr) return;
    if (!std::isfinite(Mass[0]))
        Add(out, true, "the central mass is " + Number_Text(Mass[0]) + ", not a finite number: the state will be NaN");
    else if (Mass[0] <= 0)
        Add(out, true, "the central mass is " + Number_Text(Mass[0]) + ": nothing holds the bodies on their orbits");
    const double* state = system.Initial_State;
    const bool state_built = state != nullptr && system.state_length == 6 * N + 1;
    double smallest = INFINITY;  // the smallest orbit: a, or a hyperbola's pericentre distance
    std::vector<bool> orbit(N + 1, false);
    bool any_none = false;
    for (int i = 1; i <= N; ++i) {
        const std::string body = Body_Words(system, i);
        const std::string why = !std::isfinite(Mass[i])
                                    ? "the mass is " + Number_Text(Mass[i]) + ", not a finite number"
                                    : No_Orbit(system.Element_Table[i]);
        if (!why.empty()) {
            Add(out, true, body + ": " + why);
            any_none = true;
        } else {
            orbit[i] = true;
        }
    }
    // Heliocentric and Jacobi states are placed about the barycentre of
    // all bodies: one body without an orbit makes every state NaN, and that
    // body has been named.
    const bool shared = system.element_frame == FRAME_HELIOCENTRIC || system.element_frame == FRAME_JACOBI;
    for (int i = 1; i <= N; ++i) {
        if (!orbit[i]) continue;
        const Orbit_Elements& el = system.Element_Table[i];
        const std::string body = Body_Words(system, i);
        if (state_built && !(any_none && shared)) {
            bool finite = true;
            for (int c = 0; c < 3; ++c)
                finite = finite && std::isfinite(state[Position_Index(i, c)]) &&
                         std::isfinite(state[system.coordinate_count + Position_Index(i, c)]);
            if (!finite) {
                Add(out, true, body + ": its position or velocity is not finite after the conversion of its elements");
                orbit[i] = false;
                continue;
            }
        }
        const double size = el.Ecce > 1 ? el.Sema * (1 - el.Ecce) : el.Sema;
        if (size < smallest) smallest = size;
    }
    for (int i = 1; i <= N; ++i) {
        const double radius = system.Radius_Table[i];
        if (!(radius > 0) || !std::isfinite(radius))
            Add(out, false, Body_Words(system, i) + ": the drawing radius is " + Number_Text(radius) +
                                ", not above 0: the body is not seen");
        else if (orbit[i] && radius > smallest)
            Add(out, false, Body_Words(system, i) + ": the drawing radius " + Number_Text(radius) +
                                " is larger than the smallest orbit (" + Number_Text(smallest) + ")");
    }
}

// ---- The second look at the text -------------------------------------------------
struct Word {
    size_t at, size;
    int line;
};

struct Text_Look {
    std::string text;
    size_t at = 0;
    int line = 1;  // the line of `at`

    void Move_To(size_t to)
    {
        for (; at < to && at < text.size(); ++at)
            if (text[at] == '\n') ++line;
    }
    // Past the next '='; false at the end of the text.
    bool Skip_To_Equals()
    {
        const size_t equals = text.find('=', at);
        if (equals == std::string::npos) return false;
        Move_To(equals + 1);
        return true;
    }
    // The next word: the characters up to white space or a '=', after white
    // space; false when a '=' or the end comes first.
    bool Next_Word(Word& word)
    {
        while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) Move_To(at + 1);
        if (at >= text.size() || text[at] == '=') return false;
        size_t end = at;
        while (end < text.size() && text[end] != '=' && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
        word = Word{at, end - at, line};
        return true;
    }
};

// How many characters of `word` the reader takes as a number: a real as
// "%lf" reads it, or an integer's sign and digits; 0 when none.
size_t Number_Length(const std::string& word, bool integer)
{
    if (integer) {
        size_t k = word[0] == '+' || word[0] == '-' ? 1 : 0;
        const size_t digits = k;
        while (k < word.size() && std::isdigit(static_cast<unsigned char>(word[k]))) ++k;
        return k > digits ? k : 0;
    }
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return static_cast<size_t>(end - word.c_str());
}

// A number that runs into other text: said, and the look moves on where the
// reader does, after the number. False when the word is no number at all
// (the read fails there, and says so itself).
bool Look_At_Number(Text_Look& look, const Word& word, bool integer, const std::string& what,
                    std::vector<Plausibility_Message>& out)
{
    const std::string text = look.text.substr(word.at, word.size);
    const size_t number = Number_Length(text, integer);
    if (number == 0) return false;
    if (number < text.size()) {
        // A letter O and a digit 0 look alike in many fonts: named.
        const char first = text[number];
        const std::string letter = std::isalpha(static_cast<unsigned char>(first))
                                       ? std::string(" (the letter ") + first + ", not a digit)"
                                       : "";
        Add(out, false,
            "line " + std::to_string(word.line) + ": " + what + " \"" + text + "\" runs into \"" +
                text.substr(number) + "\"" + letter + ": read as " + text.substr(0, number) + ", \"" +
                text.substr(number) + "\" joins the next label");
    }
    look.Move_To(word.at + number);
    return true;
}

// An item after its label: a number of one word.
bool Look_At_Item(Text_Look& look, bool integer, const std::string& what, std::vector<Plausibility_Message>& out)
{
    Word word;
    return look.Skip_To_Equals() && look.Next_Word(word) && Look_At_Number(look, word, integer, what, out);
}

void Look_At_Body_Lines(Text_Look& look, int N, std::vector<Plausibility_Message>& out)
{
    if (!look.Skip_To_Equals()) return;
    bool shifted = false;  // one body off its line: the later ones move with it and are not told
    for (int i = 1; i <= N; ++i) {
        int first_line = 0, last_line = 0, on_first = 0;
        for (int k = 0; k < 8; ++k) {
            Word word;
            if (!look.Next_Word(word)) return;
            const std::string what = "body " + std::to_string(i) + "'s number " + std::to_string(k + 1);
            if (!Look_At_Number(look, word, false, what, out)) return;
            if (k == 0) first_line = word.line;
            if (word.line == first_line) ++on_first;
            last_line = word.line;
        }
        if (last_line != first_line && !shifted) {
            shifted = true;
            Add(out, false,
                "line " + std::to_string(first_line) + ": body " + std::to_string(i) +
                    "'s numbers are not all on one line (" + std::to_string(on_first) + " on line " +
                    std::to_string(first_line) + ", the rest on line " + std::to_string(last_line) +
                    "): one missing or too many?");
        }
        // More numbers on the last body's line: the reader takes them as
        // the start of the next label.
        Word next;
        if (i == N && !shifted && look.Next_Word(next) && next.line == last_line &&
            Number_Length(look.text.substr(next.at, next.size), false) > 0)
            Add(out, false,
                "line " + std::to_string(last_line) + ": body " + std::to_string(i) +
                    "'s line holds more than eight numbers: the rest joins the next label");
    }
}

void Look_At_Text(const char* path, int N, std::vector<Plausibility_Message>& out)
{
    struct stat info;
    if (path == nullptr || stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return;
    FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return;
    Text_Look look;
    char buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0 && look.text.size() < Text_Look_Limit)
        look.text.append(buffer, got);
    std::fclose(file);
    if (!Look_At_Item(look, true, "the number of bodies", out)) return;
    if (!Look_At_Item(look, false, "the integration step", out)) return;
    if (!Look_At_Item(look, true, "the steps per frame", out)) return;
    if (!Look_At_Item(look, false, "the central mass", out)) return;
    Look_At_Body_Lines(look, N, out);
    if (!Look_At_Item(look, false, "the period", out)) return;
    Look_At_Item(look, true, "the frames to evolve", out);
}

}  // namespace

std::vector<Plausibility_Message> Check_Plausibility(const System& system, const char* path)
{
    std::vector<Plausibility_Message> out;
    if (!Model_Ready(system)) return out;
    const locale_t previous = Use_C_Numbers();
    Look_At_Text(path, system.Bodies, out);
    Restore_Numbers(previous);
    Check_Time(system, out);
    Check_Bodies(system, out);
    return out;
}

std::vector<std::string> Plausibility_Messages(const System& system, const char* path)
{
    std::vector<std::string> lines;
    for (const Plausibility_Message& m : Check_Plausibility(system, path)) lines.push_back(m.text);
    return lines;
}

bool State_Finite(const System& system, const double* state)
{
    if (state == nullptr) return true;
    for (int i = 0; i < system.state_length; ++i)
        if (!std::isfinite(state[i])) return false;
    return true;
}

std::string Not_Finite_Message(long long frame)
{
    return "frame " + std::to_string(frame) + ": the state is not finite (NaN or infinite): the orbits no longer hold";
}

std::vector<std::string> Report_Plausibility(const System& system, const char* path, FILE* out, const char* prefix)
{
    const std::vector<std::string> lines = Plausibility_Messages(system, path);
    std::fflush(stdout);  // the console's lines stay in order
    for (const std::string& line : lines) std::fprintf(out, "%s%s\n", prefix, line.c_str());
    std::fflush(out);
    return lines;
}
