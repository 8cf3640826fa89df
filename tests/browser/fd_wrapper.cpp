// Stands in for the browser program: writes the descriptors it found open at its start, as
// "0 1 2 ..." on one line, to the file $QV_FD_LISTING, then runs the real browser in its place.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

int main(int, char** argv) {
    std::vector<int> fds;
    if (DIR* dir = opendir("/proc/self/fd")) {
        const int own = dirfd(dir);
        while (const dirent* e = readdir(dir)) {
            if (e->d_name[0] < '0' || e->d_name[0] > '9') continue;
            const int fd = std::atoi(e->d_name);
            if (fd != own) fds.push_back(fd);
        }
        closedir(dir);
    }
    std::sort(fds.begin(), fds.end());
    std::string line;
    for (int fd : fds) line += (line.empty() ? "" : " ") + std::to_string(fd);
    line += "\n";
    if (const char* path = std::getenv("QV_FD_LISTING")) {
        const int out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (out >= 0) {
            (void)!write(out, line.data(), line.size());
            close(out);
        }
    }
    for (const char* name : {"chromium", "chromium-browser", "google-chrome"}) {
        argv[0] = const_cast<char*>(name);
        execvp(name, argv);
    }
    return 127;
}
