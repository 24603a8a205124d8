// Runs a program as a real process for the tests: stdin from a string,
// stdout and stderr captured, exit status returned.
#ifndef ORRERY_TESTS_PROCESS_H
#define ORRERY_TESTS_PROCESS_H

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

struct Process_Result {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string Slurp(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void Spit(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// `command` is run by /bin/sh in `directory`.
inline Process_Result Run_Process(const std::string& command, const std::string& input = "",
                                  const std::string& directory = ".")
{
    const std::string base = "/tmp/orrery_test_" + std::to_string(getpid());
    Spit(base + ".in", input);
    const std::string line =
        "cd '" + directory + "' && " + command + " < " + base + ".in > " + base + ".out 2> " + base + ".err";
    const int raw = std::system(line.c_str());
    Process_Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = Slurp(base + ".out");
    r.err = Slurp(base + ".err");
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
    std::remove((base + ".err").c_str());
    return r;
}

#endif
