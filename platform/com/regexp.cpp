/*
 * Runs regular-expression work in a script engine and brings the results back as C++ values.
 * create_reg_exp loads one fixed set of script functions into a host; each operation then
 * translates the stored pattern, builds the flags and calls the matching function with plain
 * values. Execute's answer returns as one length-prefixed text that read_matches takes apart,
 * while SubMatchIndex finds a position by planting a probe group in the pattern. Engine failures
 * and C++ exceptions during an operation end as false, null or nullopt.
 */
#include "platform/com/regexp.h"

#include <utility>

#include "platform/com/script.h"

namespace platform::com {

namespace {

// The engine side. Everything the caller gives arrives as an argument value; the results
// come back as one text that C++ reads with lengths, so no text needs escaping.
// Execute's record per match: "index,length,groups," then per group "-" (took no part) or
// "length:" followed by the group's text.
constexpr const char* kEngineCode = R"js(
function qv_re_execute(p, f, s, all) {
  var re = new RegExp(p, f + 'g'), out = [], m, i, g;
  while ((m = re.exec(s)) !== null) {
    out.push(m.index + ',' + m[0].length + ',' + (m.length - 1) + ',');
    for (i = 1; i < m.length; i++) {
      g = m[i];
      out.push(g === undefined ? '-' : g.length + ':' + g);
    }
    if (!all) break;
    if (m[0].length === 0) re.lastIndex++;
  }
  return out.join('');
}
function qv_re_test(p, f, s) {
  return new RegExp(p, f).test(s);
}
function qv_re_replace(p, f, s, r) {
  return s.replace(new RegExp(p, f), r);
}
function qv_re_group_index(p, f, s, all, n, probe) {
  var re = new RegExp(p, f + 'g'), m, k = 0;
  while ((m = re.exec(s)) !== null) {
    if (k === n) return m[probe] === undefined ? -1 : s.length - m[probe + 1].length;
    if (!all) break;
    k++;
    if (m[0].length === 0) re.lastIndex++;
  }
  return -1;
}
)js";

// Captures the rest of the subject without consuming it: placed first inside a group, the
// length of what it captures tells where that group starts. Inside, it runs again on every
// round of a repeated group, so it tells where the group's last round began.
constexpr std::u16string_view kProbe = u"(?=([\\s\\S]*))";

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// The pattern in the engine's syntax: "." outside a class becomes "[^\n]". With `probe_group`
// > 0 the probe is put first inside that capturing group, as group probe_group + 1, and
// back-references to later groups move up by one. nullopt when there is no such group.
std::optional<std::u16string> translate(std::u16string_view p, int probe_group = 0) {
    std::u16string out;
    out.reserve(p.size() + 16);
    // Groups are numbered by their opening parenthesis in the original pattern. With probe_group
    // 1, "(a)(b)\2" becomes "((?=([\s\S]*))a)(b)\3": the probe takes number 2 and pushes (b) to 3.
    int groups = 0;
    bool probed = false;
    bool in_class = false;
    for (std::size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        if (c == u'\\') {
            if (i + 1 >= p.size()) {
                out.push_back(c);  // the engine rejects it
                break;
            }
            const char16_t next = p[i + 1];
            // Without a probe no group number shifts, so back-references then pass through the
            // plain escape path below. Inside a class a digit escape is no back-reference and must
            // stay as it is.
            if (!in_class && probe_group > 0 && next >= u'1' && next <= u'9') {
                std::size_t j = i + 1;
                unsigned long n = 0;
                // The bound stops after nine digits, so n fits even a 32-bit unsigned long. Digits
                // beyond that are left for the main loop and copied as ordinary characters.
                while (j < p.size() && is_digit(p[j]) && n < 100000000UL) {
                    n = n * 10 + static_cast<unsigned long>(p[j] - u'0');
                    ++j;
                }
                // A reference to the probed group itself or to an earlier one keeps its number.
                if (n > static_cast<unsigned long>(probe_group)) ++n;
                out.push_back(u'\\');
                for (char c16 : std::to_string(n)) out.push_back(static_cast<char16_t>(c16));
                // The loop's own ++i then lands on the first unit after the digits.
                i = j - 1;
                continue;
            }
            // An escape is copied as a pair, so that "\(", "\[", "\]" and "\." are not taken for a
            // group, a class or the dot.
            out.push_back(c);
            out.push_back(next);
            ++i;
            continue;
        }
        // Within a class "." and "(" are literal: they must be neither rewritten nor counted.
        if (in_class) {
            if (c == u']') in_class = false;
            out.push_back(c);
            continue;
        }
        switch (c) {
            case u'[':
                in_class = true;
                out.push_back(c);
                // A "]" right after "[" or "[^" closes the class (ECMAScript's empty class).
                break;
            case u'.':
                out.append(u"[^\\n]");
                break;
            case u'(':
                out.push_back(c);
                // "(?" opens a non-capturing group or a lookahead, which takes no group number.
                if (i + 1 >= p.size() || p[i + 1] != u'?') {
                    ++groups;
                    if (groups == probe_group) {
                        out.append(kProbe);
                        probed = true;
                    }
                }
                break;
            default:
                out.push_back(c);
        }
    }
    if (probe_group > 0 && !probed) return std::nullopt;
    return out;
}

// Reads "digits" followed by `end` at `at`; false when the text is not that.
bool read_number(std::u16string_view text, std::size_t& at, char16_t end, long long& value) {
    value = 0;
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at])) {
        // Checked before the multiplication, so value stays near 10^13 at most and cannot
        // overflow.
        if (value > 1000000000000LL) return false;
        value = value * 10 + (text[at] - u'0');
        ++at;
    }
    // On success `at` moves past the end mark; after a failure it may stand anywhere, and the
    // callers give up.
    if (at == start || at >= text.size() || text[at] != end) return false;
    ++at;
    return true;
}

// Execute's records into matches; null when the text is not well formed.
std::shared_ptr<RegExpMatchCollection> read_matches(std::u16string_view records,
                                                    std::u16string_view subject) {
    auto result = std::make_shared<RegExpMatchCollection>();
    // Records follow each other without a separator; the counts alone tell where one ends. For
    // pattern "a(b)c" on "xxabc" the text is "2,3,1,1:b": index 2, length 3, one group whose
    // one-unit text is "b".
    std::size_t at = 0;
    while (at < records.size()) {
        long long index = 0, length = 0, groups = 0;
        if (!read_number(records, at, u',', index) || !read_number(records, at, u',', length) ||
            !read_number(records, at, u',', groups)) {
            return nullptr;
        }
        // The index is checked first, so that the subtraction in the second test cannot wrap below
        // zero.
        if (static_cast<unsigned long long>(index) > subject.size() ||
            static_cast<unsigned long long>(length) > subject.size() - index) {
            return nullptr;
        }
        RegExpMatch m;
        m.first_index = static_cast<int>(index);
        // The record carries no match text; it is cut from the subject, whose UTF-16 units the
        // engine counts one by one.
        m.value.assign(
            subject.substr(static_cast<std::size_t>(index), static_cast<std::size_t>(length)));
        // An overlarge group count does no harm to the loop: once the records run out, read_number
        // fails and the result is null.
        for (long long g = 0; g < groups; ++g) {
            RegExpSubMatch s;
            if (at < records.size() && records[at] == u'-') {
                ++at;
            } else {
                long long n = 0;
                if (!read_number(records, at, u':', n) ||
                    static_cast<unsigned long long>(n) > records.size() - at) {
                    return nullptr;
                }
                s.matched = true;
                s.value.assign(records.substr(at, static_cast<std::size_t>(n)));
                at += static_cast<std::size_t>(n);
            }
            m.sub_matches.push_back(std::move(s));
        }
        result->items.push_back(std::move(m));
    }
    return result;
}

}  // namespace

const RegExpMatch* RegExpMatchCollection::Item(int index) const {
    // The pointer refers into items, so the collection must stay alive and unchanged while it is
    // in use.
    if (index < 0 || index >= Count()) return nullptr;
    return &items[static_cast<std::size_t>(index)];
}

std::shared_ptr<RegExp> create_reg_exp() {
    try {
        auto host = ScriptHost::create();
        // The language has to be set first, since add_code refuses a host without one.
        if (host == nullptr || !host->set_language("JavaScript") || !host->add_code(kEngineCode)) {
            return nullptr;
        }
        // The constructor is private and open to this friend, not to make_shared, hence the plain
        // new.
        return std::shared_ptr<RegExp>(new RegExp(std::move(host)));
    } catch (...) {
        return nullptr;
    }
}

// The maker above passes a host it has checked for null, so the other members use host_ without a
// test.
RegExp::RegExp(std::shared_ptr<ScriptHost> host) : host_(std::move(host)) {}

RegExp::~RegExp() = default;

// The host ignores a limit of zero or less and a call from a foreign thread; the old limit then
// stays.
void RegExp::set_time_limit(std::chrono::milliseconds limit) { host_->set_time_limit(limit); }

namespace {

// Leaves out "g": the execute and group-index functions add it themselves because their loops need
// lastIndex to advance, and Replace adds it when Global is set.
std::u16string flags_of(bool ignore_case, bool multi_line) {
    std::u16string f;
    if (ignore_case) f.push_back(u'i');
    if (multi_line) f.push_back(u'm');
    return f;
}

}  // namespace

bool RegExp::Test(std::u16string_view subject) {
    try {
        const auto p = translate(pattern_);
        if (!p) return false;
        const ScriptValue v =
            host_->call("qv_re_test", {ScriptArgument::wide(*p),
                                       ScriptArgument::wide(flags_of(ignore_case_, multi_line_)),
                                       ScriptArgument::wide(std::u16string(subject))});
        // A rejected pattern gives a value that is not boolean and so looks like "no match" here;
        // Execute tells the two apart.
        return v.kind == ScriptValueKind::boolean && v.boolean;
    } catch (...) {
        return false;
    }
}

std::shared_ptr<const RegExpMatchCollection> RegExp::Execute(std::u16string_view subject) {
    try {
        const auto p = translate(pattern_);
        if (!p) return nullptr;
        const ScriptValue v = host_->call(
            "qv_re_execute",
            {ScriptArgument::wide(*p), ScriptArgument::wide(flags_of(ignore_case_, multi_line_)),
             ScriptArgument::wide(std::u16string(subject)), ScriptArgument::of_logic(global_)});
        // A pattern error or a stopped run gives the empty kind, hence null. No match gives an
        // empty string, which read_matches turns into an empty collection.
        if (v.kind != ScriptValueKind::string) return nullptr;
        return read_matches(v.string, subject);
    } catch (...) {
        return nullptr;
    }
}

std::optional<std::u16string> RegExp::Replace(std::u16string_view subject,
                                              std::u16string_view replacement) {
    try {
        const auto p = translate(pattern_);
        if (!p) return std::nullopt;
        std::u16string f = flags_of(ignore_case_, multi_line_);
        // Here "g" decides between replacing every match and just the first.
        if (global_) f.push_back(u'g');
        ScriptValue v = host_->call("qv_re_replace",
                                    {ScriptArgument::wide(*p), ScriptArgument::wide(std::move(f)),
                                     ScriptArgument::wide(std::u16string(subject)),
                                     ScriptArgument::wide(std::u16string(replacement))});
        if (v.kind != ScriptValueKind::string) return std::nullopt;
        return std::move(v.string);
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<int> RegExp::SubMatchIndex(std::u16string_view subject, int match, int group) {
    try {
        // Group 0 must be turned away here, because translate reads it as "no probe".
        if (match < 0 || group < 1) return std::nullopt;
        const auto p = translate(pattern_, group);
        if (!p) return std::nullopt;
        // The script subtracts the length of the probe's capture from the subject's. For "a(b)c"
        // on "xxabc", group 1 captures "bc" in the probe, so the index is 5 - 2 = 3. With Global
        // off, just match 0 can be found.
        const ScriptValue v = host_->call(
            "qv_re_group_index",
            {ScriptArgument::wide(*p), ScriptArgument::wide(flags_of(ignore_case_, multi_line_)),
             ScriptArgument::wide(std::u16string(subject)), ScriptArgument::of_logic(global_),
             ScriptArgument::of_number(match), ScriptArgument::of_number(group)});
        // The script answers -1 for a missing match or a group that took no part. An index equal
        // to the subject's size is valid: an empty group can begin at the very end.
        if (v.kind != ScriptValueKind::number || v.number < 0 ||
            v.number > static_cast<double>(subject.size())) {
            return std::nullopt;
        }
        return static_cast<int>(v.number);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace platform::com
