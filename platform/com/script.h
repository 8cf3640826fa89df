#pragma once

// The script control: a JavaScript engine whose global variables live from one evaluation to
// the next. Members as the collector uses them: Language (written), AddCode, Eval; results
// converted to text, number or logic the way a late-bound call converts a script value.
//
// Texts are code page 936 (GBK); they cross into the engine as UTF-16 and come back the same
// way, so characters that GBK lacks read back as '?'. Texts that come from outside must never
// be spliced into code: hand them to call() as arguments, where they arrive as string values.
//
// One engine heap per host, with a memory cap and a time cap per evaluation: an evaluation
// that needs more memory or runs longer fails neutrally and the host stays usable. A host is
// used only on the thread that created it; calls from another thread fail neutrally. No
// exception leaves a member; a failed evaluation gives an empty value.

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace platform::com {

// What an evaluation produced.
enum class ScriptValueKind { empty, null, boolean, number, string, object };

struct ScriptValue {
    ScriptValueKind kind = ScriptValueKind::empty;  // empty: undefined or a failed evaluation
    bool boolean = false;
    double number = 0;
    std::u16string string;  // a string, or the text an object converts to (String(v))

    // "-1"/"0" for booleans; integers of the 32-bit range as digits; other numbers like a
    // VBScript text (C "%.15G": "1.23456789012346E+17", "1E-05", "0.3"), "NaN", "Infinity",
    // "-Infinity"; strings in GBK; objects as their text; empty and null as "".
    std::string to_text() const;
    // Booleans -1/0; a string holding a decimal number (spaces around allowed) as that number;
    // everything else 0.
    double to_number() const;
    // Booleans as they are; numbers != 0; strings "true"/"false" (any case) or a decimal
    // number != 0; everything else false.
    bool to_logic() const;
};

// An argument of call(): crosses as a value, never as code.
struct ScriptArgument {
    enum class Kind { text, number, logic, text_list } kind = Kind::text;
    std::u16string text;
    double number = 0;
    bool logic = false;
    std::vector<std::u16string> texts;  // text_list: arrives as an array of strings

    static ScriptArgument gbk(std::string_view gbk_text);
    static ScriptArgument wide(std::u16string text);
    static ScriptArgument of_number(double value);
    static ScriptArgument of_logic(bool value);
    static ScriptArgument list(std::vector<std::u16string> texts);
};

class ScriptHost {
  public:
    static constexpr std::size_t kDefaultMemoryLimit = std::size_t{256} << 20;
    static constexpr std::chrono::milliseconds kDefaultTimeLimit{5000};

    // A new engine, or nullptr when it cannot be made. `memory_limit` 0 takes the default.
    static std::shared_ptr<ScriptHost> create(std::size_t memory_limit = 0);
    // The default caps of new hosts (process-wide); 0 restores the built-in default.
    static std::size_t default_memory_limit();
    static void set_default_memory_limit(std::size_t bytes);
    static std::chrono::milliseconds default_time_limit();
    static void set_default_time_limit(std::chrono::milliseconds limit);

    ~ScriptHost();
    ScriptHost(const ScriptHost&) = delete;
    ScriptHost& operator=(const ScriptHost&) = delete;

    // "JavaScript" or "JScript" (any letter case); other names fail and change nothing.
    // AddCode and Eval fail until a language is set.
    bool set_language(std::string_view language);
    const std::string& language() const { return language_; }

    // Runs a piece of program text (functions and globals it declares stay); false on error.
    bool add_code(std::string_view code);
    // Evaluates program text in the global scope; the value of its last statement.
    ScriptValue eval(std::string_view code);
    std::string eval_text(std::string_view code) { return eval(code).to_text(); }
    double eval_number(std::string_view code) { return eval(code).to_number(); }
    bool eval_logic(std::string_view code) { return eval(code).to_logic(); }

    // Evaluates `function_code` (which must yield a function, e.g. "(function (t) {...})")
    // and calls it with the arguments as values; its return value.
    ScriptValue call(std::string_view function_code, const std::vector<ScriptArgument>& arguments);

    // Message of the last failed evaluation (empty after a success); for diagnostics.
    const std::string& last_error() const { return last_error_; }
    std::size_t memory_limit() const;
    std::size_t memory_in_use() const;
    // Longest run of one add_code / eval / call (script code and regular-expression matching:
    // the engine's own JSON parser and string routines are bounded by the memory cap
    // instead). 0 is ignored.
    std::chrono::milliseconds time_limit() const;
    void set_time_limit(std::chrono::milliseconds limit);

    struct Engine;  // the heap and its allocator state

  private:
    explicit ScriptHost(std::unique_ptr<Engine> engine);
    bool usable();

    std::unique_ptr<Engine> engine_;
    std::thread::id owner_;
    std::string language_;
    std::string last_error_;
};

}  // namespace platform::com
