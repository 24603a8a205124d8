// Files that orrery-batch and the Python module write whole or not at all:
// each is written to a temporary file beside its target and renamed over it
// once every byte is out and it is closed, so a failure part way leaves the
// target as it was. A target that is no regular file (a FIFO, a device such
// as /dev/null, a terminal) is written in place instead, as any program
// writes to one: a rename would put a regular file in its stead, and its
// reader would get nothing.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "analysis/analysis.h"

// The file that a write to `path` replaces: `path` itself, or, when it is a
// symbolic link, the file that the link (through any chain of links) leads
// to, existing or not, relative links read from the link's own folder. So
// the link stays a link and what it names gets the new contents, as writing
// into the link gives them. Empty, with errno set, when the links cannot be
// read or go round in a loop.
static std::string Link_Target(const char* path)
{
    std::string target = path;
    for (int links = 0; links < 40; ++links) {  // as many as the kernel follows
        struct stat info;
        if (lstat(target.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return target;
        char to[PATH_MAX];
        const ssize_t length = readlink(target.c_str(), to, sizeof to);
        if (length < 0) return "";
        if (length == static_cast<ssize_t>(sizeof to)) {
            errno = ENAMETOOLONG;
            return "";
        }
        const std::string next(to, static_cast<size_t>(length));
        const size_t slash = target.rfind('/');
        const bool absolute = !next.empty() && next[0] == '/';
        target = absolute || slash == std::string::npos ? next : target.substr(0, slash + 1) + next;
    }
    errno = ELOOP;
    return "";
}

// The temporaries are named after the target with this mark and a number:
// Close_Into_Place renames one onto the file it was made beside.
static const char Temporary_Mark[] = ".tmp-";

// The target opened for writing in place when it exists and is no regular
// file; nullptr with errno 0 when it is a regular file or does not exist (the
// temporary beside it is then the way), or with errno set when it cannot be
// opened. Its type is looked at again on the open file, so that a regular
// file put there in the meantime is still replaced whole.
static FILE* Open_In_Place(const std::string& target)
{
    struct stat info;
    errno = 0;
    if (lstat(target.c_str(), &info) != 0 || S_ISREG(info.st_mode)) {
        errno = 0;
        return nullptr;
    }
    // No O_TRUNC: a pipe or a device has nothing to cut, and the file it
    // might be by now is left as it is.
    const int fd = open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    int failure = 0;
    if (fstat(fd, &info) != 0) failure = errno;
    else if (!S_ISREG(info.st_mode)) {
        FILE* f = fdopen(fd, "w");
        if (f != nullptr) return f;
        failure = errno;
    }
    close(fd);
    errno = failure;
    return nullptr;
}

FILE* Open_Beside(const char* path, std::string& temporary, std::string& error)
{
    const std::string target = Link_Target(path);
    int failure = errno;
    temporary.clear();
    if (!target.empty()) {
        FILE* in_place = Open_In_Place(target);
        if (in_place != nullptr) return in_place;
        failure = errno;
    }
    if (!target.empty() && failure == 0) {
        // A file that is replaced keeps its permissions; a new one has the
        // mode files are made with.
        struct stat old;
        const bool replacing = stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
        failure = EEXIST;
        // O_EXCL: a name that some other file already has is never taken.
        for (int attempt = 0; attempt < 100 && failure == EEXIST; ++attempt) {
            temporary = target + Temporary_Mark + std::to_string(getpid()) + "-" + std::to_string(attempt);
            const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            failure = errno;
            if (fd < 0) continue;
            if (!replacing || fchmod(fd, old.st_mode & 07777) == 0) {
                FILE* f = fdopen(fd, "w");
                if (f != nullptr) return f;
            }
            failure = errno;
            close(fd);
            std::remove(temporary.c_str());
        }
    }
    if (failure == 0) failure = EIO;
    error = std::string("cannot write ") + path + ": " + std::strerror(failure);
    errno = failure;
    return nullptr;
}

int Close_Into_Place(FILE* f, const std::string& temporary, const char* path, std::string& error)
{
    const bool written = std::ferror(f) == 0 && std::fflush(f) == 0;
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    int failure = 0;
    if (!written || !closed) failure = written ? errno : saved;
    else if (temporary.empty()) {  // written in place: nothing to rename
    } else if (std::rename(temporary.c_str(), temporary.substr(0, temporary.rfind(Temporary_Mark)).c_str()) != 0)
        failure = errno;
    if (failure == 0 && (!written || !closed)) failure = EIO;  // a stream error whose cause was not kept
    if (failure == 0) return 0;
    error = std::string("cannot write ") + path + ": " + std::strerror(failure);
    if (!temporary.empty()) std::remove(temporary.c_str());
    return failure;
}
