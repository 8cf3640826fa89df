#pragma once
// A fresh folder for one test, removed with everything in it afterwards; small file helpers.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace quivero::test {

struct ScratchFolder {
    std::string path;  // native, no trailing '/'
    ScratchFolder() {
        std::string pattern = std::filesystem::temp_directory_path().string() + "/x7-export-XXXXXX";
        if (::mkdtemp(pattern.data())) path = pattern;
        EXPECT_FALSE(path.empty());
    }
    ~ScratchFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// Names (UTF-8) of the entries in a folder.
inline std::set<std::string> folder_entries(const std::string& folder) {
    std::set<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        names.insert(e.path().filename().string());
    return names;
}

inline std::string file_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quivero::test
