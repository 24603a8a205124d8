// Files that orrery-batch (and the Python module) write whole or not at all:
// each is written to a temporary file beside its target and renamed over it
// once every byte is out and it is closed, so a failure part way leaves the
// target as it was; and the folders of --plot, made as `mkdir -p` makes them.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "batch.h"

FILE* Open_Beside(const char* path, std::string& temporary, std::string& error)
{
    // O_EXCL: a name that some other file already has is never taken.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = std::string(path) + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) break;
        FILE* f = fdopen(fd, "w");
        if (f != nullptr) return f;
        close(fd);
        std::remove(temporary.c_str());
        break;
    }
    error = std::string("cannot write ") + path + ": " + std::strerror(errno);
    return nullptr;
}

int Close_Into_Place(FILE* f, const std::string& temporary, const char* path, std::string& error)
{
    const bool written = std::ferror(f) == 0 && std::fflush(f) == 0;
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written || !closed) {
        error = std::string("cannot write ") + path + ": " + std::strerror(written ? errno : saved);
        std::remove(temporary.c_str());
        return -1;
    }
    if (std::rename(temporary.c_str(), path) != 0) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return -1;
    }
    return 0;
}

int Make_Folders(const char* path, std::string& error)
{
    const std::string whole = path;
    for (size_t at = 1; at <= whole.size(); ++at) {
        if (at < whole.size() && whole[at] != '/') continue;
        const std::string part = whole.substr(0, at);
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
    if (access(path, W_OK | X_OK) != 0) {
        error = std::string("cannot write into the folder ") + path + ": " + std::strerror(errno);
        return -1;
    }
    return 0;
}
