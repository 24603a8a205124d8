// orrery-batch: the simulation without the window. It loads a Work File by
// path, builds the Initial_State exactly as start-up does and calls
// Advance_Frame FRAMES times, printing the state of the reported frames (and
// optionally the total energy) for people who want the numbers.
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/core.h"
#include "scenario/scenario.h"

static void Usage()
{
    std::fprintf(stderr,
                 "usage: orrery-batch [--every K] [--csv] [--energy] WORK_FILE FRAMES\n"
                 "  WORK_FILE  a Work File, path used as given\n"
                 "  FRAMES     frames to advance (>= 0)\n"
                 "  --every K  also report every K-th frame (K >= 1)\n"
                 "  --csv      comma-separated rows, header without '#'\n"
                 "  --energy   add the total energy E and (E - E0)/|E0|\n");
}

static bool Parse_Count(const char* text, long long minimum, long long& value)
{
    if (text == nullptr || *text == '\0') return false;
    char* end = nullptr;
    errno = 0;
    const long long v = std::strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || v < minimum) return false;
    value = v;
    return true;
}

// Total energy of the N + 1 bodies, the central body where the barycentre
// condition puts it, moving so that the total momentum is zero.
static double Total_Energy(const double* state)
{
    const int N = Bodies;
    const int K = coordinate_count;
    double x0[3] = {0, 0, 0}, v0[3] = {0, 0, 0};
    for (int c = 0; c < 3; ++c) {
        double s = 0.0, w = 0.0;
        for (int j = 1; j <= N; ++j) {
            s = s + Mass[j] * state[Position_Index(j, c)];
            w = w + Mass[j] * state[K + Position_Index(j, c)];
        }
        x0[c] = (-s) / Mass[0];
        v0[c] = (-w) / Mass[0];
    }
    double kinetic = 0.5 * Mass[0] * (v0[0] * v0[0] + v0[1] * v0[1] + v0[2] * v0[2]);
    double potential = 0.0;
    for (int j = 1; j <= N; ++j) {
        const double* x = state + Position_Index(j, 0);
        const double* v = state + K + Position_Index(j, 0);
        kinetic += 0.5 * Mass[j] * (v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        const double d0[3] = {x[0] - x0[0], x[1] - x0[1], x[2] - x0[2]};
        potential -= Mass[0] * Mass[j] / std::sqrt(d0[0] * d0[0] + d0[1] * d0[1] + d0[2] * d0[2]);
        for (int i = j + 1; i <= N; ++i) {
            const double* y = state + Position_Index(i, 0);
            const double d[3] = {x[0] - y[0], x[1] - y[1], x[2] - y[2]};
            potential -= Mass[i] * Mass[j] / std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        }
    }
    return kinetic + potential;
}

static void Print_Header(bool csv, bool energy)
{
    const char sep = csv ? ',' : ' ';
    std::printf(csv ? "frame" : "# frame");
    std::printf("%ct", sep);
    const char* axes = "xyz";
    for (int j = 1; j <= Bodies; ++j)
        for (int c = 0; c < 3; ++c) std::printf("%c%c%d", sep, axes[c], j);
    for (int j = 1; j <= Bodies; ++j)
        for (int c = 0; c < 3; ++c) std::printf("%cv%c%d", sep, axes[c], j);
    if (energy) std::printf("%cE%cdE_rel", sep, sep);
    std::printf("\n");
}

static void Print_Row(long long frame, const double* state, bool csv, bool energy, double E,
                      double dE)
{
    const char sep = csv ? ',' : ' ';
    std::printf("%lld", frame);
    for (int i = 0; i < state_length; ++i) std::printf("%c%.17g", sep, state[i]);
    if (energy) std::printf("%c%.17g%c%.17g", sep, E, sep, dE);
    std::printf("\n");
}

static double Seconds_Since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int main(int argc, char** argv)
{
    long long every = 0;
    bool csv = false, energy = false;
    const char* path = nullptr;
    const char* frames_text = nullptr;
    for (int a = 1; a < argc; ++a) {
        if (std::strcmp(argv[a], "--every") == 0) {
            if (a + 1 >= argc || !Parse_Count(argv[a + 1], 1, every)) {
                std::fprintf(stderr, "orrery-batch: --every needs a whole number K >= 1\n");
                Usage();
                return 2;
            }
            ++a;
        } else if (std::strcmp(argv[a], "--csv") == 0) {
            csv = true;
        } else if (std::strcmp(argv[a], "--energy") == 0) {
            energy = true;
        } else if (std::strcmp(argv[a], "--help") == 0 || std::strcmp(argv[a], "-h") == 0) {
            Usage();
            return 0;
        } else if (argv[a][0] == '-' && argv[a][1] == '-') {
            std::fprintf(stderr, "orrery-batch: unknown option %s\n", argv[a]);
            Usage();
            return 2;
        } else if (path == nullptr) {
            path = argv[a];
        } else if (frames_text == nullptr) {
            frames_text = argv[a];
        } else {
            std::fprintf(stderr, "orrery-batch: unexpected argument %s\n", argv[a]);
            Usage();
            return 2;
        }
    }
    long long frames = 0;
    if (path == nullptr || frames_text == nullptr) {
        Usage();
        return 2;
    }
    if (!Parse_Count(frames_text, 0, frames)) {
        std::fprintf(stderr, "orrery-batch: FRAMES must be a whole number >= 0, not %s\n", frames_text);
        return 2;
    }

    const int result = Read_Config(path, Element_Table);
    if (result != 0) {
        char meaning[512];
        Describe_Read_Config_Error(result, meaning, sizeof meaning);
        std::fprintf(stderr, "Read_Config error %d: %s (%s)\n", result, meaning, path);
        return 1;
    }
    if (Build_States() == 0) {
        std::fprintf(stderr, "orrery-batch: out of memory for the state vectors\n");
        return 1;
    }

    const bool progress = isatty(STDERR_FILENO) != 0;
    const auto start = std::chrono::steady_clock::now();
    double last_progress = 0.0;

    const double E0 = energy ? Total_Energy(Current_State) : 0.0;
    double worst = 0.0;
    Print_Header(csv, energy);
    Print_Row(0, Current_State, csv, energy, E0, 0.0);
    for (long long r = 1; r <= frames; ++r) {
        Advance_Frame();
        double E = 0.0, dE = 0.0;
        if (energy) {
            E = Total_Energy(Current_State);
            dE = (E - E0) / std::fabs(E0);
            // A non-finite error sticks: it is the largest there is.
            if (std::isnan(dE)) worst = dE;
            else if (!std::isnan(worst) && std::fabs(dE) > worst) worst = std::fabs(dE);
        }
        if (r == frames || (every > 0 && r % every == 0)) Print_Row(r, Current_State, csv, energy, E, dE);
        if (progress && (r & 255) == 0) {
            const double elapsed = Seconds_Since(start);
            if (elapsed - last_progress >= 0.25) {
                last_progress = elapsed;
                std::fprintf(stderr, "\rframe %lld of %lld (%.0f%%)", r, frames,
                             100.0 * static_cast<double>(r) / static_cast<double>(frames));
            }
        }
    }
    std::fflush(stdout);
    const double wall = Seconds_Since(start);
    if (progress && last_progress > 0.0) std::fprintf(stderr, "\r%*s\r", 40, "");
    const long long steps = frames * (steps_per_frame > 0 ? steps_per_frame : 0);
    std::fprintf(stderr, "orrery-batch: %lld frames, %lld integration steps, %.3f s, %.0f steps/s\n",
                 frames, steps, wall, wall > 0 ? static_cast<double>(steps) / wall : 0.0);
    if (energy) std::fprintf(stderr, "orrery-batch: largest |dE/E0| = %.3g\n", worst);
    return 0;
}
