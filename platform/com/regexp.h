#pragma once
// Stand-in of the COM object "VBScript.RegExp": Pattern, IgnoreCase, Global and MultiLine
// (all false / empty at first), Test, Execute and Replace, over the script host's own
// ECMAScript regular expressions.
//
// Texts are UTF-16 (the COM object's strings); the caller converts its code page 936 texts
// at the boundary. Indices count UTF-16 units from 0, as FirstIndex does.
//
// Rules: "." matches everything but "\n" (ECMAScript's stops at "\r" too, the object's does
// not); MultiLine "^" and "$" match next to "\n" and "\r" (also between the two of a CR-LF).
// The pattern is checked when it is used: a pattern the engine rejects makes Test false,
// Execute null and Replace nullopt. Pattern, subject and replacement pass into the engine as
// values, never as code.
//
// Thread: an object is used only on the thread that made it (as an apartment object);
// calls from another thread fail neutrally. Each call is bounded by the host's time and
// memory caps, so a pattern that backtracks without end fails instead of hanging.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::com {

class ScriptHost;

struct RegExpSubMatch {
    bool matched = false;  // false: the group took no part (the COM object's Empty)
    std::u16string value;
};

struct RegExpMatch {
    int first_index = 0;                      // FirstIndex
    std::u16string value;                     // Value; Length is value.size()
    std::vector<RegExpSubMatch> sub_matches;  // SubMatches, one per group of the pattern

    int Length() const { return static_cast<int>(value.size()); }
};

// What Execute returns: a snapshot, shared by everyone who holds it.
struct RegExpMatchCollection {
    std::vector<RegExpMatch> items;
    int Count() const { return static_cast<int>(items.size()); }
    // Item(i), 0-based; null outside 0 to Count - 1.
    const RegExpMatch* Item(int index) const;
};

class RegExp {
  public:
    ~RegExp();
    RegExp(const RegExp&) = delete;
    RegExp& operator=(const RegExp&) = delete;

    const std::u16string& Pattern() const { return pattern_; }
    void SetPattern(std::u16string pattern) { pattern_ = std::move(pattern); }
    bool IgnoreCase() const { return ignore_case_; }
    void SetIgnoreCase(bool value) { ignore_case_ = value; }
    bool Global() const { return global_; }
    void SetGlobal(bool value) { global_ = value; }
    bool MultiLine() const { return multi_line_; }
    void SetMultiLine(bool value) { multi_line_ = value; }

    // True when the pattern matches somewhere in the subject (Global plays no part).
    bool Test(std::u16string_view subject);
    // Every match from left to right when Global, else at most the first; after an empty
    // match the next search starts one unit later. Null when the pattern is rejected or the
    // run fails; an empty collection when nothing matched.
    std::shared_ptr<const RegExpMatchCollection> Execute(std::u16string_view subject);
    // The subject with every match (Global) or the first replaced; in the replacement "$&",
    // "$`", "$'", "$$" and "$1".."$99" stand for the match, the text before it, the text
    // after it, a dollar sign and a group's text (empty for a group that took no part).
    std::optional<std::u16string> Replace(std::u16string_view subject,
                                          std::u16string_view replacement);

    // Beyond the COM object: the index in the subject where group `group` (from 1) of match
    // `match` (from 0) of Execute(subject) begins; nullopt when there is no such match or
    // group, or the group took no part.
    std::optional<int> SubMatchIndex(std::u16string_view subject, int match, int group);

    // Longest run of one call (default: the script host's default).
    void set_time_limit(std::chrono::milliseconds limit);

  private:
    friend std::shared_ptr<RegExp> create_reg_exp();
    explicit RegExp(std::shared_ptr<ScriptHost> host);

    std::shared_ptr<ScriptHost> host_;
    std::u16string pattern_;
    bool ignore_case_ = false;
    bool global_ = false;
    bool multi_line_ = false;
};

// Creates the object for the ProgID; null when it cannot be made.
std::shared_ptr<RegExp> create_reg_exp();

}  // namespace platform::com
