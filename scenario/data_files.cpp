// Where Work Files and images are found. A relative name is looked up in the
// working directory first, as it always was, then in the folder that
// $ORRERY_DATA names, then in the installation's data folder, which is found
// from the running program's own location: PREFIX/share/orrery for a program
// in PREFIX/bin, or share/orrery beside a program in its build folder. So an
// install under any prefix, a build tree and a copy moved elsewhere all find
// their data without being told. An absolute name is used as it stands, and
// a Work File name with a folder in it (./Sun, plans/Sun) is a path, looked
// up there alone.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "scenario.h"

#ifndef ORRERY_BIN_TO_DATA
#define ORRERY_BIN_TO_DATA "../share/orrery"
#endif

static std::vector<std::string> installed_override;
static bool installed_overridden = false;

void Set_Installed_Data_Folders(const std::vector<std::string>& folders)
{
    installed_override = folders;
    installed_overridden = true;
}

static std::string Program_Folder()
{
    char path[PATH_MAX + 1];
    const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
    if (n <= 0) return std::string();
    path[n] = '\0';
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) return std::string();
    *slash = '\0';
    return path[0] != '\0' ? std::string(path) : std::string("/");
}

static bool Is_Folder(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// A file that can be handed to the readers: present and not a folder.
static bool Is_File(const std::string& path)
{
    struct stat info;
    return stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

std::vector<std::string> Installed_Data_Folders()
{
    if (installed_overridden) return installed_override;
    const std::string folder = Program_Folder();
    if (folder.empty()) return {};
    return {folder + "/" ORRERY_BIN_TO_DATA, folder + "/share/orrery"};
}

std::vector<std::string> Data_Folders()
{
    std::vector<std::string> folders{"."};
    const char* env = std::getenv("ORRERY_DATA");
    if (env != nullptr && env[0] != '\0') folders.push_back(env);
    for (const std::string& f : Installed_Data_Folders())
        if (Is_Folder(f)) folders.push_back(f);
    return folders;
}

static std::string Join(const std::string& folder, const std::string& name)
{
    if (folder == ".") return name;  // the working directory: the name exactly as before
    return folder + (folder.back() == '/' ? "" : "/") + name;
}

std::string Find_Data_File(const std::string& name)
{
    if (name.empty()) return std::string();
    if (name[0] == '/') return Is_File(name) ? name : std::string();
    for (const std::string& folder : Data_Folders()) {
        const std::string path = Join(folder, name);
        if (Is_File(path)) return path;
    }
    return std::string();
}

static bool Ends_With_Txt(const std::string& name)
{
    return name.size() >= 4 && name.compare(name.size() - 4, 4, ".txt") == 0;
}

std::string Find_Work_File(const std::string& name, bool as_given)
{
    if (name.empty()) return std::string();
    // A name ending in .txt is tried as typed first; NAME.txt is the rule.
    std::vector<std::string> candidates;
    if (Ends_With_Txt(name)) candidates.push_back(name);
    candidates.push_back(name + ".txt");
    if (as_given && !Ends_With_Txt(name)) candidates.push_back(name);
    // A name with a folder in it is a path: there alone, not in the data folders.
    if (name.find('/') != std::string::npos) {
        for (const std::string& c : candidates)
            if (Is_File(c)) return c;
        return std::string();
    }
    for (const std::string& folder : Data_Folders())
        for (const std::string& c : candidates) {
            const std::string path = Join(folder, c);
            if (Is_File(path)) return path;
        }
    return std::string();
}

std::string Data_Folders_Text()
{
    std::string text;
    char cwd[PATH_MAX];
    text = "the working directory";
    if (getcwd(cwd, sizeof cwd) != nullptr) text += std::string(" (") + cwd + ")";
    const char* env = std::getenv("ORRERY_DATA");
    if (env != nullptr && env[0] != '\0')
        text += std::string(", ") + env + (Is_Folder(env) ? " (ORRERY_DATA)" : " (ORRERY_DATA, not a folder)");
    bool installed = false;
    for (const std::string& f : Installed_Data_Folders())
        if (Is_Folder(f)) {
            char real[PATH_MAX];
            text += std::string(", ") + (realpath(f.c_str(), real) != nullptr ? real : f.c_str());
            installed = true;
        }
    if (!installed) text += "; no installed data folder was found beside the program";
    return text;
}
