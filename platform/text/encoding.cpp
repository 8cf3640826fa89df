/*
 * Converts text between byte charsets and UTF-16, which is also the middle step of the
 * byte-to-byte conversions. A code page number or charset name is first looked up as a Charset,
 * whose kind picks the path: UTF-8 is decoded and encoded by hand, the rest goes through iconv.
 * Malformed or unmappable input does not fail a conversion: decoding puts U+FFFD in its place,
 * encoding a question mark or U+FFFD, and the work goes on behind it. An unknown charset gives an
 * empty result.
 */
#include "platform/text/encoding.h"

#include <iconv.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "platform/text/text.h"

namespace platform::text {
namespace {

constexpr char16_t kReplacement = 0xFFFD;
// iconv's name of the host's UTF-16 units, so a std::u16string can be handed over as bytes.
constexpr const char* kNativeUtf16 =
    std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// How bad input of a charset is skipped: DBCS code pages drop a lead byte together with
// a trail byte in range, so that "\x81" + ASCII keeps the ASCII byte.
enum class Kind { utf8, dbcs, utf16, other };

// An empty iconv_name is the lookups' failure value, which encode(), decode() and charset_known()
// test first.
struct Charset {
    std::string iconv_name;  // empty: unknown
    Kind kind = Kind::other;
};

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Several labels share one converter: gb2312 is read as CP936 and euc-kr as CP949, larger sets
// that contain them. The name is lower-cased before it is compared, so aliases must be written in
// lower case here.
Charset charset_by_name(std::string_view name) {
    const std::string n = ascii_lower(name);
    if (n == "gbk" || n == "gb2312" || n == "cp936" || n == "x-gbk" || n == "windows-936" ||
        n == "ms936" || n == "gb_2312-80" || n == "chinese" || n == "csgb2312" ||
        n == "x-cp20936" || n == "936")
        return {"CP936", Kind::dbcs};
    if (n == "utf-8" || n == "utf8" || n == "unicode-1-1-utf-8" || n == "x-unicode20utf8")
        return {"UTF-8", Kind::utf8};
    // Names that state no byte order are taken as little-endian.
    if (n == "unicode" || n == "utf-16" || n == "utf-16le" || n == "ucs-2" ||
        n == "iso-10646-ucs-2")
        return {"UTF-16LE", Kind::utf16};
    if (n == "unicodefffe" || n == "utf-16be") return {"UTF-16BE", Kind::utf16};
    if (n == "gb18030") return {"GB18030", Kind::other};
    if (n == "big5" || n == "cp950" || n == "x-cp950") return {"CP950", Kind::dbcs};
    if (n == "shift_jis" || n == "shift-jis" || n == "sjis" || n == "cp932")
        return {"CP932", Kind::dbcs};
    if (n == "ks_c_5601-1987" || n == "cp949" || n == "euc-kr") return {"CP949", Kind::dbcs};
    if (n == "ascii" || n == "us-ascii") return {"ASCII", Kind::other};
    // Anything else goes to iconv by name when it is a plain name; suffixes such as
    // "//IGNORE" or "//TRANSLIT" would change what a conversion does, so they are refused.
    if (n.empty() || n.size() > 40) return {};
    for (char c : n) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '_' || c == '.' || c == ':';
        if (!plain) return {};
    }
    // The lower-cased name is handed on as it is; whether iconv knows it shows when a converter is
    // opened.
    return {n, Kind::other};
}

Charset charset_by_code_page(unsigned code_page) {
    switch (code_page) {
        case 0:  // CP_ACP: the programs' ANSI code page
        case 1:  // CP_OEMCP
        case 3:  // CP_THREAD_ACP
        case kCodePageGbk:
            return {"CP936", Kind::dbcs};
        case kCodePageUtf8:
            return {"UTF-8", Kind::utf8};
        case 65000:
            return {"UTF-7", Kind::other};
        case 54936:
            return {"GB18030", Kind::other};
        case 932:
            return {"CP932", Kind::dbcs};
        case 949:
            return {"CP949", Kind::dbcs};
        case 950:
            return {"CP950", Kind::dbcs};
        case 20127:
            return {"ASCII", Kind::other};
        case 437:
        case 850:
        case 852:
        case 855:
        case 857:
        case 860:
        case 861:
        case 862:
        case 863:
        case 865:
        case 866:
        case 869:
        case 874:
        case 1250:
        case 1251:
        case 1252:
        case 1253:
        case 1254:
        case 1255:
        case 1256:
        case 1257:
        case 1258:
            return {"CP" + std::to_string(code_page), Kind::other};
        default:
            // 28591 is ISO-8859-1, so subtracting 28590 gives the part number: 28595 becomes
            // ISO-8859-5.
            if (code_page >= 28591 && code_page <= 28599)
                return {"ISO-8859-" + std::to_string(code_page - 28590), Kind::other};
            return {};
    }
}

// An open iconv descriptor, closed on scope exit.
class Converter {
  public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open() reports failure with -1 cast to iconv_t, not with null, and the destructor must
    // not close that value.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

  private:
    iconv_t cd_;
};

// UTF-8 needs no probe because it is converted by hand. For the others a converter is opened and
// closed again, since iconv itself has to tell whether the host supports the charset.
bool charset_known(const Charset& cs) {
    if (cs.iconv_name.empty()) return false;
    if (cs.kind == Kind::utf8) return true;
    Converter probe(kNativeUtf16, cs.iconv_name.c_str());
    return probe.ok();
}

// --- UTF-8, by hand: maximal subparts of bad sequences become one U+FFFD each.

void decode_utf8(std::string_view in, std::u16string& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const std::size_t n = in.size();
    std::size_t i = 0;
    // A byte gives at most one unit, and four bytes give at most a pair, so this one reservation
    // is enough.
    out.reserve(out.size() + n);
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        int need = 0;
        char32_t cp = 0;
        // The second byte alone can have a narrower range: E0 and F0 raise its lower end to keep
        // out overlong forms, ED and F4 lower its upper end to keep out surrogates and values
        // above U+10FFFF.
        unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;
        } else {
            out.push_back(kReplacement);
            ++i;
            continue;
        }
        std::size_t j = i + 1;
        bool bad = false;
        for (int k = 0; k < need; ++k, ++j) {
            const unsigned char lo_k = k == 0 ? lo : 0x80;
            const unsigned char hi_k = k == 0 ? hi : 0xBF;
            if (j >= n || p[j] < lo_k || p[j] > hi_k) {
                bad = true;
                break;
            }
            cp = (cp << 6) | (p[j] & 0x3F);
        }
        if (bad) {
            out.push_back(kReplacement);
            // For E2 82 41 the loop stops at 41 with j two past i: one U+FFFD stands for E2 82,
            // and 41 is then read as A. j is at least i + 1, so the scan moves on.
            i = j;  // the maximal subpart ends before the offending byte
            continue;
        }
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600 here; its upper ten bits, 0x3D, give D83D and its lower ten
            // bits, 0x200, give DE00.
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i = j;
    }
}

void encode_utf8(std::u16string_view in, std::string& out) {
    // Three bytes per unit is the most needed: a surrogate pair takes two units and gives only
    // four bytes.
    out.reserve(out.size() + in.size() * 3);
    for (std::size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        if (cp >= 0xD800 && cp <= 0xDFFF) {
            if (cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
                // The reverse of the split in decode_utf8(): D83D DE00 gives 0x10000 + (0x3D <<
                // 10) + 0x200 = 0x1F600. The extra ++i steps over the low half.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
                ++i;
            } else {
                cp = kReplacement;  // a lone surrogate, as WideCharToMultiByte writes it to UTF-8
            }
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
}

// --- Other charsets through iconv, going on after every bad sequence.

// Bytes of one bad sequence at `p` (n bytes left) in a charset of this kind.
std::size_t bad_sequence_length(Kind kind, const unsigned char* p, std::size_t n) {
    // Two bytes keep the reading aligned to whole units; min() covers a text of odd length.
    if (kind == Kind::utf16) return std::min<std::size_t>(2, n);
    if (kind == Kind::dbcs) {
        const std::string_view bytes(reinterpret_cast<const char*>(p), std::min<std::size_t>(n, 2));
        // At least 1, because a skip of 0 would make decode_iconv() meet the same byte again
        // without end.
        return std::max<std::size_t>(character_length(bytes, 0), 1);
    }
    return 1;
}

// iconv() moves src and src_left forward itself, so a round resumes where the last one stopped.
// The result is false only when the converter cannot be opened; `out` is appended to.
bool decode_iconv(std::string_view in, const Charset& cs, std::u16string& out) {
    Converter cv(kNativeUtf16, cs.iconv_name.c_str());
    if (!cv.ok()) return false;
    char* src = const_cast<char*>(in.data());
    std::size_t src_left = in.size();
    char16_t buffer[4096];
    while (src_left > 0) {
        char* dst = reinterpret_cast<char*>(buffer);
        std::size_t dst_left = sizeof buffer;
        const std::size_t r = iconv(cv.get(), &src, &src_left, &dst, &dst_left);
        const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
        // Whatever was converted before an error is already in the buffer and has to go out ahead
        // of the replacement character.
        out.append(buffer, (sizeof buffer - dst_left) / sizeof(char16_t));
        // E2BIG just means that the buffer is full; the next round continues with an empty one.
        if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        if (err == EILSEQ || err == EINVAL) {
            // EINVAL means that the text ends inside a character, so the whole rest is dropped for
            // a single U+FFFD. EILSEQ skips one bad sequence, measured by the charset's kind.
            const std::size_t skip =
                err == EINVAL ? src_left
                              : bad_sequence_length(
                                    cs.kind, reinterpret_cast<const unsigned char*>(src), src_left);
            out.push_back(kReplacement);
            src += skip;
            src_left -= skip;
            // Puts the converter back into its initial state, so a shift state from before the bad
            // bytes does not affect what follows.
            iconv(cv.get(), nullptr, nullptr, nullptr, nullptr);
            continue;
        }
        break;  // any other failure: keep what was converted
    }
    // Flush a stateful encoder's closing sequence (none for the charsets used here).
    char* dst = reinterpret_cast<char*>(buffer);
    std::size_t dst_left = sizeof buffer;
    iconv(cv.get(), nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, (sizeof buffer - dst_left) / sizeof(char16_t));
    return true;
}

bool encode_iconv(std::u16string_view in, const Charset& cs, std::string& out) {
    Converter cv(cs.iconv_name.c_str(), kNativeUtf16);
    if (!cv.ok()) return false;
    // The default character in the target charset.
    std::string question;
    {
        // Made through iconv because in a UTF-16 target the question mark takes two bytes, not
        // one. The plain byte is the fallback when that conversion fails.
        Converter q(cs.iconv_name.c_str(), "ASCII");
        if (q.ok()) {
            char in_q[] = "?";
            char* s = in_q;
            std::size_t s_left = 1;
            char buf[16];
            char* d = buf;
            std::size_t d_left = sizeof buf;
            if (iconv(q.get(), &s, &s_left, &d, &d_left) != static_cast<std::size_t>(-1))
                question.assign(buf, sizeof buf - d_left);
        }
        if (question.empty()) question = "?";
    }
    char* src = reinterpret_cast<char*>(const_cast<char16_t*>(in.data()));
    std::size_t src_left = in.size() * sizeof(char16_t);
    char buffer[8192];
    while (src_left > 0) {
        char* dst = buffer;
        std::size_t dst_left = sizeof buffer;
        const std::size_t r = iconv(cv.get(), &src, &src_left, &dst, &dst_left);
        const int err = r == static_cast<std::size_t>(-1) ? errno : 0;
        out.append(buffer, sizeof buffer - dst_left);
        if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
        if (err == EILSEQ || err == EINVAL) {
            // One unit at a time: a pair the charset lacks gives "??", like the Windows call.
            const std::size_t skip = std::min<std::size_t>(sizeof(char16_t), src_left);
            out += question;
            src += skip;
            src_left -= skip;
            continue;
        }
        break;
    }
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    // Writes the bytes that bring a stateful target back to its initial state; without them the
    // text could end in a shifted mode.
    iconv(cv.get(), nullptr, nullptr, &dst, &dst_left);
    out.append(buffer, sizeof buffer - dst_left);
    return true;
}

bool decode(std::string_view in, const Charset& cs, std::u16string& out) {
    if (cs.iconv_name.empty()) return false;
    if (cs.kind == Kind::utf8) {
        decode_utf8(in, out);
        return true;
    }
    return decode_iconv(in, cs, out);
}

bool encode(std::u16string_view in, const Charset& cs, std::string& out) {
    if (cs.iconv_name.empty()) return false;
    if (cs.kind == Kind::utf8) {
        encode_utf8(in, out);
        return true;
    }
    return encode_iconv(in, cs, out);
}

}  // namespace

std::u16string multibyte_to_wide(std::string_view bytes, unsigned code_page) {
    std::u16string out;
    // Failure here means a code page that is unknown or that iconv cannot open; bad bytes still
    // succeed, with U+FFFD.
    if (!decode(bytes, charset_by_code_page(code_page), out)) out.clear();
    return out;
}

std::string wide_to_multibyte(std::u16string_view units, unsigned code_page) {
    std::string out;
    if (!encode(units, charset_by_code_page(code_page), out)) out.clear();
    return out;
}

std::string gbk_to_utf8(std::string_view gbk) {
    return wide_to_multibyte(multibyte_to_wide(gbk, kCodePageGbk), kCodePageUtf8);
}

// Characters that CP936 lacks come out as question marks, so a round trip through GBK can lose
// text.
std::string utf8_to_gbk(std::string_view utf8) {
    return wide_to_multibyte(multibyte_to_wide(utf8, kCodePageUtf8), kCodePageGbk);
}

std::u16string gbk_to_utf16(std::string_view gbk) { return multibyte_to_wide(gbk, kCodePageGbk); }

std::string utf16_to_gbk(std::u16string_view units) {
    return wide_to_multibyte(units, kCodePageGbk);
}

std::string convert_charset(std::string_view bytes, std::string_view from_charset,
                            std::string_view to_charset, bool* ok) {
    const Charset from = charset_by_name(from_charset);
    const Charset to = charset_by_name(to_charset);
    std::u16string units;
    std::string out;
    // The chain checks both charsets before any work, so an unknown target fails without decoding.
    // Replaced characters do not make `done` false; it tells whether the conversion could be run.
    // `ok` may be null.
    const bool done = charset_known(from) && charset_known(to) && decode(bytes, from, units) &&
                      encode(units, to, out);
    if (ok) *ok = done;
    if (!done) out.clear();
    return out;
}

bool code_page_is_known(unsigned code_page) {
    return charset_known(charset_by_code_page(code_page));
}

bool charset_is_known(std::string_view charset) { return charset_known(charset_by_name(charset)); }

}  // namespace platform::text
