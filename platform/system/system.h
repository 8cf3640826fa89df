#pragma once
// Threads, critical sections, clock and date pictures, run folder and files for the
// programs. Program paths are Windows-style GBK texts; native paths are UTF-8.
// Nothing here throws; failures give false / empty / 0.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace platform::sys {

// Threads started on a routine with one integer argument; the handle is closed at once
// (detached). Started threads are counted so that the program can wait for them at exit.
using ThreadRoutine = void (*)(std::intptr_t);
bool start_thread(ThreadRoutine routine, std::intptr_t argument);  // false if it could not start
std::size_t running_thread_count();  // threads of start_thread still running
// Waits until running_thread_count()==0 or timeout; calls `pump` (if given) between short waits
// so a GUI thread keeps handling events. Returns true when none is left.
// A negative timeout waits without limit.
bool wait_for_threads(int timeout_ms, const std::function<void()>& pump = {});

// A Windows critical section: recursive for its owner thread. leave() by a thread that
// does not own it is ignored.
class CriticalSection {
  public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;
    void enter();
    void leave();

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::thread::id owner_{};
    int depth_ = 0;
};

// Time: an OLE automation date (days since 1899-12-30, fraction = time of day), local time.
using DateTime = double;
struct SystemTime {
    int year, month, day_of_week, day, hour, minute, second, milliseconds;
};
DateTime now();                                               // local now (or the test clock)
void set_clock_for_testing(std::function<DateTime()> clock);  // empty function restores
bool variant_time_to_system_time(DateTime moment, SystemTime& out);  // false when out of range/NaN
DateTime system_time_to_variant_time(const SystemTime& st);
// LOCALE_ITIME of the user's default locale: 1 = 24-hour clock, 0 = 12-hour. Read from the
// C library locale's LC_TIME time format (%H/%T/%R -> 1, %I/%r -> 0).
int locale_time_convention();
// The convention a C library time format (T_FMT) stands for: the first hour field decides;
// no hour field counts as 24-hour.
int time_convention_of_format(std::string_view time_format);
void set_locale_time_convention_for_testing(int convention);  // -1 restores
// GetDateFormatA / GetTimeFormatA pictures: yyyy yy MM M dd d (date); hh h HH H mm m ss s tt t
// (time; tt = AM/PM marker, empty/"AM"/"PM" by the locale); quoted literals '...'; other bytes
// copied (GBK text such as "年" copied as is). force_24_hour: h/hh act as H/HH.
std::string format_date(const SystemTime& st, std::string_view picture);
std::string format_time(const SystemTime& st, std::string_view picture, bool force_24_hour);

// Files and folders. Program paths are Windows-style relative or absolute GBK texts
// ("下载\单个作品\x.mp4"); these functions convert to UTF-8, turn '\' into '/', and resolve a
// relative path against the run folder.
// Program paths of folders use '\' separators and GBK ("\home\u\app"); native_path()
// takes them back. A program path that starts with run_folder() keeps the exact native
// folder even where its name holds characters that code page 936 lacks.
std::string run_folder();  // GBK; folder of the executable (or test override), no trailing '\'
void set_run_folder_for_testing(const std::string& native_utf8_path);  // empty restores
// UTF-8 native path. A relative path, or one that starts with run_folder(), must stay inside
// the run folder (after "..", and symlinks of the existing part): otherwise the empty text, so
// every function below refuses it. Other absolute paths (the temporary folder) pass as given.
std::string native_path(std::string_view program_path);
bool make_sure_directory_path_exists(
    std::string_view
        program_path);  // like the Windows call: creates every folder up to the last '\'
bool write_file(std::string_view program_path, std::string_view bytes);
// Regular files only; false (and `bytes` empty) when the file is larger than max_bytes.
bool read_file(std::string_view program_path, std::string& bytes,
               std::size_t max_bytes = 512u << 20);
bool file_exists(std::string_view program_path);  // a file or a folder
bool delete_file(std::string_view program_path);  // files (and symlinks), never folders
// Gives a file another name in one step, replacing a file that has that name (both on one
// file system); false when a path is refused or the move fails.
bool rename_file(std::string_view from_program_path, std::string_view to_program_path);
std::string temp_folder();  // GBK, ends with '\'
// True when native path `path` lies inside the folder `root` or is the root itself (both made
// absolute against the current folder and resolved: "..", symlinks of the existing part).
// Empty texts or texts holding a NUL give false.
bool path_is_inside(std::string_view native_root, std::string_view native_path);

// A file written piece by piece that appears under its final name only whole. The bytes go to
// a hidden temporary file of a unique name in the target's folder (so the rename never
// crosses file systems); commit() puts it in place of the target in one step. A file that is
// not committed (a failed write, a failed or cut-short transfer) is removed, and an earlier
// file under the target name stays as it was. Native (UTF-8) paths; the target's folder must
// exist. Used by one thread at a time.
class PartialFile {
  public:
    explicit PartialFile(std::string native_target);  // creates the temporary file
    ~PartialFile();                                   // discard() unless committed
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }  // open, and every write so far went whole
    // Appends bytes (buffered: memory stays small whatever the size). False on a write error;
    // the file can then only be discarded.
    bool append(std::string_view bytes);
    // Writes what is buffered, closes, renames over the target. False (and nothing left
    // behind) when any of it failed.
    bool commit();
    void discard();
    const std::string& temporary_path() const { return temporary_; }

  private:
    bool flush();

    std::string target_;
    std::string temporary_;
    std::string buffer_;
    int fd_ = -1;
    bool failed_ = false;
};
// Opens a web address with the desktop's opener (xdg-open), like ShellExecute "open": the
// address (GBK, converted to UTF-8) is the opener's one argument, no shell in between. Only
// http:// and https:// addresses without spaces or control bytes; false when refused or the
// opener could not be started. Returns at once; any thread.
bool open_address_with_desktop(std::string_view address);
// Tests: the opener program to start instead of xdg-open (a path or a name on PATH); empty
// restores xdg-open.
void set_desktop_opener_for_testing(const std::string& program);

}  // namespace platform::sys
