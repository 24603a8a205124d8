// The Work File reader. Each value is stored as soon as it is read, so a
// failed load leaves what came before the failing item; only a complete,
// valid file replaces the Body_Tables (through Setup_Bodies).
//
// The reader writes nothing anywhere: what it has to say besides its code
// (an optional item it ignores and why, text it leaves unread) goes, one
// line each, into the Read_Result it returns with the code, and the front
// end that asked prints or raises it. So a failure or a warning has one
// channel, whichever program reads the file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/core.h"
#include "scenario.h"

// One line said by the read, "PATH: ...", kept whole when it fits in what
// is left of the result's buffer and otherwise counted as left out.
__attribute__((format(printf, 2, 3))) static void Say(Read_Result& result, const char* format, ...)
{
    const size_t used = std::strlen(result.said);
    va_list measure, write;
    va_start(measure, format);
    va_copy(write, measure);
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length >= 0 && used + static_cast<size_t>(length) + 2 <= sizeof result.said) {
        std::vsnprintf(result.said + used, sizeof result.said - used, format, write);
        std::strcat(result.said, "\n");
    } else {
        result.left_out = result.left_out + 1;
    }
    va_end(write);
}

std::string Read_Said_Text(const Read_Result& result, const char* program)
{
    std::string text;
    for (const char* line = result.said; *line != '\0';) {
        const char* end = std::strchr(line, '\n');
        const size_t length = end != nullptr ? static_cast<size_t>(end - line) : std::strlen(line);
        text += std::string(program) + ": " + std::string(line, length) + "\n";
        line += length + (end != nullptr ? 1 : 0);
    }
    if (result.left_out > 0)
        text += std::string(program) + ": " + std::to_string(result.left_out) + " more of the reader's messages " +
                (result.left_out == 1 ? "was" : "were") + " left out\n";
    return text;
}

void Skip_To_Equals(FILE* file)
{
    int ch;
    do {
        ch = std::fgetc(file);
    } while (ch != '=' && ch != EOF);
}

// An integer as the conversion "%d" reads it (white space skipped, an
// optional sign, decimal digits, the first other character left unread),
// but with any number of digits: `beyond` tells whether the value lies
// outside what a 32-bit int holds, and `value` is then only its sign.
// Returns 1 when a number was read, 0 when the text is no number, EOF at the
// end of the file, as fscanf would.
static int Read_Integer(FILE* file, int& value, bool& beyond)
{
    int ch = std::fgetc(file);
    while (ch != EOF && std::isspace(ch)) ch = std::fgetc(file);
    if (ch == EOF) return EOF;
    bool negative = false;
    if (ch == '+' || ch == '-') {
        negative = ch == '-';
        ch = std::fgetc(file);
    }
    if (ch == EOF || !std::isdigit(ch)) {
        if (ch != EOF) std::ungetc(ch, file);
        return 0;
    }
    long long magnitude = 0;
    beyond = false;
    for (; ch != EOF && std::isdigit(ch); ch = std::fgetc(file)) {
        if (!beyond) magnitude = magnitude * 10 + (ch - '0');
        if (magnitude > static_cast<long long>(INT_MAX) + 1) beyond = true;
    }
    if (ch != EOF) std::ungetc(ch, file);
    if (!negative && magnitude > INT_MAX) beyond = true;
    if (beyond) value = negative ? -1 : 1;
    else value = static_cast<int>(negative ? -magnitude : magnitude);
    return 1;
}

// ---- The optional items after item 7 -------------------------------------------
// After the seven items a Work File may give, each after a label of its own,
// in any order: the length of one time unit in days, one name per body
// (central body first, one per line), the frame of the elements (one word)
// and the epoch of the elements (a Julian date, TDB). An item is recognised
// by its keyword at the very start of its label (white space before it
// skipped, letters in either case, the words apart by any white space, and
// no letter right after it), so that free text meets it only by intent:
// "Length of one time unit" (or "One time unit", "Time unit"), "Names",
// "Coordinates", "Epoch". They never
// make a read fail: a value that cannot be used is ignored with a message.
// Other text after item 7 is ignored, as it always was. What follows item 7
// is read up to OPTIONAL_TEXT_LIMIT bytes; more is said to be left unread.
enum { OPTIONAL_TEXT_LIMIT = 65536 };  // far more than 100 names need

// Whether `label` starts with the words of `keyword` (lower case, single
// spaces), as the rule above says.
static bool Label_Starts_With(const std::string& label, const char* keyword)
{
    size_t at = 0;
    while (at < label.size() && std::isspace(static_cast<unsigned char>(label[at]))) ++at;
    for (const char* k = keyword; *k != '\0'; ++k) {
        if (*k == ' ') {
            if (at >= label.size() || !std::isspace(static_cast<unsigned char>(label[at]))) return false;
            while (at < label.size() && std::isspace(static_cast<unsigned char>(label[at]))) ++at;
            continue;
        }
        if (at >= label.size() || std::tolower(static_cast<unsigned char>(label[at])) != *k) return false;
        ++at;
    }
    return at >= label.size() || !std::isalpha(static_cast<unsigned char>(label[at]));
}

static std::string Trimmed(const std::string& text)
{
    size_t from = 0, to = text.size();
    while (from < to && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
    while (to > from && std::isspace(static_cast<unsigned char>(text[to - 1]))) --to;
    return text.substr(from, to - from);
}

const char* Body_Name_Problem(const std::string& name)
{
    if (name.empty()) return "a name is empty";
    if (name.size() > BODY_NAME_SIZE - 1) return "a name is longer than 31 characters";
    for (const char ch : name)
        if (ch < 0x20 || ch > 0x7e) return "a name holds a character that cannot be shown (printable ASCII only)";
    if (name.find('=') != std::string::npos) return "a name holds '=', which ends a label";
    if (name.front() == ' ' || name.back() == ' ') return "a name begins or ends with a blank";
    return nullptr;
}

// An entry as the message about it quotes it: bytes that cannot be shown
// (a NUL, a control, one of a UTF-8 sequence) as \xNN, so that the console
// or the page shows what the file holds and nothing the bytes would do;
// the first QUOTED_BYTES of a long one.
enum { QUOTED_BYTES = 40 };
static std::string Quoted_Entry(const std::string& entry)
{
    std::string quoted = "\"";
    for (size_t i = 0; i < entry.size() && i < QUOTED_BYTES; ++i) {
        const unsigned char byte = static_cast<unsigned char>(entry[i]);
        char escaped[8];
        if (byte < 0x20 || byte > 0x7e || byte == '"' || byte == '\\') std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
        else std::snprintf(escaped, sizeof escaped, "%c", byte);
        quoted += escaped;
    }
    return quoted + (entry.size() > QUOTED_BYTES ? "\"..." : "\"");
}

// A list of one entry per body from `at` on, one per non-empty line, the
// central body first, until N + 1 are read or a line holds the '=' of the
// next label; `problem_of` says why an entry cannot stand, or nullptr. The
// whole list goes into `out` (and `given` is set), or with a message that
// the `what` are ignored none of it, which names the first body whose entry
// cannot stand. Returns where the reading stopped.
template <typename Problem>
static size_t Read_Body_List(Read_Result& result, const std::string& text, size_t at, int N, const char* path,
                             const char* what, Problem problem_of, char (&out)[MAX_TABLE_ENTRIES][BODY_NAME_SIZE],
                             bool& given)
{
    char entries[MAX_TABLE_ENTRIES][BODY_NAME_SIZE];
    int count = 0;
    const char* problem = nullptr;
    std::string whose;  // the body whose entry is the problem, and the entry
    while (at < text.size() && count < N + 1) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find('=') != std::string::npos) break;  // the next item's label
        at = end < text.size() ? end + 1 : end;
        const std::string entry = Trimmed(line);
        if (entry.empty()) continue;
        if (problem == nullptr && (problem = problem_of(entry)) != nullptr)
            whose = (count == 0 ? std::string("the central body's, ") : "body " + std::to_string(count) + "'s, ") +
                    Quoted_Entry(entry);
        std::snprintf(entries[count], BODY_NAME_SIZE, "%s", entry.c_str());
        ++count;
    }
    if (count < N + 1 || problem != nullptr) {
        Say(result, "%s: the %s are ignored: %s", path, what,
            problem != nullptr ? (std::string(problem) + ": " + whose).c_str()
                               : (std::to_string(count) + " given for the central body and " + std::to_string(N) +
                                  " bodies, one per line")
                                     .c_str());
        return at;
    }
    std::memcpy(out, entries, sizeof entries);
    given = true;
    return at;
}

// The names, as Read_Body_List reads them.
static size_t Read_Names(System& system, Read_Result& result, const std::string& text, size_t at, int N,
                         const char* path)
{
    return Read_Body_List(result, text, at, N, path, "names", Body_Name_Problem, system.Body_Names, system.names_given);
}

// Why `texture` cannot stand in a Work File's texture list, or nullptr: an
// image of images/ by its name, with or without ".tga" (letters, digits,
// '-', '_'), that exists in a data folder, or a plain colour "#rrggbb".
static const char* Texture_Problem(const std::string& texture, std::string& missing)
{
    if (!texture.empty() && texture[0] == '#') {
        if (texture.size() == 7 && texture.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos)
            return nullptr;
        return "a colour is not \"#rrggbb\" in hexadecimal";
    }
    if (texture.empty() || texture.size() > BODY_NAME_SIZE - 1) return "an image name is empty or longer than 31 characters";
    if (texture.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.") !=
            std::string::npos ||
        texture[0] == '.')
        return "an image name holds a character other than letters, digits, '-', '_' or its \".tga\"";
    std::string file = texture;
    if (file.size() < 4 || file.compare(file.size() - 4, 4, ".tga") != 0) file += ".tga";
    if (Find_Data_File("images/" + file).empty()) {
        missing = "images/" + file + " is in none of " + Data_Folders_Text();
        return missing.c_str();
    }
    return nullptr;
}

// The textures, as Read_Body_List reads them.
static size_t Read_Textures(System& system, Read_Result& result, const std::string& text, size_t at, int N,
                            const char* path)
{
    std::string missing;  // the message of an image that is in no data folder
    return Read_Body_List(
        result, text, at, N, path, "textures",
        [&missing](const std::string& texture) { return Texture_Problem(texture, missing); }, system.Body_Textures,
        system.textures_given);
}

// A number after a label; `what` names the item and `why` says what it
// must be, in the message when the text there is no number `valid` accepts.
static size_t Read_Number_Item(Read_Result& result, const std::string& text, size_t at, const char* path,
                               const char* what, const char* why, bool (*valid)(double), double& value, bool& given)
{
    const char* start = text.c_str() + at;
    char* end = nullptr;
    const double number = std::strtod(start, &end);
    if (end == start || !std::isfinite(number) || !valid(number)) {
        Say(result, "%s: the %s is ignored: %s", path, what, why);
        return at;
    }
    value = number;
    given = true;
    return at + static_cast<size_t>(end - start);
}

static bool Positive(double x) { return x > 0.0; }
static bool Any_Date(double) { return true; }

// The frame's word: one of Frame_Word's, in either case.
// The integrator's word (Integrator_Name's), in either case.
static size_t Read_Integrator(System& system, Read_Result& result, const std::string& text, size_t at, const char* path)
{
    size_t from = at;
    while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
    size_t to = from;
    while (to < text.size() && std::isalnum(static_cast<unsigned char>(text[to]))) ++to;
    std::string word = text.substr(from, to - from);
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const int32_t kind = Integrator_Of_Name(word.c_str());
    if (kind >= 0) {
        system.integrator = kind;
        return to;
    }
    Say(result, "%s: the integrator \"%s\" is ignored (yoshida6 or adaptive): Yoshida-6 runs", path,
        word.substr(0, 40).c_str());
    return at;
}

static size_t Read_Frame(System& system, Read_Result& result, const std::string& text, size_t at, const char* path)
{
    size_t from = at;
    while (from < text.size() && std::isspace(static_cast<unsigned char>(text[from]))) ++from;
    size_t to = from;
    while (to < text.size() && std::isalpha(static_cast<unsigned char>(text[to]))) ++to;
    std::string word = text.substr(from, to - from);
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (const int32_t frame : {FRAME_BARYCENTRIC, FRAME_HELIOCENTRIC, FRAME_JACOBI})
        if (word == Frame_Word(frame)) {
            system.element_frame = frame;
            return to;
        }
    Say(result,
        "%s: the coordinates \"%s\" are ignored (heliocentric, jacobi or barycentric): the elements are taken as "
        "barycentric",
        path, word.substr(0, 40).c_str());
    return at;
}

// The text after item 7, read to the end of the file. The optional items
// change the system, so a pipe or a terminal is read until its writer
// closes it, as any program reads a file from a pipe: an item that comes
// late is never left out. Past OPTIONAL_TEXT_LIMIT bytes, or when the
// reading fails, the rest is not read, and a message says so.
static std::string Optional_Text(Read_Result& result, FILE* file, const char* path)
{
    std::string text;
    int ch;
    while ((ch = std::fgetc(file)) != EOF && text.size() < OPTIONAL_TEXT_LIMIT) text += static_cast<char>(ch);
    if (ch != EOF)
        Say(result, "%s: what follows item 7 is longer than %d bytes: the rest is not read", path,
            static_cast<int>(OPTIONAL_TEXT_LIMIT));
    else if (std::ferror(file))
        Say(result, "%s: what follows item 7 could not be read to its end (%s): the rest is not read", path,
            std::strerror(errno));
    return text;
}

// A file that gives its time unit but neither the length nor the mass
// unit: a time unit of 58.1324409 days (within a part in a million) is the
// one that solar masses and au make with G = 1, and such files were always
// shown in solar masses and au; any other says nothing of its units.
void Imply_Units(System& system)
{
    if (system.time_unit_days > 0.0 && std::fabs(system.time_unit_days / 58.1324409 - 1.0) < 1e-6) {
        system.length_unit_au = 1.0;
        system.mass_unit_solar = 1.0;
    }
}

static void Read_Optional_Items(System& system, Read_Result& result, FILE* file, int N, const char* path)
{
    system.names_given = false;
    system.time_unit_days = 0.0;
    system.element_frame = FRAME_BARYCENTRIC;
    system.epoch_given = false;
    system.epoch_jd = 0.0;
    system.textures_given = false;
    system.length_unit_au = 0.0;
    system.mass_unit_solar = 0.0;
    system.integrator = INTEGRATOR_YOSHIDA6;
    const std::string text = Optional_Text(result, file, path);
    size_t at = 0;
    bool unit_given = false, length_given = false, mass_given = false;
    for (;;) {
        const size_t equals = text.find('=', at);
        if (equals == std::string::npos) break;
        const std::string label = text.substr(at, equals - at);
        at = equals + 1;
        if (Label_Starts_With(label, "names")) at = Read_Names(system, result, text, at, N, path);
        else if (Label_Starts_With(label, "length of one time unit") || Label_Starts_With(label, "one time unit") ||
                 Label_Starts_With(label, "time unit"))
            at = Read_Number_Item(result, text, at, path, "time unit", "it is not a number of days above 0", Positive,
                                  system.time_unit_days, unit_given);
        else if (Label_Starts_With(label, "length unit"))
            at = Read_Number_Item(result, text, at, path, "length unit", "it is not a number of au above 0", Positive,
                                  system.length_unit_au, length_given);
        else if (Label_Starts_With(label, "mass unit"))
            at = Read_Number_Item(result, text, at, path, "mass unit", "it is not a number of solar masses above 0",
                                  Positive, system.mass_unit_solar, mass_given);
        else if (Label_Starts_With(label, "textures")) at = Read_Textures(system, result, text, at, N, path);
        else if (Label_Starts_With(label, "coordinates")) at = Read_Frame(system, result, text, at, path);
        else if (Label_Starts_With(label, "integrator")) at = Read_Integrator(system, result, text, at, path);
        else if (Label_Starts_With(label, "epoch"))
            at = Read_Number_Item(result, text, at, path, "epoch", "it is not a Julian date", Any_Date, system.epoch_jd,
                                  system.epoch_given);
    }
    if (!length_given && !mass_given) Imply_Units(system);
}

// The Work File's base name without ".txt": the system's name on screen and
// in file names.
std::string System_Name_Of(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    std::string base = slash != nullptr ? slash + 1 : path;
    if (base.size() > 4 && base.compare(base.size() - 4, 4, ".txt") == 0) base.resize(base.size() - 4);
    return base.substr(0, SYSTEM_NAME_SIZE - 1);
}

static void Set_System_Name(System& system, const char* path)
{
    std::snprintf(system.system_name, sizeof system.system_name, "%s", System_Name_Of(path).c_str());
}

const char* Body_Name(const System& system, int i)
{
    return system.names_given && i >= 0 && i <= system.Bodies ? system.Body_Names[i] : nullptr;
}

// Opens a Work File for reading, or returns nullptr. A directory is not a
// Work File, and a FIFO with no writer must not block the program: it is
// opened without waiting and then read like any stream, to its end (at once
// when nobody writes to it, or when its writer closes it).
static FILE* Open_Work_File(const char* path)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        close(fd);
        return nullptr;
    }
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    FILE* file = fdopen(fd, "r");
    if (file == nullptr) close(fd);
    return file;
}

static int Read_Config_In_C(System& system, const char* path, Orbit_Elements* elements, Read_Result& result)
{
    FILE* file = Open_Work_File(path);
    if (file == nullptr) return READ_CONFIG_CANNOT_OPEN;

    int N = 0;
    bool beyond = false;
    Skip_To_Equals(file);
    if (Read_Integer(file, N, beyond) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_BODIES;
    }
    // The tables hold 100 entries with index 0 for the central body.
    if (beyond || N < 0 || N > MAX_BODIES) {
        std::fclose(file);
        return READ_CONFIG_BAD_COUNT;
    }

    double h = 0.0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%lf", &h) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_STEP;
    }
    system.step_size = h;

    int k = 0;
    Skip_To_Equals(file);
    if (Read_Integer(file, k, beyond) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_STEP;
    }
    // A count that no int holds would wrap to another one.
    if (beyond) {
        std::fclose(file);
        return READ_CONFIG_BAD_STEPS;
    }
    system.steps_per_frame = k;

    double mass0 = 0.0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%lf", &mass0) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_MASS0;
    }
    double* work_masses = system.work_masses;
    for (int i = 0; i <= N; ++i) work_masses[i] = 0.0;
    work_masses[0] = mass0;

    Skip_To_Equals(file);
    for (int i = 1; i <= N; ++i) {
        double m, a, e, incl, M, om, Om, radd;
        if (std::fscanf(file, "%lf %lf %lf %lf %lf %lf %lf %lf", &m, &a, &e, &incl, &M, &om, &Om, &radd) != 8) {
            std::fclose(file);
            return -(i + 9);
        }
        work_masses[i] = m;
        elements[i] = Orbit_Elements{a, e, incl, M, om, Om, MEAN_ANOMALY, 1};
        system.Radius_Table[i] = radd;
    }

    double physical_period = 0.0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%lf", &physical_period) != 1) {
        std::fclose(file);
        return -(N + 1);
    }

    int evolution_steps = 0;
    Skip_To_Equals(file);
    const int got = Read_Integer(file, evolution_steps, beyond);  // not used: any size will do
    if (got == 1) Read_Optional_Items(system, result, file, N, path);
    std::fclose(file);
    if (got != 1) return -(N + 3);

    for (int j = 0; j <= N; ++j)
        if (work_masses[j] < 0) return READ_CONFIG_NEGATIVE_MASS;

    if (Setup_Bodies(system, N, work_masses) == 0) return READ_CONFIG_NO_MEMORY;
    Set_System_Name(system, path);
    return READ_CONFIG_OK;
}

Read_Result Read_Config(System& system, const char* path, Orbit_Elements* elements)
{
    Read_Result result;
    const locale_t previous = Use_C_Numbers();
    result.code = Read_Config_In_C(system, path, elements, result);
    Restore_Numbers(previous);
    return result;
}

// Everything Read_Config stores before it can still fail.
struct Read_Tables {
    double step_size;
    int steps_per_frame;
    double work_masses[MAX_TABLE_ENTRIES];
    Orbit_Elements elements[MAX_TABLE_ENTRIES];
    double radii[MAX_TABLE_ENTRIES];
    char names[MAX_TABLE_ENTRIES][BODY_NAME_SIZE];
    bool names_given;
    double time_unit_days;
    int32_t element_frame;
    bool epoch_given;
    double epoch_jd;
    char textures[MAX_TABLE_ENTRIES][BODY_NAME_SIZE];
    bool textures_given;
    double length_unit_au, mass_unit_solar;
    int32_t integrator;
};

static void Save_Tables(const System& s, Read_Tables& saved, const Orbit_Elements* elements)
{
    saved.step_size = s.step_size;
    saved.steps_per_frame = s.steps_per_frame;
    std::memcpy(saved.work_masses, s.work_masses, sizeof saved.work_masses);
    std::memcpy(saved.elements, elements, sizeof saved.elements);
    std::memcpy(saved.radii, s.Radius_Table, sizeof saved.radii);
    std::memcpy(saved.names, s.Body_Names, sizeof saved.names);
    saved.names_given = s.names_given;
    saved.time_unit_days = s.time_unit_days;
    saved.element_frame = s.element_frame;
    saved.epoch_given = s.epoch_given;
    saved.epoch_jd = s.epoch_jd;
    saved.integrator = s.integrator;
    std::memcpy(saved.textures, s.Body_Textures, sizeof saved.textures);
    saved.textures_given = s.textures_given;
    saved.length_unit_au = s.length_unit_au;
    saved.mass_unit_solar = s.mass_unit_solar;
}

static void Restore_Tables(System& s, const Read_Tables& saved, Orbit_Elements* elements)
{
    s.step_size = saved.step_size;
    s.steps_per_frame = saved.steps_per_frame;
    std::memcpy(s.work_masses, saved.work_masses, sizeof saved.work_masses);
    std::memcpy(elements, saved.elements, sizeof saved.elements);
    std::memcpy(s.Radius_Table, saved.radii, sizeof saved.radii);
    std::memcpy(s.Body_Names, saved.names, sizeof saved.names);
    s.names_given = saved.names_given;
    s.time_unit_days = saved.time_unit_days;
    s.element_frame = saved.element_frame;
    s.epoch_given = saved.epoch_given;
    s.epoch_jd = saved.epoch_jd;
    s.integrator = saved.integrator;
    std::memcpy(s.Body_Textures, saved.textures, sizeof saved.textures);
    s.textures_given = saved.textures_given;
    s.length_unit_au = saved.length_unit_au;
    s.mass_unit_solar = saved.mass_unit_solar;
}

Read_Result Read_Config_Keeping(System& system, const char* path, Orbit_Elements* elements)
{
    // 10 KB: kept off the stack, which a caller's thread may have little of.
    std::unique_ptr<Read_Tables> saved(new (std::nothrow) Read_Tables);
    if (saved == nullptr) {
        Read_Result refused;
        refused.code = READ_CONFIG_NO_MEMORY;
        return refused;
    }
    Save_Tables(system, *saved, elements);
    Read_Result result = Read_Config(system, path, elements);
    if (result.code != READ_CONFIG_OK) Restore_Tables(system, *saved, elements);
    return result;
}

int Load_System(System& s, const System_Description& system)
{
    const int N = system.bodies;
    if (N < 0 || N > MAX_BODIES) return READ_CONFIG_BAD_COUNT;
    for (int j = 0; j <= N; ++j)
        if (system.masses[j] < 0) return READ_CONFIG_NEGATIVE_MASS;
    std::unique_ptr<Read_Tables> saved(new (std::nothrow) Read_Tables);
    if (saved == nullptr) return READ_CONFIG_NO_MEMORY;
    Save_Tables(s, *saved, s.Element_Table);
    s.step_size = system.step_size;
    s.steps_per_frame = system.steps_per_frame;
    for (int i = 0; i <= N; ++i) s.work_masses[i] = system.masses[i];
    for (int i = 1; i <= N; ++i) {
        const double* e = system.elements[i];
        s.Element_Table[i] = Orbit_Elements{e[0], e[1], e[2], e[3], e[4], e[5], MEAN_ANOMALY, 1};
        s.Radius_Table[i] = system.radii[i];
    }
    s.names_given = system.names != nullptr;
    if (s.names_given)
        for (int i = 0; i <= N; ++i) std::snprintf(s.Body_Names[i], BODY_NAME_SIZE, "%s", system.names[i]);
    s.time_unit_days = system.time_unit_days > 0 ? system.time_unit_days : 0.0;
    s.element_frame = system.frame;
    s.epoch_given = system.epoch_given;
    s.epoch_jd = system.epoch_given ? system.epoch_jd : 0.0;
    s.integrator = system.integrator;
    s.textures_given = false;
    s.length_unit_au = system.length_unit_au > 0 ? system.length_unit_au : 0.0;
    s.mass_unit_solar = system.mass_unit_solar > 0 ? system.mass_unit_solar : 0.0;
    if (!(system.length_unit_au > 0) && !(system.mass_unit_solar > 0)) Imply_Units(s);
    if (Setup_Bodies(s, N, s.work_masses) == 0) {
        Restore_Tables(s, *saved, s.Element_Table);
        return READ_CONFIG_NO_MEMORY;
    }
    std::snprintf(s.system_name, sizeof s.system_name, "%s", system.name != nullptr ? system.name : "");
    return READ_CONFIG_OK;
}
