#include "collector/text/regex.h"

#include "collector/state/globals.h"
#include "platform/com/regexp.h"
#include "platform/text/encoding.h"
#include "platform/text/text.h"

namespace quivero {
namespace {

namespace pt = platform::text;

// "#引号" in code page 936: lets a pattern be written without a double-quote character.
constexpr std::string_view kQuotePlaceholder = "#\xD2\xFD\xBA\xC5";

}  // namespace

RegexMatcher::RegexMatcher() {
    com_initialize();
    com_initialized = true;
}

RegexMatcher::RegexMatcher(const RegexMatcher& other)
    : regexp(other.regexp),
      matches(other.matches),
      subject(other.subject),
      subject_gbk(other.subject_gbk) {
    com_initialize();
    com_initialized = true;
}

RegexMatcher::~RegexMatcher() { destroy(); }

void RegexMatcher::destroy() {
    regexp.reset();
    matches.reset();
    subject.reset();
    subject_gbk.clear();
    if (com_initialized) {
        com_initialized = false;
        com_uninitialize();
    }
}

bool RegexMatcher::compile_and_execute(std::string_view pattern, std::string_view subject_text,
                                       std::optional<bool> case_sensitive,
                                       std::optional<bool> multi_line, std::optional<bool> global,
                                       std::optional<bool> quote_placeholder) {
    regexp.reset();
    matches.reset();
    try {
        regexp = platform::com::create_reg_exp();
        if (regexp != nullptr) {
            regexp->SetIgnoreCase(!case_sensitive.value_or(false));
            regexp->SetMultiLine(multi_line.value_or(true));
            regexp->SetGlobal(global.value_or(true));
            const std::string text = quote_placeholder.value_or(false)
                                         ? pt::replace_subtext(pattern, kQuotePlaceholder, "\"")
                                         : std::string(pattern);
            regexp->SetPattern(pt::gbk_to_utf16(text));
        }
        subject = pt::gbk_to_utf16(subject_text);
        subject_gbk.assign(subject_text);
        if (regexp == nullptr) return false;
        matches = regexp->Execute(*subject);
    } catch (...) {
        matches.reset();
    }
    return matches != nullptr;
}

std::string RegexMatcher::pattern() const {
    if (regexp == nullptr) return {};
    return pt::utf16_to_gbk(regexp->Pattern());
}

std::string RegexMatcher::replace(std::string_view replacement) const {
    if (regexp == nullptr || !subject) return {};
    try {
        const auto result = regexp->Replace(*subject, pt::gbk_to_utf16(replacement));
        return result ? pt::utf16_to_gbk(*result) : std::string();
    } catch (...) {
        return {};
    }
}

int RegexMatcher::match_count() const { return matches == nullptr ? 0 : matches->Count(); }

// The object counts UTF-16 units; every code page 936 character is one unit, so the offset is
// found by walking the given text. Should the two ever disagree (they come from the same
// conversion), the prefix is converted back instead.
int RegexMatcher::byte_offset(int unit_index) const {
    if (!subject || unit_index < 0 || static_cast<std::size_t>(unit_index) > subject->size()) {
        return -1;
    }
    std::size_t units = 0, at = 0, offset = 0;
    bool found = unit_index == 0;
    while (at < subject_gbk.size()) {
        at += pt::character_length(subject_gbk, at);
        ++units;
        if (!found && units == static_cast<std::size_t>(unit_index)) {
            found = true;
            offset = at;
        }
    }
    if (units == subject->size() && found) return static_cast<int>(offset);
    try {
        return static_cast<int>(
            pt::utf16_to_gbk(std::u16string_view(*subject).substr(0, unit_index)).size());
    } catch (...) {
        return -1;
    }
}

std::string RegexMatcher::match_text(int n, int* position) const {
    if (position != nullptr) *position = -1;
    if (matches == nullptr) return {};
    const platform::com::RegExpMatch* m = matches->Item(n - 1);
    if (m == nullptr) return {};
    if (position != nullptr) *position = byte_offset(m->first_index);
    return pt::utf16_to_gbk(m->value);
}

std::string RegexMatcher::submatch_text(int n, int g, int* position) const {
    if (position != nullptr) *position = -1;
    if (matches == nullptr || g < 1) return {};
    const platform::com::RegExpMatch* m = matches->Item(n - 1);
    if (m == nullptr || static_cast<std::size_t>(g) > m->sub_matches.size()) return {};
    const platform::com::RegExpSubMatch& s = m->sub_matches[static_cast<std::size_t>(g - 1)];
    if (!s.matched) return {};
    if (position != nullptr && regexp != nullptr && subject) {
        try {
            const auto index = regexp->SubMatchIndex(*subject, n - 1, g);
            if (index) *position = byte_offset(*index);
        } catch (...) {
        }
    }
    return pt::utf16_to_gbk(s.value);
}

int RegexMatcher::submatch_count() const {
    if (matches == nullptr) return 0;
    const platform::com::RegExpMatch* m = matches->Item(0);
    return m == nullptr ? 0 : static_cast<int>(m->sub_matches.size());
}

}  // namespace quivero
