#pragma once
// One regular expression run over one subject text, kept so that its matches, their groups
// and replacements can be read afterwards. Patterns follow the "VBScript.RegExp" syntax.
//
// Texts are code page 936 (GBK); positions are byte offsets from 0 in the GBK subject (the
// object itself counts UTF-16 units). A matcher is used only on the thread that made it.
// Nothing is reported: a pattern that cannot be run gives false from compile_and_execute,
// and then every read gives its neutral value (empty text, 0, position -1).

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform::com {
class RegExp;
struct RegExpMatchCollection;
}  // namespace platform::com

namespace quivero {

class RegexMatcher {
  public:
    RegexMatcher();  // construct
    ~RegexMatcher();
    // copy: shares the pattern object and the match collection, copies the subject.
    RegexMatcher(const RegexMatcher& other);
    RegexMatcher& operator=(const RegexMatcher&) = delete;

    // Drops the objects (also done by the destructor); afterwards reads are neutral.
    void destroy();

    // A new pattern object run over `subject`. Defaults: case-sensitive false, multi-line
    // true, global true, quote placeholder false (with it, every "#引号" in the pattern is a
    // double quote). True when the run gave a match collection, also an empty one.
    bool compile_and_execute(std::string_view pattern, std::string_view subject,
                             std::optional<bool> case_sensitive = {},
                             std::optional<bool> multi_line = {}, std::optional<bool> global = {},
                             std::optional<bool> quote_placeholder = {});
    void no_operation() {}
    // The pattern as the object holds it; empty without one.
    std::string pattern() const;
    // The subject with the pattern's matches (all when global) replaced; "$1", "$&" and the
    // like stand for group and match texts. Empty without a pattern object or on failure.
    std::string replace(std::string_view replacement) const;
    int match_count() const;
    // Match `n` (from 1), and when `position` is given its byte offset in the subject (-1
    // when there is no such match).
    std::string match_text(int n, int* position = nullptr) const;
    // Group `g` (from 1) of match `n` (from 1); empty for a group that took no part. The
    // position is where the group itself starts (-1 when it took no part or does not exist).
    std::string submatch_text(int n, int g, int* position = nullptr) const;
    // Number of groups of the pattern (from the first match); 0 without a match.
    int submatch_count() const;

  private:
    int byte_offset(int unit_index) const;

    std::shared_ptr<platform::com::RegExp> regexp;
    std::shared_ptr<const platform::com::RegExpMatchCollection> matches;
    // The subject of the last run (empty until then), as the object saw it and as given.
    std::optional<std::u16string> subject;
    std::string subject_gbk;
    bool com_initialized = false;
};

}  // namespace quivero
