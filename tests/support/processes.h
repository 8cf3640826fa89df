#pragma once
// The process tree below this process, read from /proc (Linux): for checks that a browser's
// processes are gone and for the memory figures of a program with child processes.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace support {

// The process exists and is not a zombie.
inline bool process_alive(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return false;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

// Process ids below this process (children, grandchildren ...), zombies left out.
inline std::vector<int> descendant_processes() {
    std::map<int, int> parent;  // pid -> ppid
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line)) continue;
        // pid (comm) state ppid ...: comm may hold spaces, so read after the last ')'.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (state == 'Z') continue;
        parent[std::atoi(name.c_str())] = ppid;
    }
    std::vector<int> out;
    const int self = static_cast<int>(::getpid());
    for (const auto& [pid, ppid] : parent) {
        int p = ppid;
        for (int depth = 0; depth < 64 && p > 1; ++depth) {
            if (p == self) {
                out.push_back(pid);
                break;
            }
            const auto it = parent.find(p);
            if (it == parent.end()) break;
            p = it->second;
        }
    }
    return out;
}

}  // namespace support
