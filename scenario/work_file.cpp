// The Work File reader. Each value is stored as soon as it is read, so a
// failed load leaves what came before the failing item; only a complete,
// valid file replaces the Body_Tables (through Setup_Bodies).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "core/core.h"
#include "scenario.h"

double Radius_Table[100] = {};
double work_masses[100] = {};

void Skip_To_Equals(FILE* file)
{
    int ch;
    do {
        ch = std::fgetc(file);
    } while (ch != '=' && ch != EOF);
}

// Opens a Work File for reading, or returns nullptr. A directory is not a
// Work File, and a FIFO with no writer must not block the program: it is
// opened without waiting and then read like any stream (at its end at once
// when nobody writes to it).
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

int Read_Config(const char* path, Orbit_Elements* elements)
{
    FILE* file = Open_Work_File(path);
    if (file == nullptr) return READ_CONFIG_CANNOT_OPEN;

    int N = 0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%d", &N) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_BODIES;
    }
    // The tables hold 100 entries with index 0 for the central body.
    if (N < 0 || N > MAX_BODIES) {
        std::fclose(file);
        return READ_CONFIG_BAD_COUNT;
    }

    double h = 0.0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%lf", &h) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_STEP;
    }
    step_size = h;

    int k = 0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%d", &k) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_STEP;
    }
    steps_per_frame = k;

    double mass0 = 0.0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%lf", &mass0) != 1) {
        std::fclose(file);
        return READ_CONFIG_NO_MASS0;
    }
    for (int i = 0; i <= N; ++i) work_masses[i] = 0.0;
    work_masses[0] = mass0;

    Skip_To_Equals(file);
    for (int i = 1; i <= N; ++i) {
        double m, a, e, incl, M, om, Om, radd;
        if (std::fscanf(file, "%lf %lf %lf %lf %lf %lf %lf %lf", &m, &a, &e, &incl, &M, &om, &Om,
                        &radd) != 8) {
            std::fclose(file);
            return -(i + 9);
        }
        work_masses[i] = m;
        elements[i] = Orbit_Elements{a, e, incl, M, om, Om, MEAN_ANOMALY, 1};
        Radius_Table[i] = radd;
    }

    double physical_period = 0.0;
    Skip_To_Equals(file);
    if (std::fscanf(file, "%lf", &physical_period) != 1) {
        std::fclose(file);
        return -(N + 1);
    }

    int evolution_steps = 0;
    Skip_To_Equals(file);
    const int got = std::fscanf(file, "%d", &evolution_steps);
    std::fclose(file);
    if (got != 1) return -(N + 3);

    for (int j = 0; j <= N; ++j)
        if (work_masses[j] < 0) return READ_CONFIG_NEGATIVE_MASS;

    if (Setup_Bodies(N, work_masses) == 0) return READ_CONFIG_NO_MEMORY;
    return READ_CONFIG_OK;
}

int Load_Work_File(const char* name)
{
    char path[WORK_NAME_SIZE] = {};
    if (std::strlen(name) > WORK_NAME_MAX) return READ_CONFIG_CANNOT_OPEN;
    std::snprintf(path, sizeof path, "%s.txt", name);
    return Read_Config(path, Element_Table);
}

static void Append(char* text, int size, bool& first, const char* piece)
{
    const size_t used = std::strlen(text);
    if (used + 1 >= static_cast<size_t>(size)) return;
    std::snprintf(text + used, size - used, "%s%s", first ? "" : "; or ", piece);
    first = false;
}

void Describe_Read_Config_Error(int code, char* text, int size)
{
    if (size <= 0) return;
    text[0] = '\0';
    bool first = true;
    char piece[96];
    switch (code) {
    case READ_CONFIG_OK: Append(text, size, first, "success"); return;
    case READ_CONFIG_CANNOT_OPEN: Append(text, size, first, "the file cannot be opened for reading"); return;
    case READ_CONFIG_NEGATIVE_MASS: Append(text, size, first, "a mass is negative"); return;
    case READ_CONFIG_NO_MEMORY: Append(text, size, first, "out of memory while setting up the bodies"); return;
    case READ_CONFIG_BAD_COUNT: Append(text, size, first, "the number of bodies is outside 0..99"); return;
    default: break;
    }
    if (code == READ_CONFIG_NO_BODIES) Append(text, size, first, "the number of bodies is not an integer");
    if (code == READ_CONFIG_NO_STEP)
        Append(text, size, first, "the step size is not a number or the steps per frame not an integer");
    if (code == READ_CONFIG_NO_MASS0) Append(text, size, first, "the central mass is not a number");
    const int line = -code - 9;
    if (line >= 1 && line <= MAX_BODIES) {
        std::snprintf(piece, sizeof piece, "body line %d does not hold eight numbers", line);
        Append(text, size, first, piece);
    }
    const int after_period = -code - 1;
    if (after_period >= 0 && after_period <= MAX_BODIES) {
        std::snprintf(piece, sizeof piece, "the physical period is missing after %d body lines", after_period);
        Append(text, size, first, piece);
    }
    const int after_steps = -code - 3;
    if (after_steps >= 0 && after_steps <= MAX_BODIES) {
        std::snprintf(piece, sizeof piece, "the evolution steps are missing after %d body lines", after_steps);
        Append(text, size, first, piece);
    }
    if (first) Append(text, size, first, "unknown error");
}
