// The ground the batch program's pictures stand on: the folders of --plot,
// made as `mkdir -p` makes them; gnuplot started without a shell, so that no
// name of the user's reaches a command; and the picture it made copied into
// place whole (as analysis/files.cpp writes every file).
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "batch.h"

int Make_Folders(const char* path, std::string& error)
{
    const std::string whole = path;
    for (size_t at = 1; at <= whole.size(); ++at) {
        // Each prefix that ends just before a '/' is made, then the whole path: "a/b" makes "a",
        // then "a/b". Starting at 1 keeps a leading '/' from giving an empty prefix.
        if (at < whole.size() && whole[at] != '/') continue;
        const std::string part = whole.substr(0, at);
        // EEXIST lets folders that are already there pass; a file of that name passes here too and
        // is caught by the stat below.
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) {
            error = "cannot create the folder " + part + ": " + std::strerror(errno);
            return -1;
        }
    }
    struct stat info;
    if (stat(path, &info) != 0 || !S_ISDIR(info.st_mode)) {
        error = std::string(path) + " is not a folder";
        return -1;
    }
    // Making files in a folder needs both write and search permission on it.
    if (access(path, W_OK | X_OK) != 0) {
        error = std::string("cannot write into the folder ") + path + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}

int Run_Gnuplot(const std::string& script, const std::string& log, const char* unmade, const char* drawn,
                std::string& error)
{
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The log is opened in the child as its standard output before the dup2 below copies it onto
    // standard error, so both streams reach the one log; the reverse order would send stderr
    // elsewhere.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    char program[] = "gnuplot";
    char* args[] = {program, const_cast<char*>(script.c_str()), nullptr};
    pid_t pid = 0;
    // posix_spawnp looks gnuplot up on PATH and returns its error number rather than setting
    // errno.
    const int spawned = posix_spawnp(&pid, program, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        error = spawned == ENOENT ? std::string("gnuplot is not installed (Debian package gnuplot-nox): ") + unmade
                                  : std::string("cannot start gnuplot: ") + std::strerror(spawned);
        return -1;
    }
    int status = 0;
    // A wait interrupted by a signal is retried so the child's status is not lost.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A signal or any nonzero exit counts as failure.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        error = std::string("gnuplot failed to draw ") + drawn;
        return -1;
    }
    return 0;
}

int Copy_Picture_Into_Place(const std::string& from, const std::string& to, std::string& error)
{
    FILE* in = std::fopen(from.c_str(), "rb");
    if (in == nullptr) {
        error = "gnuplot made no picture";
        return -1;
    }
    std::string temporary;
    FILE* out = Open_Beside(to.c_str(), temporary, error);
    if (out == nullptr) {
        std::fclose(in);
        return -1;
    }
    char buffer[65536];
    // A short write ends the copy; the stream's error flag then makes Close_Into_Place fail and
    // remove the temporary file.
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
        if (std::fwrite(buffer, 1, n, out) != n) break;
    const bool read = std::ferror(in) == 0;
    std::fclose(in);
    // On a read error the temporary file is dropped without renaming, so the target stays as it
    // was.
    if (!read) {
        std::fclose(out);
        if (!temporary.empty()) std::remove(temporary.c_str());
        error = "cannot read the picture gnuplot made";
        return -1;
    }
    return Close_Into_Place(out, temporary, to.c_str(), error) == 0 ? 0 : -1;
}
