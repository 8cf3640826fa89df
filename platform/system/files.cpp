/*
 * Does file work for paths in the program's own form, GBK with backslashes, by turning them into
 * native UTF-8 paths first. Reading, writing, deleting and renaming all go through native_path,
 * which places relative paths under the run folder and answers with empty text for a refused path,
 * so that the operation fails. That decision rests on path_is_inside, which compares both sides
 * after resolving links. PartialFile stands apart: it takes a native path, collects bytes in a
 * temporary file beside the target and gives it the final name on commit.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/system/system.h"
#include "platform/text/encoding.h"

namespace fs = std::filesystem;

namespace platform::sys {
namespace {

std::mutex run_folder_mutex;
std::string& run_folder_override() {
    static std::string folder;
    return folder;
}

// Worked out once: the folder of the running program, else the current folder, else the root.
std::string executable_folder() {
    static const std::string folder = [] {
        std::error_code ec;
        const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        if (ec || exe.empty()) {
            const fs::path cwd = fs::current_path(ec);
            return ec ? std::string("/") : cwd.string();
        }
        return exe.parent_path().string();
    }();
    return folder;
}

// The run folder as a native UTF-8 path without a trailing '/' (except the root itself).
std::string native_run_folder() {
    std::string folder;
    {
        std::lock_guard lock(run_folder_mutex);
        folder = run_folder_override();
    }
    if (folder.empty()) folder = executable_folder();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Native UTF-8 -> program path: GBK with '\' separators.
std::string program_path_of(const std::string& native) {
    std::string gbk = platform::text::utf8_to_gbk(native);
    // Replacing bytes cannot damage a two-byte character here: GBK second bytes start at 0x40 and
    // '/' is 0x2F.
    for (char& c : gbk) {
        if (c == '/') c = '\\';
    }
    return gbk;
}

// The system calls would end a path at an embedded NUL, so it would name another file than the one
// checked.
bool has_nul(std::string_view s) { return s.find('\0') != std::string_view::npos; }

}  // namespace

std::string run_folder() { return program_path_of(native_run_folder()); }

void set_run_folder_for_testing(const std::string& native_utf8_path) {
    std::lock_guard lock(run_folder_mutex);
    run_folder_override() = native_utf8_path;
}

std::string native_path(std::string_view program_path) {
    if (program_path.empty() || has_nul(program_path)) return {};
    const std::string folder = native_run_folder();
    std::string utf8;
    // A path that starts with the run folder's own text keeps the exact native folder
    // (its name may hold characters that code page 936 lacks).
    const std::string program_folder = program_path_of(folder);
    std::string_view rest = program_path;
    bool under_run_folder = false;
    // The match must end at a separator, so \opt\app does not claim \opt\app2. With a run folder
    // of /opt/app, \opt\app\data\a.txt leaves \data\a.txt and becomes /opt/app/data/a.txt.
    if (program_folder.size() > 1 && rest.substr(0, program_folder.size()) == program_folder &&
        (rest.size() == program_folder.size() || rest[program_folder.size()] == '\\' ||
         rest[program_folder.size()] == '/')) {
        rest.remove_prefix(program_folder.size());
        under_run_folder = true;
    }
    utf8 = platform::text::gbk_to_utf8(rest);
    // Done after the conversion, because 0x5C can be the second byte of a GBK character but in
    // UTF-8 stands only for the backslash.
    for (char& c : utf8) {
        if (c == '\\') c = '/';
    }
    // The flag is tested first: a path equal to the run folder leaves utf8 empty, and front()
    // needs a character.
    if (!under_run_folder && utf8.front() == '/') return utf8;  // the program's own absolute path
    // Relative paths and paths under the run folder are often built from service data:
    // they must not leave the run folder ("..", or a symlink pointing elsewhere).
    std::string joined;
    if (under_run_folder)
        joined = folder + utf8;
    else
        joined = folder == "/" ? "/" + utf8 : folder + "/" + utf8;
    return path_is_inside(folder, joined) ? joined : std::string();
}

bool make_sure_directory_path_exists(std::string_view program_path) {
    const std::size_t cut = program_path.find_last_of("\\/");
    if (cut == std::string_view::npos) return true;  // nothing before a file name
    // The separator is kept, so \name yields the root and not empty text, which native_path
    // refuses.
    const std::string folder = native_path(program_path.substr(0, cut + 1));
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // create_directories returns false for a folder that already exists, so the error code and a
    // directory test decide.
    return !ec && fs::is_directory(folder, ec);
}

bool write_file(std::string_view program_path, std::string_view bytes) {
    const std::string path = native_path(program_path);
    if (path.empty()) return false;
    // An old file is emptied at once, so a failure midway leaves only the bytes written so far.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::close(fd) != 0) ok = false;
    return ok;
}

bool read_file(std::string_view program_path, std::string& bytes, std::size_t max_bytes) {
    bytes.clear();
    const std::string path = native_path(program_path);
    if (path.empty()) return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    std::string data;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (n == 0) break;
        // Checked against the bytes actually read, so a file that grows meanwhile is caught too;
        // exactly max_bytes is still accepted.
        if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
            ok = false;  // larger than the caller allows
            break;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (ok) bytes = std::move(data);
    return ok;
}

bool file_exists(std::string_view program_path) {
    const std::string path = native_path(program_path);
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

bool delete_file(std::string_view program_path) {
    const std::string path = native_path(program_path);
    if (path.empty()) return false;
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder passes and the link itself is
    // removed.
    if (fs::is_directory(fs::symlink_status(path, ec))) return false;  // files only
    return ::unlink(path.c_str()) == 0;
}

bool rename_file(std::string_view from_program_path, std::string_view to_program_path) {
    const std::string from = native_path(from_program_path);
    const std::string to = native_path(to_program_path);
    if (from.empty() || to.empty()) return false;
    std::error_code ec;
    if (fs::is_directory(fs::symlink_status(from, ec))) return false;  // files only
    // An existing file at the new name is replaced in one step; a move to another file system
    // fails.
    return ::rename(from.c_str(), to.c_str()) == 0;
}

std::string temp_folder() {
    std::string folder;
    const char* env = std::getenv("TMPDIR");
    if (env && *env == '/') folder = env;
    std::error_code ec;
    // TMPDIR counts only if it is an absolute path to an existing folder.
    if (folder.empty() || !fs::is_directory(folder, ec)) folder = "/tmp";
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    std::string path = program_path_of(folder);
    if (path.back() != '\\') path.push_back('\\');
    return path;
}

// Compares whole components, so /run/app2 is not inside /run/app; the root counts as inside
// itself. Both paths are made absolute first.
bool path_is_inside(std::string_view native_root, std::string_view native_path) {
    if (native_root.empty() || native_path.empty() || has_nul(native_root) || has_nul(native_path))
        return false;
    // Resolves symlinks of the part that exists; repeated so that a ".." that the first pass
    // folded away cannot leave a symlink of the remaining part unresolved.
    const auto resolve = [](std::string_view p, fs::path& out) {
        std::error_code ec;
        fs::path current = fs::absolute(fs::path(p), ec);
        if (ec) return false;
        for (int pass = 0; pass < 8; ++pass) {
            fs::path next = fs::weakly_canonical(current, ec);
            if (ec) return false;
            next = next.lexically_normal();
            if (next == current) break;
            current = next;
        }
        out = current;
        return true;
    };
    fs::path root, path;
    if (!resolve(native_root, root) || !resolve(native_path, path)) return false;
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator of the root
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

namespace {

constexpr std::size_t kPartialBufferBytes = std::size_t{256} << 10;

bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

PartialFile::PartialFile(std::string native_target) : target_(std::move(native_target)) {
    if (target_.empty() || has_nul(target_)) return;
    static std::atomic<unsigned long long> counter{0};
    // The temporary file sits in the target's folder so that the final rename stays on one file
    // system.
    const fs::path folder = fs::path(target_).parent_path();
    // Short, so that the length limit of a long final name never applies to it; hidden, so
    // that an unfinished file is not taken for a finished one.
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        // The process id separates processes and the counter separates objects within one:
        // .4711-1.part, then .4711-2.part.
        const std::string name = "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(counter.fetch_add(1) + 1) + ".part";
        temporary_ = (folder / name).string();
        // O_EXCL refuses a name already in use; only that failure is tried again with the next
        // number.
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0)
        temporary_.clear();
    else
        buffer_.reserve(kPartialBufferBytes);
}

PartialFile::~PartialFile() { discard(); }

bool PartialFile::flush() {
    if (!ok()) return false;
    if (!write_all(fd_, buffer_)) failed_ = true;
    buffer_.clear();
    return !failed_;
}

bool PartialFile::append(std::string_view bytes) {
    if (!ok()) return false;
    // Buffered bytes go out first to keep the order. With 200 KiB waiting, 100 KiB more causes a
    // flush and is then buffered, while 300 KiB is written directly.
    if (buffer_.size() + bytes.size() > kPartialBufferBytes) {
        if (!flush()) return false;
        if (bytes.size() >= kPartialBufferBytes) {
            if (!write_all(fd_, bytes)) failed_ = true;
            return !failed_;
        }
    }
    buffer_.append(bytes);
    return true;
}

bool PartialFile::commit() {
    if (!flush()) {
        discard();
        return false;
    }
    const int fd = fd_;
    // Given up before close, so that a later discard() cannot close the same number twice.
    fd_ = -1;
    // The rename comes only after a successful close, so the target keeps its old contents until
    // the new ones are complete.
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), target_.c_str()) != 0) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return false;
    }
    temporary_.clear();
    return true;
}

// May be called repeatedly: each step leaves a state in which the next call does nothing.
void PartialFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    temporary_.clear();
    buffer_.clear();
    failed_ = true;
}

}  // namespace platform::sys
