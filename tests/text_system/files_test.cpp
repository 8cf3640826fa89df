// Program paths (Windows-style GBK) against a run folder made for each test: conversion,
// confinement to the run folder, and the file operations built on them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/system/system.h"
#include "platform/text/encoding.h"

namespace fs = std::filesystem;
namespace ps = platform::sys;

namespace {

// Each name comes in two spellings: GBK as the program writes it in a path, and UTF-8 as it must
// appear on disk. The tests pass the first in and look for the second.
const std::string kXiaZaiGbk = "\xCF\xC2\xD4\xD8";  // 下载
const std::string kXiaZaiUtf8 = "\xE4\xB8\x8B\xE8\xBD\xBD";
const std::string kDanGeZuoPinGbk = "\xB5\xA5\xB8\xF6\xD7\xF7\xC6\xB7";  // 单个作品
const std::string kDanGeZuoPinUtf8 = "\xE5\x8D\x95\xE4\xB8\xAA\xE4\xBD\x9C\xE5\x93\x81";

// Reads with the standard library instead of ps::read_file, so that checks of written files do not
// depend on the code under test. A file that can't be opened gives "", the same as an empty one,
// so tests for absence use fs::exists or a folder listing.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Gives each test its own folder tree. The run folder and `outside_` are siblings below `base_`: a
// path that climbs out has a real place to land, and removing `base_` clears both.
class Files : public testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp overwrites the six X in place, so this must be a writable array and not a
        // pointer to a literal. The path is taken from it only after the call.
        char tmpl[] = "/tmp/qv_files_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        base_ = tmpl;
        run_ = base_ / "\xE8\xBF\x90\xE8\xA1\x8C";  // 运行: the run folder has a Chinese name
        outside_ = base_ / "outside";
        fs::create_directories(run_);
        fs::create_directories(outside_);
        // The run folder is set through a free function and so outlives the fixture object. Each
        // test therefore sets its own, and TearDown resets it before the folder disappears.
        ps::set_run_folder_for_testing(run_.string());
    }
    void TearDown() override {
        ps::set_run_folder_for_testing("");
        // With an error code remove_all reports a failed cleanup here instead of throwing. It
        // removes symlinks themselves without following them, so the links some tests create do no
        // harm.
        std::error_code ec;
        fs::remove_all(base_, ec);
    }
    // The native form, UTF-8 with '/', as opposed to ps::run_folder(), which gives the program's
    // form.
    std::string run() const { return run_.string(); }

    fs::path base_, run_, outside_;
};

// Exchanging '/' byte by byte is correct even in GBK text: '/' is 0x2F and trail bytes begin at
// 0x40, so it can't be half of a character. The reverse exchange would not be, since 0x5C is a
// possible trail byte.
TEST_F(Files, RunFolderIsAGbkProgramPath) {
    const std::string expected = platform::text::utf8_to_gbk(run());
    std::string with_backslashes = expected;
    for (char& c : with_backslashes)
        if (c == '/') c = '\\';
    EXPECT_EQ(ps::run_folder(), with_backslashes);
    // No separator at the end, so callers add "\\" before a name, as the tests below do.
    EXPECT_NE(ps::run_folder().back(), '\\');
}

// The files named here do not exist. The mapping has to work for paths that are about to be
// created.
TEST_F(Files, NativePathsOfProgramPaths) {
    struct Case {
        std::string program, native;
    };
    // Relative names are joined to the run folder, with either kind of slash. A path that already
    // begins with the run folder is recognised and not joined a second time. The dot-dot row shows
    // that the result keeps ".." as written: the path is checked, not tidied.
    const Case cases[] = {
        {kXiaZaiGbk + "\\" + kDanGeZuoPinGbk + "\\a.mp4",
         run() + "/" + kXiaZaiUtf8 + "/" + kDanGeZuoPinUtf8 + "/a.mp4"},
        {"a/b.txt", run() + "/a/b.txt"},
        {"x.xls", run() + "/x.xls"},
        {ps::run_folder() + "\\x.xls", run() + "/x.xls"},
        {ps::run_folder(), run()},
        // A dot-dot that stays inside is fine.
        {kXiaZaiGbk + "\\..\\x", run() + "/" + kXiaZaiUtf8 + "/../x"},
        // 昞 is 95 5C: its trail byte is '\' and must not split the name.
        {"\x95\x5C.mp4", run() + "/\xE6\x98\x9E.mp4"},
        // Absolute paths of the program's own (the temporary folder) pass as given.
        {"\\tmp\\x", "/tmp/x"},
    };
    for (const Case& c : cases) EXPECT_EQ(ps::native_path(c.program), c.native) << c.program;
}

TEST_F(Files, PathsThatLeaveTheRunFolderAreRefused) {
    // "link\\x" holds no dot-dot and its text lies inside the run folder, so comparing text is not
    // enough. The link has to be resolved to see that the path ends up in `outside_`.
    fs::create_symlink(outside_, run_ / "link");
    // In "a/../../outside/x" the first ".." returns to the run folder and the second leaves it. An
    // absolute path that starts with the run folder is held to the same limit, although other
    // absolute paths pass. The last row contains a zero byte: a C function would stop there and
    // act on "a", a different file from the one named.
    const std::string refused[] = {
        "..\\x",
        "..",
        kXiaZaiGbk + "\\..\\..\\x",
        "a/../../outside/x",
        ps::run_folder() + "\\..\\outside\\x",
        "link\\x",  // a symlink inside that points outside
        "",
        std::string("a\0b", 3),
    };
    for (const std::string& p : refused) {
        EXPECT_EQ(ps::native_path(p), "") << p;
        // The refusal must also reach the operations built on native_path, so each is tried with
        // the same path.
        EXPECT_FALSE(ps::write_file(p, "data")) << p;
        // For the empty path the sum would be "\\f", an absolute path in its own right and not a
        // refused one with a name added.
        if (!p.empty()) {
            EXPECT_FALSE(ps::make_sure_directory_path_exists(p + "\\f")) << p;
        }
    }
    // Return values alone would not show a file created before the refusal, so the folder itself
    // is checked.
    EXPECT_TRUE(fs::is_empty(outside_));
}

TEST_F(Files, RunFolderNameThatGbkLacks) {
    // ก (U+0E01) has no GBK form: the program text shows '?', the native folder stays exact.
    const fs::path odd = base_ / "\xE0\xB8\x81";
    // Replaces the run folder that SetUp chose; TearDown resets this one in the same way.
    fs::create_directories(odd);
    ps::set_run_folder_for_testing(odd.string());
    // run_folder() contains a '?' here, and converting that back can't yield the Thai letter.
    // native_path must recognise the run folder's program text as a prefix and put the exact
    // native folder in its place.
    EXPECT_EQ(ps::native_path(ps::run_folder() + "\\a.txt"), odd.string() + "/a.txt");
    ASSERT_TRUE(ps::write_file(ps::run_folder() + "\\a.txt", "x"));
    EXPECT_EQ(slurp(odd / "a.txt"), "x");
}

TEST_F(Files, WriteReadAndReplace) {
    // A zero byte, a byte that is invalid as text and a CR LF pair: the content must pass without
    // ending early, being converted or having its line ends changed. The length is given because
    // of the zero.
    const std::string bytes("a\0\xFF\r\n", 5);
    ASSERT_TRUE(ps::write_file("f.bin", bytes));
    EXPECT_EQ(slurp(run_ / "f.bin"), bytes);
    std::string read;
    ASSERT_TRUE(ps::read_file("f.bin", read));
    EXPECT_EQ(read, bytes);
    // Writing again truncates.
    ASSERT_TRUE(ps::write_file("f.bin", "z"));
    ASSERT_TRUE(ps::read_file("f.bin", read));
    EXPECT_EQ(read, "z");
    // An empty file is a success with an empty text, not a failure. `read` still holds "z" here,
    // so the check also shows that read_file replaces the old content.
    ASSERT_TRUE(ps::write_file("empty", ""));
    ASSERT_TRUE(ps::read_file("empty", read));
    EXPECT_EQ(read, "");
}

// `read` is set to "old" before the calls whose output is checked, so a failure that left the
// caller's earlier text in place would show.
TEST_F(Files, ReadFailuresLeaveNothing) {
    ASSERT_TRUE(ps::write_file("big", std::string(1000, 'x')));
    std::string read = "old";
    // The limit is inclusive: 1000 bytes fail at 999 and pass at 1000. A file over the limit gives
    // nothing at all, not its first 999 bytes.
    EXPECT_FALSE(ps::read_file("big", read, 999));
    EXPECT_EQ(read, "");
    read = "old";
    EXPECT_TRUE(ps::read_file("big", read, 1000));
    EXPECT_EQ(read.size(), 1000u);
    read = "old";
    EXPECT_FALSE(ps::read_file("missing", read));
    EXPECT_EQ(read, "");
    // A folder is neither readable nor writable as a file, and write_file does not create missing
    // folders. Callers need make_sure_directory_path_exists first.
    fs::create_directories(run_ / "dir");
    EXPECT_FALSE(ps::read_file("dir", read));
    EXPECT_FALSE(ps::write_file("dir", "x"));
    EXPECT_FALSE(ps::write_file("no\\such\\folder\\f", "x"));
}

// The part after the last separator counts as a file name: the folders before it are created, and
// "a.mp4" itself must not appear, neither as a file nor as a folder.
TEST_F(Files, MakeSureDirectoryPathExists) {
    const std::string file = kXiaZaiGbk + "\\" + kDanGeZuoPinGbk + "\\a.mp4";
    ASSERT_TRUE(ps::make_sure_directory_path_exists(file));
    EXPECT_TRUE(fs::is_directory(run_ / kXiaZaiUtf8 / kDanGeZuoPinUtf8));
    EXPECT_FALSE(fs::exists(run_ / kXiaZaiUtf8 / kDanGeZuoPinUtf8 / "a.mp4"));
    EXPECT_TRUE(ps::make_sure_directory_path_exists(file));  // already there
    ASSERT_TRUE(ps::write_file(file, "v"));
    // Without a separator there is no folder to create, which counts as success.
    EXPECT_TRUE(ps::make_sure_directory_path_exists("name-only.txt"));
    // A file where a folder should be.
    ASSERT_TRUE(ps::write_file("plain", "x"));
    EXPECT_FALSE(ps::make_sure_directory_path_exists("plain\\sub\\f"));
}

TEST_F(Files, ExistsAndDelete) {
    ASSERT_TRUE(ps::write_file("f", "x"));
    fs::create_directories(run_ / "d");
    // file_exists answers true for folders as well, while delete_file refuses them, so a true
    // answer does not promise that deletion will work.
    EXPECT_TRUE(ps::file_exists("f"));
    EXPECT_TRUE(ps::file_exists("d"));
    EXPECT_FALSE(ps::file_exists("nothing"));
    EXPECT_FALSE(ps::delete_file("d"));  // never a folder
    EXPECT_TRUE(fs::is_directory(run_ / "d"));
    EXPECT_TRUE(ps::delete_file("f"));
    EXPECT_FALSE(fs::exists(run_ / "f"));
    // Deleting a file that is already gone reports false.
    EXPECT_FALSE(ps::delete_file("f"));
}

// Unlike run_folder(), this one ends in a backslash, so a name can be appended directly. The last
// check also passes an absolute path through the conversion to a folder that exists.
TEST_F(Files, TemporaryFolderEndsWithASeparator) {
    const std::string temp = ps::temp_folder();
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.back(), '\\');
    EXPECT_TRUE(ps::file_exists(temp));
}

// path_is_inside takes native paths, '/' and UTF-8, not the program's form used in the other
// tests.
TEST_F(Files, PathIsInside) {
    fs::create_symlink(outside_, run_ / "link");
    const std::string r = run();
    struct Case {
        std::string root, path;
        bool inside;
    };
    // The root counts as inside itself, and a slash at its end makes no difference. Most of these
    // paths do not exist, so the answer can't depend on finding them on disk. In the last row the
    // part before the zero byte would lie inside, yet the whole is refused. An empty root or path
    // gives false.
    const Case cases[] = {
        {r, r, true},
        {r, r + "/a/b", true},
        {r + "/", r + "/a", true},
        {r, r + "/a/../b", true},
        {r, r + "x", false},  // a sibling whose name starts the same
        {r, r + "/../outside", false},
        {r, r + "/a/../../outside", false},
        {r, r + "/link/f", false},
        {r, base_.string(), false},
        {"", r, false},
        {r, "", false},
        {r, r + std::string("/a\0b", 4), false},
    };
    for (const Case& c : cases) EXPECT_EQ(ps::path_is_inside(c.root, c.path), c.inside) << c.path;
}

}  // namespace

namespace {

// directory_iterator promises no order, hence the sort. It lists every entry except "." and "..",
// so a temporary file left behind shows up whatever its name.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Pieces of these sizes make the whole text, in order, whatever the buffer does with them.
std::string pattern_bytes(std::size_t n, std::size_t seed) {
    std::string s(n, '\0');
    // 7 has no common factor with 26, so the pattern runs through all 26 letters before it
    // repeats. The seed shifts it: seed 0 begins "aho", seed 1 "bip". Pieces that are swapped,
    // repeated or dropped therefore change the text.
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + seed) % 26);
    return s;
}

TEST_F(Files, PartialFileAppearsOnlyWhole) {
    // Sizes chosen to vary how the pieces arrive: no piece at all, which must still commit an
    // empty file, pieces of very different sizes, and 80 * 65536 = 5242880 bytes in total.
    const struct {
        const char* what;
        std::vector<std::size_t> pieces;
    } cases[] = {
        {"nothing", {}},
        {"small pieces", {1, 10, 100, 16384, 16384}},
        {"a piece larger than the buffer", {5, 600000, 3}},
        {"many buffers", std::vector<std::size_t>(80, 65536)},
    };
    const fs::path target = run_ / "video.mp4";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The unnamed stream is closed at the end of this statement, so "EARLIER" is on disk
        // before the transfer starts.
        std::ofstream(target) << "EARLIER";
        std::string whole;
        ps::PartialFile file(target.string());
        ASSERT_TRUE(file.ok());
        // The index serves as the seed, so neighbouring pieces differ even when their sizes are
        // equal.
        for (std::size_t i = 0; i < c.pieces.size(); ++i) {
            const std::string piece = pattern_bytes(c.pieces[i], i);
            whole += piece;
            ASSERT_TRUE(file.append(piece));
        }
        EXPECT_EQ(slurp(target), "EARLIER") << "the target is untouched until the commit";
        // The temporary file has to be beside the target: the same folder normally means the same
        // file system, and only there can a rename put a finished file in place in one step.
        EXPECT_EQ(fs::path(file.temporary_path()).parent_path(), run_);
        EXPECT_TRUE(file.commit());
        // Compared inside EXPECT_TRUE so that a failure does not print megabytes of text.
        EXPECT_TRUE(slurp(target) == whole);
        // After the commit the target is the sole entry: the temporary file has gone.
        EXPECT_EQ(names_in(run_), std::vector<std::string>{"video.mp4"});
    }
}

TEST_F(Files, PartialFileNotCommittedLeavesNothing) {
    const fs::path target = run_ / "video.mp4";
    std::ofstream(target) << "EARLIER";
    {
        // The braces end the object's life here. Its destructor has to remove the temporary file,
        // which the check inside shows to exist until then.
        ps::PartialFile file(target.string());
        ASSERT_TRUE(file.append(std::string(700000, 'x')));
        EXPECT_TRUE(fs::exists(file.temporary_path()));
    }  // ended without a commit: the transfer failed
    {
        ps::PartialFile file(target.string());
        ASSERT_TRUE(file.append("abc"));
        // After discard the object is finished: it accepts no more data, and a later commit must
        // fail without touching the target.
        file.discard();
        EXPECT_FALSE(file.ok());
        EXPECT_FALSE(file.append("more"));
        EXPECT_FALSE(file.commit());
    }
    EXPECT_EQ(slurp(target), "EARLIER");
    EXPECT_EQ(names_in(run_), std::vector<std::string>{"video.mp4"});

    // No folder, no file; a folder in the target's place is not replaced.
    ps::PartialFile nowhere((run_ / "missing" / "v.mp4").string());
    // The constructor reports a missing folder through ok() instead of throwing, and later calls
    // fail quietly. The listing at the end shows that "missing" was not created either.
    EXPECT_FALSE(nowhere.ok());
    EXPECT_FALSE(nowhere.append("x"));
    EXPECT_FALSE(nowhere.commit());
    fs::create_directories(run_ / "taken");
    fs::create_directories(run_ / "taken" / "inner");
    // Opening and appending succeed because the temporary file lies beside "taken", not in it. The
    // obstacle is met only at commit, so callers must check that result too.
    ps::PartialFile onto_folder((run_ / "taken").string());
    ASSERT_TRUE(onto_folder.append("x"));
    EXPECT_FALSE(onto_folder.commit());
    EXPECT_TRUE(fs::is_directory(run_ / "taken" / "inner"));
    // `onto_folder` is still alive at this point, so the failed commit itself must have removed
    // the temporary file. Its destructor has not run yet.
    EXPECT_EQ(names_in(run_), (std::vector<std::string>{"taken", "video.mp4"}));
}

}  // namespace
