/*
 * Hosts a Duktape script engine with a memory cap, a time cap and one owning thread. A host is
 * created with the process-wide defaults and needs a language before it runs anything. Code and
 * arguments are converted to the engine's string form, then run_protected arms the deadline and
 * runs eval_step or call_step inside a protected call, where take_result copies the outcome into a
 * Job. Strings return as UTF-16; an error leaves its text in last_error_ and yields an empty
 * value. The conversions of ScriptValue then follow automation habits, such as -1 for true.
 */
#include "platform/com/script.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "platform/text/encoding.h"

// The packaged engine library is built without the executor's interrupt hook, so nothing
// could stop a script that never ends. This file therefore builds its own copy of the same
// packaged Duktape source with the hook on. Every engine function is static here, so the copy
// neither clashes with nor replaces the shared library that other modules may use.
#if !__has_include("/usr/share/duktape/duktape.c")
#error "the Duktape source (package duktape-dev, /usr/share/duktape/duktape.c) is needed"
#endif
namespace platform::com::detail {
// Declared ahead of the engine source because the macros below expand to calls of these functions
// inside it, while the Engine type they work on is defined further down.
int script_timed_out(void* engine);
int script_stack_check(void* engine);
}  // namespace platform::com::detail
#define DUK_COMPILING_DUKTAPE
#define DUK_SINGLE_FILE
#include "/usr/share/duktape/duk_config.h"
#undef DUK_EXTERNAL_DECL
#undef DUK_EXTERNAL
// Static functions that nothing here calls would draw warnings, hence the unused attribute.
#define DUK_EXTERNAL_DECL static __attribute__((unused))
#define DUK_EXTERNAL static __attribute__((unused))
#define DUK_USE_INTERRUPT_COUNTER
// udata is the Engine pointer handed to duk_create_heap; a true answer makes the executor abandon
// the script.
#define DUK_USE_EXEC_TIMEOUT_CHECK(udata) (platform::com::detail::script_timed_out(udata) != 0)
// The regular-expression matcher never reaches the hook above, but it checks the native stack
// on every backtracking step (inside the engine's duk_native_stack_check, whose argument is
// `thr`), so the time cap rides on that check and a pattern that backtracks without end stops.
#define DUK_USE_NATIVE_STACK_CHECK() \
    (platform::com::detail::script_stack_check(thr->heap->heap_udata) != 0)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wall"
#pragma GCC diagnostic ignored "-Wextra"
#if defined(__clang__)
#pragma GCC diagnostic ignored "-Wdeprecated-volatile"
#else
#pragma GCC diagnostic ignored "-Wvolatile"
#endif
#include "/usr/share/duktape/duktape.c"
#pragma GCC diagnostic pop

namespace platform::com {

namespace {

// Atomic, since hosts on several threads may read them while another thread sets them. Only create
// reads them for a new host, so a change does not reach hosts that already exist.
std::atomic<std::size_t> g_default_memory_limit{ScriptHost::kDefaultMemoryLimit};
std::atomic<long long> g_default_time_limit_ms{ScriptHost::kDefaultTimeLimit.count()};

// Duktape keeps strings as CESU-8: every UTF-16 unit, surrogates included, on its own.
std::string to_cesu8(std::u16string_view units) {
    std::string out;
    out.reserve(units.size() + units.size() / 2);
    for (char16_t u : units) {
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else if (u < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (u >> 6)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        } else {
            // Surrogates take this branch one at a time: U+1F600 (D83D DE00) becomes ED A0 BD ED
            // B8 80, six bytes instead of UTF-8's four. One engine character per UTF-16 unit keeps
            // script lengths and indices equal to those of the C++ text.
            out.push_back(static_cast<char>(0xE0 | (u >> 12)));
            out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
        }
    }
    return out;
}

// CESU-8 (or plain UTF-8 for characters above the BMP) back to UTF-16; a malformed
// sequence becomes U+FFFD.
std::u16string from_cesu8(std::string_view bytes) {
    std::u16string out;
    // Enough for the worst case, as no sequence yields more units than it has bytes.
    out.reserve(bytes.size());
    std::size_t i = 0;
    const std::size_t n = bytes.size();
    // False past the end too, so a sequence cut short falls through to the replacement branch
    // instead of reading beyond the text.
    auto cont = [&](std::size_t at) {
        return at < n && (static_cast<unsigned char>(bytes[at]) & 0xC0) == 0x80;
    };
    while (i < n) {
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        if (b < 0x80) {
            out.push_back(b);
            i += 1;
        } else if (b >= 0xC2 && b < 0xE0 && cont(i + 1)) {
            out.push_back(static_cast<char16_t>(((b & 0x1F) << 6) |
                                                (static_cast<unsigned char>(bytes[i + 1]) & 0x3F)));
            i += 2;
        } else if (b >= 0xE0 && b < 0xF0 && cont(i + 1) && cont(i + 2)) {
            const unsigned cp = ((b & 0x0F) << 12) |
                                ((static_cast<unsigned char>(bytes[i + 1]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(bytes[i + 2]) & 0x3F);
            // Below 0x800 the sequence is overlong and gets replaced. Surrogates pass unchanged,
            // so the two halves of a pair stand side by side again.
            out.push_back(cp < 0x800 ? u'\uFFFD' : static_cast<char16_t>(cp));
            i += 3;
        } else if (b >= 0xF0 && b < 0xF5 && cont(i + 1) && cont(i + 2) && cont(i + 3)) {
            const unsigned cp = ((b & 0x07) << 18) |
                                ((static_cast<unsigned char>(bytes[i + 1]) & 0x3F) << 12) |
                                ((static_cast<unsigned char>(bytes[i + 2]) & 0x3F) << 6) |
                                (static_cast<unsigned char>(bytes[i + 3]) & 0x3F);
            // Splits a character above the BMP into a pair: for U+1F600 the offset is 0xF600, its
            // upper bits 0x3D give D83D and its lower ten bits 0x200 give DE00.
            if (cp >= 0x10000 && cp <= 0x10FFFF) {
                out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
                out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
            } else {
                out.push_back(u'\uFFFD');
            }
            i += 4;
        } else {
            // Skips a single byte, so decoding picks up again at the next possible start.
            out.push_back(u'\uFFFD');
            i += 1;
        }
    }
    return out;
}

bool is_blank(char16_t c) { return c == u' ' || c == u'\t'; }

// A decimal number with optional spaces around it; false for anything else.
bool read_decimal(std::u16string_view text, double& value) {
    std::size_t b = 0, e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    if (b == e) return false;
    std::string ascii;
    for (std::size_t i = b; i < e; ++i) {
        const char16_t c = text[i];
        // This list also keeps out "inf" and "nan", which from_chars would accept.
        const bool allowed = (c >= u'0' && c <= u'9') || c == u'.' || c == u'+' || c == u'-' ||
                             c == u'e' || c == u'E';
        if (!allowed) return false;
        ascii.push_back(static_cast<char>(c));
    }
    bool negative = false;
    std::size_t start = 0;
    // from_chars takes a leading minus but no plus, so the sign is removed by hand for both.
    if (ascii[0] == '+' || ascii[0] == '-') {
        negative = ascii[0] == '-';
        start = 1;
    }
    // Without this test a second minus would reach from_chars as a valid sign, and "--5" would
    // read as 5.
    if (start == ascii.size() || ascii[start] == '+' || ascii[start] == '-') return false;
    double parsed = 0;
    const char* first = ascii.data() + start;
    const char* last = ascii.data() + ascii.size();
    const auto result = std::from_chars(first, last, parsed, std::chars_format::general);
    // Everything has to be used up: "1.2.3" and "5e" leave a rest and fail, as does a value out of
    // range. `value` is left untouched on failure.
    if (result.ec != std::errc() || result.ptr != last) return false;
    value = negative ? -parsed : parsed;
    return true;
}

std::string format_number(double v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    // Whole numbers in the 32-bit range print without an exponent, and -0 becomes "0".
    if (v == std::trunc(v) && v >= -2147483648.0 && v <= 2147483647.0) {
        return std::to_string(static_cast<long>(v));
    }
    // Fifteen significant digits hide binary rounding: 0.1 + 0.2 prints as "0.3", and 1e20 as
    // "1E+20".
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 15);
    std::string text(buffer, result.ptr);
    for (char& c : text) {
        if (c == 'e') c = 'E';
    }
    return text;
}

}  // namespace

// ---- values --------------------------------------------------------------------------------

std::string ScriptValue::to_text() const {
    // Empty and null both give an empty text; an object gives the text that String(v) made when
    // the value was taken.
    switch (kind) {
        case ScriptValueKind::boolean:
            return boolean ? "-1" : "0";
        case ScriptValueKind::number:
            return format_number(number);
        case ScriptValueKind::string:
        case ScriptValueKind::object:
            return platform::text::utf16_to_gbk(string);
        case ScriptValueKind::empty:
        case ScriptValueKind::null:
            break;
    }
    return {};
}

double ScriptValue::to_number() const {
    switch (kind) {
        case ScriptValueKind::boolean:
            return boolean ? -1.0 : 0.0;
        case ScriptValueKind::number:
            return number;
        case ScriptValueKind::string: {
            double value = 0;
            return read_decimal(string, value) ? value : 0.0;
        }
        // Objects land here too: their text is not read as a number, unlike that of a string.
        default:
            return 0.0;
    }
}

bool ScriptValue::to_logic() const {
    switch (kind) {
        case ScriptValueKind::boolean:
            return boolean;
        case ScriptValueKind::number:
            return number != 0;
        case ScriptValueKind::string: {
            std::u16string_view s = string;
            while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
            while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
            // Lowers only the script's text, so `word` must be passed in lower case.
            auto equals_word = [&](std::u16string_view word) {
                if (s.size() != word.size()) return false;
                for (std::size_t i = 0; i < s.size(); ++i) {
                    char16_t c = s[i];
                    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c + 32);
                    if (c != word[i]) return false;
                }
                return true;
            };
            if (equals_word(u"true")) return true;
            if (equals_word(u"false")) return false;
            double value = 0;
            // Text that is neither word counts by its number: "2" is true, while "0.0", blank text
            // and anything unreadable are false.
            return read_decimal(s, value) && value != 0;
        }
        default:
            return false;
    }
}

ScriptArgument ScriptArgument::gbk(std::string_view gbk_text) {
    // Converted at once, so text arguments are UTF-16 whichever factory made them.
    return wide(platform::text::gbk_to_utf16(gbk_text));
}

ScriptArgument ScriptArgument::wide(std::u16string text) {
    ScriptArgument a;
    a.kind = Kind::text;
    a.text = std::move(text);
    return a;
}

ScriptArgument ScriptArgument::of_number(double value) {
    ScriptArgument a;
    a.kind = Kind::number;
    a.number = value;
    return a;
}

ScriptArgument ScriptArgument::of_logic(bool value) {
    ScriptArgument a;
    a.kind = Kind::logic;
    a.logic = value;
    return a;
}

ScriptArgument ScriptArgument::list(std::vector<std::u16string> texts) {
    ScriptArgument a;
    a.kind = Kind::text_list;
    a.texts = std::move(texts);
    return a;
}

// ---- the engine ----------------------------------------------------------------------------

struct ScriptHost::Engine {
    // Every block carries its size in front so that the cap can be kept exactly.
    static constexpr std::size_t kHeader = alignof(std::max_align_t);

    std::size_t limit = 0;
    // Sum of the sizes the engine asked for, headers not counted. It stays at or below limit, so
    // limit - used cannot wrap in the checks below.
    std::size_t used = 0;
    duk_context* ctx = nullptr;

    // The time cap: armed for the length of one host call.
    std::chrono::milliseconds time_limit{ScriptHost::kDefaultTimeLimit};
    std::chrono::steady_clock::time_point deadline{};
    bool armed = false;
    bool expired = false;

    ~Engine() {
        // Null when the heap could not be created; there is nothing to destroy then.
        if (ctx == nullptr) return;
        // Finalizers may run script while the heap goes away; they get the same bound.
        arm();
        // The heap frees its blocks through release, which updates `used`, so it has to go while
        // this object's fields still exist.
        duk_destroy_heap(ctx);
    }

    void arm() {
        // Every arming starts a fresh period and forgets an earlier expiry; without that, one
        // timed-out call would stop all later ones.
        deadline = std::chrono::steady_clock::now() + time_limit;
        armed = true;
        expired = false;
    }
    void disarm() { armed = false; }

    // Once past the deadline it keeps saying so until the call has unwound, as the engine asks.
    bool timed_out() {
        // Outside an armed period the engine is not interrupted.
        if (!armed) return false;
        if (!expired && std::chrono::steady_clock::now() >= deadline) expired = true;
        return expired;
    }

    static void* alloc(void* udata, duk_size_t size) {
        auto* self = static_cast<Engine*>(udata);
        if (size == 0) return nullptr;
        if (size > self->limit - self->used) return nullptr;
        auto* block = static_cast<unsigned char*>(std::malloc(size + kHeader));
        if (block == nullptr) return nullptr;
        // The size goes in the header because release receives only the pointer and must subtract
        // the same amount.
        std::memcpy(block, &size, sizeof size);
        self->used += size;
        // The header is one full alignment unit long, so the pointer handed out is as well aligned
        // as malloc's.
        return block + kHeader;
    }

    static void release(void* udata, void* ptr) {
        if (ptr == nullptr) return;
        auto* self = static_cast<Engine*>(udata);
        auto* block = static_cast<unsigned char*>(ptr) - kHeader;
        std::size_t size = 0;
        std::memcpy(&size, block, sizeof size);
        self->used -= size;
        std::free(block);
    }

    static void* realloc(void* udata, void* ptr, duk_size_t size) {
        // Null and zero follow the usual realloc rules: the first allocates, the second frees.
        if (ptr == nullptr) return alloc(udata, size);
        if (size == 0) {
            release(udata, ptr);
            return nullptr;
        }
        auto* self = static_cast<Engine*>(udata);
        auto* block = static_cast<unsigned char*>(ptr) - kHeader;
        std::size_t old_size = 0;
        std::memcpy(&old_size, block, sizeof old_size);
        // Only the growth counts against the cap. With limit 100 and used 90, a block of 40 may
        // grow to 50 but not to 51.
        if (size > old_size && size - old_size > self->limit - self->used) return nullptr;
        auto* grown = static_cast<unsigned char*>(std::realloc(block, size + kHeader));
        // A failed realloc leaves the old block alive, so its header and `used` must stay as they
        // are.
        if (grown == nullptr) return nullptr;
        std::memcpy(grown, &size, sizeof size);
        self->used = self->used - old_size + size;
        return grown + kHeader;
    }

    static void free(void* udata, void* ptr) { release(udata, ptr); }

    // Reached only by an error outside every protected call, which this file never makes.
    [[noreturn]] static void fatal(void*, const char* message) {
        std::fprintf(stderr, "script engine fatal error: %s\n", message ? message : "");
        // Duktape does not allow its fatal handler to return.
        std::abort();
    }
};

namespace detail {
int script_timed_out(void* engine) {
    return engine != nullptr && static_cast<ScriptHost::Engine*>(engine)->timed_out() ? 1 : 0;
}

// Runs on every native call and regexp backtrack: the clock is read only on every 64th.
int script_stack_check(void* engine) {
    auto* self = static_cast<ScriptHost::Engine*>(engine);
    if (self == nullptr || !self->armed) return 0;
    // After expiry every check answers at once, without waiting for the next 64th, so the script
    // cannot go on while it unwinds.
    if (self->expired) return 1;
    // Hosts on the same thread share this counter; it affects just how often the clock is read,
    // not which deadline applies.
    thread_local unsigned calls = 0;
    return ++calls % 64 == 0 && self->timed_out() ? 1 : 0;
}
}  // namespace detail

namespace {

// Work handed to a protected call. Only trivially destructible things live in the frames
// that the engine may unwind with longjmp.
struct Job {
    // The pointers refer to objects in the C++ frames outside the protected call, so those are
    // destroyed normally even when the engine jumps out of a step.
    const std::string* code = nullptr;                // CESU-8
    const std::vector<std::string>* texts = nullptr;  // CESU-8 text arguments, in order
    const std::vector<ScriptArgument>* arguments = nullptr;
    // False leaves the result of the code unread, which also avoids running a script toString for
    // it.
    bool want_result = true;
    ScriptValue* out = nullptr;
    std::string* string_bytes = nullptr;  // CESU-8 of a string / object text
};

// Converts the value on top of the stack into the job's result.
void take_result(duk_context* ctx, Job& job) {
    ScriptValue& out = *job.out;
    // Tested before the type switch, because Duktape reports a symbol as a string type.
    if (duk_is_symbol(ctx, -1)) {
        out.kind = ScriptValueKind::empty;
        return;
    }
    switch (duk_get_type(ctx, -1)) {
        case DUK_TYPE_NULL:
            out.kind = ScriptValueKind::null;
            return;
        case DUK_TYPE_BOOLEAN:
            out.kind = ScriptValueKind::boolean;
            out.boolean = duk_get_boolean(ctx, -1) != 0;
            return;
        case DUK_TYPE_NUMBER:
            out.kind = ScriptValueKind::number;
            out.number = duk_get_number(ctx, -1);
            return;
        case DUK_TYPE_STRING: {
            duk_size_t length = 0;
            const char* bytes = duk_get_lstring(ctx, -1, &length);
            out.kind = ScriptValueKind::string;
            // A C++ exception must not travel through the engine's C frames, so running out of
            // memory here turns into an empty value.
            try {
                job.string_bytes->assign(bytes, length);
            } catch (...) {
                out.kind = ScriptValueKind::empty;
            }
            return;
        }
        case DUK_TYPE_OBJECT:
        case DUK_TYPE_BUFFER:
        case DUK_TYPE_POINTER:
        case DUK_TYPE_LIGHTFUNC: {
            // String(v) may run script (a toString of its own); when that fails or is stopped,
            // the evaluation fails as a whole.
            out.kind = ScriptValueKind::object;
            // May leave this function by a jump; the half-filled result is then dropped, since
            // run_protected returns a fresh value on failure.
            duk_to_string(ctx, -1);
            duk_size_t length = 0;
            const char* bytes = duk_get_lstring(ctx, -1, &length);
            try {
                job.string_bytes->assign(bytes, length);
            } catch (...) {
                out.kind = ScriptValueKind::empty;
            }
            return;
        }
        default:
            out.kind = ScriptValueKind::empty;
            return;
    }
}

duk_ret_t eval_step(duk_context* ctx, void* udata) {
    Job& job = *static_cast<Job*>(udata);
    // The flags say that neither a source string nor a file name lies on the stack. As no safe
    // flag is given, a syntax or run-time error jumps to the enclosing duk_safe_call.
    duk_eval_raw(ctx, job.code->data(), job.code->size(),
                 DUK_COMPILE_EVAL | DUK_COMPILE_NOSOURCE | DUK_COMPILE_NOFILENAME);
    if (job.want_result) take_result(ctx, job);
    return 0;
}

duk_ret_t call_step(duk_context* ctx, void* udata) {
    Job& job = *static_cast<Job*>(udata);
    // The function is given as code, so the name of a function added earlier works as well as an
    // expression that yields one.
    duk_eval_raw(ctx, job.code->data(), job.code->size(),
                 DUK_COMPILE_EVAL | DUK_COMPILE_NOSOURCE | DUK_COMPILE_NOFILENAME);
    if (!duk_is_callable(ctx, -1)) {
        (void)duk_type_error(ctx, "not a function");
    }
    const auto count = static_cast<duk_idx_t>(job.arguments->size());
    // Duktape guarantees only a limited number of free stack slots, so long argument lists need a
    // reservation. The extra slot holds a list's text while its array is still below it.
    duk_require_stack(ctx, count + 1);
    // Texts are taken in the order in which ScriptHost::call stored them; both loops must treat
    // the argument kinds alike or the texts shift to the wrong arguments.
    std::size_t next_text = 0;
    for (const ScriptArgument& a : *job.arguments) {
        switch (a.kind) {
            case ScriptArgument::Kind::text: {
                const std::string& bytes = (*job.texts)[next_text++];
                duk_push_lstring(ctx, bytes.data(), bytes.size());
                break;
            }
            case ScriptArgument::Kind::number:
                duk_push_number(ctx, a.number);
                break;
            case ScriptArgument::Kind::logic:
                duk_push_boolean(ctx, a.logic ? 1 : 0);
                break;
            case ScriptArgument::Kind::text_list: {
                const duk_idx_t array = duk_push_array(ctx);
                for (std::size_t i = 0; i < a.texts.size(); ++i) {
                    const std::string& bytes = (*job.texts)[next_text++];
                    duk_push_lstring(ctx, bytes.data(), bytes.size());
                    // Pops the text, so the array is on top again for the next element or
                    // argument.
                    duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
                }
                break;
            }
        }
    }
    // Replaces the function and its arguments with the result, which take_result expects on top.
    duk_call(ctx, count);
    take_result(ctx, job);
    return 0;
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// ---- the host ------------------------------------------------------------------------------

std::size_t ScriptHost::default_memory_limit() { return g_default_memory_limit.load(); }

void ScriptHost::set_default_memory_limit(std::size_t bytes) {
    // Zero brings back the built-in default.
    g_default_memory_limit.store(bytes == 0 ? kDefaultMemoryLimit : bytes);
}

std::chrono::milliseconds ScriptHost::default_time_limit() {
    return std::chrono::milliseconds(g_default_time_limit_ms.load());
}

void ScriptHost::set_default_time_limit(std::chrono::milliseconds limit) {
    // Zero or a negative limit brings back the built-in default.
    g_default_time_limit_ms.store(limit.count() > 0 ? limit.count() : kDefaultTimeLimit.count());
}

std::shared_ptr<ScriptHost> ScriptHost::create(std::size_t memory_limit) {
    try {
        auto engine = std::make_unique<Engine>();
        // The cap must be in place before the heap is created, because creation already allocates
        // through alloc and a cap of zero would refuse every block.
        engine->limit = memory_limit != 0 ? memory_limit : default_memory_limit();
        engine->time_limit = default_time_limit();
        // Duktape keeps the Engine's address for its callbacks; moving the unique_ptr into the
        // host later does not change that address.
        engine->ctx = duk_create_heap(&Engine::alloc, &Engine::realloc, &Engine::free, engine.get(),
                                      &Engine::fatal);
        if (engine->ctx == nullptr) return nullptr;
        return std::shared_ptr<ScriptHost>(new ScriptHost(std::move(engine)));
    } catch (...) {
        return nullptr;
    }
}

// The creating thread becomes the owner for the host's whole life.
ScriptHost::ScriptHost(std::unique_ptr<Engine> engine)
    : engine_(std::move(engine)), owner_(std::this_thread::get_id()) {}

ScriptHost::~ScriptHost() = default;

std::size_t ScriptHost::memory_limit() const { return engine_->limit; }
std::size_t ScriptHost::memory_in_use() const { return engine_->used; }
std::chrono::milliseconds ScriptHost::time_limit() const { return engine_->time_limit; }

void ScriptHost::set_time_limit(std::chrono::milliseconds limit) {
    if (std::this_thread::get_id() != owner_ || limit.count() <= 0) return;
    // Takes effect at the next arming; a deadline already running is not moved.
    engine_->time_limit = limit;
}

bool ScriptHost::usable() {
    // A foreign thread is turned away before any other member is touched, last_error_ included, so
    // it cannot race with the owner.
    if (std::this_thread::get_id() != owner_) return false;
    if (language_.empty()) {
        last_error_ = "no script language";
        return false;
    }
    return true;
}

bool ScriptHost::set_language(std::string_view language) {
    if (std::this_thread::get_id() != owner_) return false;
    // Both names select the same engine; an unknown one leaves the language set before.
    if (equals_ignoring_case(language, "JavaScript") || equals_ignoring_case(language, "JScript")) {
        language_.assign(language);
        return true;
    }
    return false;
}

namespace {

// Copies the text of the error on top of the stack (String(error)).
duk_ret_t message_step(duk_context* ctx, void* udata) {
    duk_to_string(ctx, -1);
    duk_size_t length = 0;
    const char* message = duk_get_lstring(ctx, -1, &length);
    // If the copy fails, the text stays empty and run_protected puts its general message in place.
    try {
        static_cast<std::string*>(udata)->assign(message, length);
    } catch (...) {
    }
    return 0;
}

// Runs one protected step under the time cap and turns its outcome into a value; the stack
// is left as found. The error text is read under the same cap, since a thrown object may
// bring a script toString of its own.
ScriptValue run_protected(ScriptHost::Engine& engine, duk_safe_call_function step, Job& job,
                          std::string& last_error) {
    duk_context* ctx = engine.ctx;
    ScriptValue result;
    std::string bytes;
    job.out = &result;
    job.string_bytes = &bytes;
    const duk_idx_t top = duk_get_top(ctx);
    engine.arm();
    // Takes no values and leaves exactly one: on failure that is the thrown value, which
    // message_step then receives as its single argument.
    const duk_int_t rc = duk_safe_call(ctx, step, &job, 0, 1);
    if (rc != DUK_EXEC_SUCCESS) {
        // The step may have failed after it had written some result text, which must not pass for
        // the error message.
        bytes.clear();
        last_error.clear();
        if (duk_safe_call(ctx, message_step, &bytes, 1, 1) == DUK_EXEC_SUCCESS) {
            last_error = platform::text::utf16_to_gbk(from_cesu8(bytes));
        }
        engine.disarm();
        // An error must not leave this text empty, because add_code judges success by it.
        if (last_error.empty()) last_error = "script error";
        duk_set_top(ctx, top);
        return ScriptValue{};
    }
    engine.disarm();
    duk_set_top(ctx, top);
    last_error.clear();
    if (result.kind == ScriptValueKind::string || result.kind == ScriptValueKind::object) {
        // Converted after the protected call, where C++ allocations may throw normally and no jump
        // can skip a destructor.
        result.string = from_cesu8(bytes);
    }
    return result;
}

}  // namespace

bool ScriptHost::add_code(std::string_view code) {
    if (!usable()) return false;
    try {
        const std::string source = to_cesu8(platform::text::gbk_to_utf16(code));
        Job job;
        job.code = &source;
        job.want_result = false;
        run_protected(*engine_, eval_step, job, last_error_);
        // run_protected clears the text on success, so an error from an earlier run does not count
        // here.
        return last_error_.empty();
    } catch (...) {
        return false;
    }
}

ScriptValue ScriptHost::eval(std::string_view code) {
    if (!usable()) return {};
    try {
        const std::string source = to_cesu8(platform::text::gbk_to_utf16(code));
        Job job;
        job.code = &source;
        // An undefined result and a failed run both give the empty kind; last_error_ is what
        // separates them.
        return run_protected(*engine_, eval_step, job, last_error_);
    } catch (...) {
        return {};
    }
}

ScriptValue ScriptHost::call(std::string_view function_code,
                             const std::vector<ScriptArgument>& arguments) {
    if (!usable()) return {};
    try {
        const std::string source = to_cesu8(platform::text::gbk_to_utf16(function_code));
        // All conversions happen before the protected call, so that no C++ string has to be built
        // in a frame the engine may jump out of.
        std::vector<std::string> texts;
        for (const ScriptArgument& a : arguments) {
            if (a.kind == ScriptArgument::Kind::text) texts.push_back(to_cesu8(a.text));
            if (a.kind == ScriptArgument::Kind::text_list) {
                for (const std::u16string& t : a.texts) texts.push_back(to_cesu8(t));
            }
        }
        Job job;
        job.code = &source;
        job.texts = &texts;
        job.arguments = &arguments;
        return run_protected(*engine_, call_step, job, last_error_);
    } catch (...) {
        return {};
    }
}

}  // namespace platform::com
