// The ASCII (OpenStep) text form: { key = value; }, ( a, b ), "quoted" and unquoted strings,
// <hex> data, and // or /* */ comments. Only strings, arrays, dictionaries and data exist in it.
#include "plist/codec.h"
#include "plist/codec_support.h"
#include "unicode/utf8.h"

namespace zpk::plist {

namespace {

bool unquoted_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || c == '+' || c == '/' || c == ':' || c == '.' || c == '-';
}

// The value of a hex digit in either case, or -1, which callers also use to find the end of a run
// of digits.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A recursive descent reader over one position, i_. Methods return false on failure with the
// reason in error_, and value() and string() expect the caller to have skipped white space and
// comments.
class AsciiReader {
 public:
  explicit AsciiReader(BytesView in) : s_(in), budget_(in.size()) {
    // A UTF-8 byte order mark would otherwise be read as the first character of the top value and
    // refused.
    if (s_.starts_with("\xef\xbb\xbf")) s_.remove_prefix(3);
  }

  CodecResult<Value> run() {
    Value out;
    if (!skip() || !value(0, out)) return std::unexpected(CodecError{"ASCII: " + error_});
    // Trailing white space and comments are allowed, but anything else after the top value is an
    // error.
    if (!skip()) return std::unexpected(CodecError{"ASCII: " + error_});
    if (i_ != s_.size()) return std::unexpected(CodecError{"ASCII: content after the top value"});
    return out;
  }

 private:
  bool fail(const char* why) {
    // The first reason is kept, so the precise cause found deep in a value survives when an outer
    // method also calls fail.
    if (error_.empty()) error_ = why;
    return false;
  }

  // Skips white space and comments; false for an unterminated comment.
  bool skip() {
    // Runs between tokens and not inside them. Since '/' and ':' may stand in unquoted strings,
    // a//b is one string there, while // at the start of a token opens a comment.
    while (i_ < s_.size()) {
      const char c = s_[i_];
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
        ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
        while (i_ < s_.size() && s_[i_] != '\n') ++i_;
      } else if (c == '/' && i_ + 1 < s_.size() && s_[i_ + 1] == '*') {
        const std::size_t end = s_.find("*/", i_ + 2);
        if (end == BytesView::npos) return fail("unterminated comment");
        i_ = end + 2;
      } else {
        break;
      }
    }
    return true;
  }

  bool value(std::size_t depth, Value& out) {
    if (!budget_.take_value()) return fail("too many objects");
    if (i_ >= s_.size()) return fail("value expected");
    const char c = s_[i_];
    if (c == '{' || c == '(') {
      // Bounds the recursion, and with it the call stack, for input made of many opening brackets.
      if (depth >= kMaxDepth) return fail("nesting too deep");
      ++i_;
      return c == '{' ? dict(depth, out) : array(depth, out);
    }
    if (c == '<') return data(out);
    std::string text;
    if (!string(text)) return false;
    out = Value(std::move(text));
    return true;
  }

  bool array(std::size_t depth, Value& out) {
    Array items;
    while (true) {
      if (!skip()) return false;
      // Tested before an item is read, so "()" is an empty array and "( a, )" has one item: a
      // comma may precede the closing bracket.
      if (i_ < s_.size() && s_[i_] == ')') {
        ++i_;
        out = Value(std::move(items));
        return true;
      }
      Value item;
      if (!value(depth + 1, item)) return false;
      items.push_back(std::move(item));
      if (!skip()) return false;
      if (i_ < s_.size() && s_[i_] == ',') {
        ++i_;
      } else if (i_ >= s_.size() || s_[i_] != ')') {
        return fail("',' or ')' expected");
      }
    }
  }

  bool dict(std::size_t depth, Value& out) {
    detail::DictBuilder entries;
    while (true) {
      if (!skip()) return false;
      if (i_ < s_.size() && s_[i_] == '}') {
        ++i_;
        out = Value(entries.finish());
        return true;
      }
      std::string key;
      // A key is charged to the budget like a value, although it doesn't pass through value().
      if (!budget_.take_value() || !string(key)) return fail("key expected");
      if (!skip()) return false;
      if (i_ >= s_.size() || s_[i_] != '=') return fail("'=' expected");
      ++i_;
      if (!skip()) return false;
      // The value is read straight into its slot. A nested dictionary has a builder of its own, so
      // reading it adds nothing to this one while the slot is in use.
      if (!value(depth + 1, entries.slot(std::move(key)))) return false;
      if (!skip()) return false;
      // The semicolon is required after the last member too: "{ a = 1; }" is read and "{ a = 1 }"
      // fails.
      if (i_ >= s_.size() || s_[i_] != ';') return fail("';' expected");
      ++i_;
    }
  }

  bool data(Value& out) {
    ++i_;  // '<'
    Data d;
    // The first half of a byte waiting for its second, or -1. For <0fA1> the bytes are 0 * 16 + 15
    // = 15 and 10 * 16 + 1 = 161; white space may even split a pair.
    int high = -1;
    while (true) {
      if (i_ >= s_.size()) return fail("unterminated data");
      const char c = s_[i_++];
      if (c == '>') break;
      if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
      const int h = hex_digit(c);
      if (h < 0) return fail("bad character in data");
      if (high < 0) {
        high = h;
      } else {
        d.bytes.push_back(static_cast<char>(high * 16 + h));
        high = -1;
      }
    }
    if (high >= 0) return fail("odd number of hex digits in data");
    if (!budget_.take_bytes(d.bytes.size())) return fail("too much data");
    out = Value(std::move(d));
    return true;
  }

  // Copies one character of the text itself, which must be UTF-8 (surrogates only come from
  // \U escapes).
  bool literal(std::string& out) {
    const std::size_t start = i_;
    // Advances i_ past the character, so the bytes from start to i_ are copied unchanged.
    const std::int32_t cp = detail::next_code_point(s_, i_);
    if (cp == detail::kInvalid || (cp >= 0xd800 && cp < 0xe000)) return fail("text is not UTF-8");
    out.append(s_.substr(start, i_ - start));
    return true;
  }

  bool string(std::string& out) {
    if (i_ >= s_.size()) return fail("string expected");
    if (s_[i_] != '"' && s_[i_] != '\'') {
      const std::size_t start = i_;
      while (i_ < s_.size() && unquoted_char(s_[i_])) ++i_;
      // An unquoted string needs at least one character; an empty string has to be written with
      // quotes.
      if (i_ == start) return fail("unexpected character");
      out.assign(s_.substr(start, i_ - start));
      return budget_.take_bytes(out.size()) || fail("too much data");
    }
    const char quote = s_[i_++];
    // Code units of \U escapes; a high surrogate waits for its low half.
    std::uint32_t pending_high = 0;
    // Writes a high surrogate that found no partner as a code point of its own. It must run before
    // anything else is appended, or the text would change order.
    const auto flush = [&] {
      if (pending_high) unicode::append_utf8(out, pending_high);
      pending_high = 0;
    };
    while (true) {
      if (i_ >= s_.size()) return fail("unterminated string");
      const char c = s_[i_];
      if (c == quote) {
        ++i_;
        flush();
        return budget_.take_bytes(out.size()) || fail("too much data");
      }
      if (c != '\\') {
        flush();
        if (!literal(out)) return false;
        continue;
      }
      if (++i_ >= s_.size()) return fail("unterminated string");
      const char e = s_[i_++];
      if (e == 'U') {
        std::uint32_t unit = 0;
        int digits = 0;
        // Takes one to four digits, so \U41 is "A", and a fifth hex digit is ordinary text.
        while (digits < 4 && i_ < s_.size() && hex_digit(s_[i_]) >= 0) {
          unit = unit * 16 + static_cast<std::uint32_t>(hex_digit(s_[i_++]));
          ++digits;
        }
        if (digits == 0) return fail("bad \\U escape");
        if (pending_high && unit >= 0xdc00 && unit < 0xe000) {
          // For \Ud83d followed by \Ude00 this is 0x10000 + (0x3d << 10) + 0x200 = 0x1f600, one
          // character from two escapes.
          unicode::append_utf8(out, 0x10000 + ((pending_high - 0xd800) << 10) + (unit - 0xdc00));
          pending_high = 0;
          continue;
        }
        flush();
        if (unit >= 0xd800 && unit < 0xdc00) {
          pending_high = unit;
        } else {
          unicode::append_utf8(out, unit);
        }
        continue;
      }
      flush();
      if (e >= '0' && e <= '7') {
        std::uint32_t code = static_cast<std::uint32_t>(e - '0');
        // Up to three octal digits in total: \101 gives (1 * 8 + 0) * 8 + 1 = 65, "A". The number
        // is appended as a code point and not as a raw byte, so \377 becomes two bytes of UTF-8.
        for (int k = 0; k < 2 && i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '7'; ++k) {
          code = code * 8 + static_cast<std::uint32_t>(s_[i_++] - '0');
        }
        unicode::append_utf8(out, code);
        continue;
      }
      switch (e) {
        case 'a':
          out.push_back('\a');
          break;
        case 'b':
          out.push_back('\b');
          break;
        case 'f':
          out.push_back('\f');
          break;
        case 'n':
          out.push_back('\n');
          break;
        case 'r':
          out.push_back('\r');
          break;
        case 't':
          out.push_back('\t');
          break;
        case 'v':
          out.push_back('\v');
          break;
        default: {
          // Any other escaped character stands for itself.
          --i_;
          // Reading again from the escaped character's first byte takes a multi-byte character
          // whole. Escaped quotes and backslashes come through here as well.
          if (!literal(out)) return false;
        }
      }
    }
  }

  BytesView s_;
  std::size_t i_ = 0;
  // Charged for values and keys and for the bytes of strings and data, and set up from the input's
  // size.
  detail::Budget budget_;
  std::string error_;
};

}  // namespace

CodecResult<Value> read_ascii(BytesView bytes) {
  return AsciiReader(bytes).run();
}

}  // namespace zpk::plist
