#pragma once
// Stand-in of the COM object "Adodb.Stream" for charset conversion: a byte stream with a
// current position that is read and written either as bytes (Type 1) or as text in the
// stream's Charset (Type 2).
//
// Texts cross as code page 936 (GBK) like every late-bound call of the runtime, so text
// read with ReadText loses the characters that 936 lacks ('?'). WriteText at the start of
// the stream writes a byte-order mark for "utf-8" and "unicode"; ReadText skips one at
// the start. Thread: an object is used on one thread at a time. Failure: a member that
// fails returns false (or the empty value) and changes nothing.

#include <cstdint>
#include <string>
#include <string_view>

namespace platform::com {

inline constexpr int kStreamTypeBinary = 1;
inline constexpr int kStreamTypeText = 2;

class AdodbStream {
  public:
    AdodbStream() = default;
    AdodbStream(const AdodbStream&) = delete;
    AdodbStream& operator=(const AdodbStream&) = delete;

    // 1 binary, 2 text (the default). Changed only at position 0.
    int Type() const { return type_; }
    bool SetType(int type);
    // Byte offset of the next read or write; at most the size. Needs an open stream.
    std::int64_t Position() const { return open_ ? position_ : 0; }
    bool SetPosition(std::int64_t position);
    std::int64_t Size() const { return open_ ? static_cast<std::int64_t>(bytes_.size()) : 0; }
    // Charset of the text members (default "Unicode"); an unknown name is refused.
    // Changed only at position 0.
    const std::string& Charset() const { return charset_; }
    bool SetCharset(std::string_view charset);

    bool Open();   // an empty stream at position 0; false when already open
    bool Close();  // drops the content; false when not open

    // Binary members (Type 1): bytes written over/after the position, bytes read from it
    // (count < 0: all that remain).
    bool Write(std::string_view bytes);
    std::string Read(std::int64_t count = -1);
    // Text members (Type 2): text encoded at the position; the text from the position to
    // the end. An encoding failure (unknown charset) gives false / the empty text.
    bool WriteText(std::string_view text);
    std::string ReadText();

  private:
    bool open_ = false;
    int type_ = kStreamTypeText;
    std::string charset_ = "Unicode";
    std::string bytes_;
    std::int64_t position_ = 0;
};

}  // namespace platform::com
