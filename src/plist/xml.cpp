// The XML form, written by hand and read in one of two ways. The direct reader takes the
// documents that property-list writers produce (UTF-8 without a byte-order mark, the standard
// XML declaration and DOCTYPE, elements without attributes but the root's version, the
// predefined entities and character references, no comments, processing instructions or CDATA
// sections) in one pass over the bytes. On anything else, and on every error, it gives up and
// expat reads the document from the start, with entity declarations refused: what the reader
// accepts and refuses, and why, is always what expat and the rules below make of it, and the
// direct reader only takes documents that expat reads to the same value.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <expat.h>

#include "plist/codec.h"
#include "plist/codec_support.h"
#include "unicode/utf8.h"

namespace zpk::plist {

namespace {

// The numeric values index kTagNames, so both lists must change together. tag_of needs a matching
// case as well.
enum class Tag : std::uint8_t {
  Plist,
  Array,
  Dict,
  Key,
  String,
  Integer,
  Real,
  Date,
  Data,
  True,
  False
};

// The element names, in the order of Tag.
constexpr std::string_view kTagNames[] = {"plist", "array", "dict", "key",  "string", "integer",
                                          "real",  "date",  "data", "true", "false"};

std::string_view name_of(Tag tag) {
  return kTagNames[static_cast<std::size_t>(tag)];
}

// Switching on the first letter leaves at most three comparisons per name. Matching is exact and
// case-sensitive, and an empty name takes the default branch.
std::optional<Tag> tag_of(std::string_view n) {
  const auto is = [&](std::string_view text, Tag tag) -> std::optional<Tag> {
    if (n == text) return tag;
    return std::nullopt;
  };
  switch (n.empty() ? '\0' : n[0]) {
    case 'a':
      return is("array", Tag::Array);
    case 'd':
      if (n == "dict") return Tag::Dict;
      if (n == "data") return Tag::Data;
      return is("date", Tag::Date);
    case 'f':
      return is("false", Tag::False);
    case 'i':
      return is("integer", Tag::Integer);
    case 'k':
      return is("key", Tag::Key);
    case 'p':
      return is("plist", Tag::Plist);
    case 'r':
      return is("real", Tag::Real);
    case 's':
      return is("string", Tag::String);
    case 't':
      return is("true", Tag::True);
    default:
      return std::nullopt;
  }
}

// "YYYY[-MM[-DD[THH[:MM[:SS[.fraction]]]]]]Z", UTC.
std::optional<Date> parse_date(std::string_view t) {
  std::size_t i = 0;
  // Reads exactly the given count of digits and moves i only on success. Since i never passes the
  // end of t, the subtraction cannot wrap.
  const auto number = [&](std::size_t digits, unsigned& out) {
    if (t.size() - i < digits) return false;
    out = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const char c = t[i + k];
      if (c < '0' || c > '9') return false;
      out = out * 10 + static_cast<unsigned>(c - '0');
    }
    i += digits;
    return true;
  };
  const auto accept = [&](char c) {
    if (i < t.size() && t[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  // Parts left out keep these defaults, so "2024Z" means midnight on 1 January 2024.
  unsigned year, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  double fraction = 0;
  if (!number(4, year)) return std::nullopt;
  // The nesting lets a part appear only after the one before it. In "2024-05T10Z" the 'T' follows
  // a month, so nothing here takes it and the final test for 'Z' fails.
  if (accept('-')) {
    if (!number(2, month)) return std::nullopt;
    if (accept('-')) {
      if (!number(2, day)) return std::nullopt;
      if (accept('T')) {
        if (!number(2, hour)) return std::nullopt;
        if (accept(':')) {
          if (!number(2, minute)) return std::nullopt;
          if (accept(':')) {
            if (!number(2, second)) return std::nullopt;
            if (i < t.size() && t[i] == '.') {
              const std::size_t start = i;
              ++i;
              while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
              if (i == start + 1) return std::nullopt;
              // The range starts at the dot, so ".25" parses as 0.25. A lone dot was refused just
              // above.
              std::from_chars(t.data() + start, t.data() + i, fraction);
            }
          }
        }
      }
    }
  }
  if (!accept('Z') || i != t.size()) return std::nullopt;
  // The month is checked before days_in_month is called with it. A leap second, written as 60, is
  // refused.
  if (month < 1 || month > 12 || day < 1 || day > detail::days_in_month(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }
  const std::int64_t since_1970 =
      detail::days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
  // The epoch is subtracted in integers and the fraction added last: "2001-01-02T00:00:01.5Z"
  // gives 86401 + 0.5 = 86401.5.
  return Date{static_cast<double>(since_1970 - detail::kEpoch2001) + fraction};
}

// {"CF$UID": non-negative integer} is how the XML form spells a uid.
Value as_uid_or_dict(Dict d) {
  // Both readers call this once a dictionary is complete. {"CF$UID": 5} becomes Uid{5}; a negative
  // number, another type or a second entry leaves it a dictionary.
  if (d.size() == 1 && d.entries[0].first == "CF$UID") {
    if (const Integer* n = d.entries[0].second.as_integer()) {
      if (const auto u = n->as_unsigned()) return Value(Uid{*u});
    }
  }
  return Value(std::move(d));
}

// The value of a scalar element from its text; nullopt when malformed.
std::optional<Value> scalar_value(Tag tag, std::string_view text) {
  // Shared by both readers, so that they judge scalar text alike. Strings keep their surrounding
  // white space, while dates are trimmed before parsing.
  switch (tag) {
    case Tag::String:
      return Value(text);
    case Tag::Integer:
      if (auto n = detail::parse_integer(text)) return Value(*n);
      return std::nullopt;
    case Tag::Real:
      if (auto d = detail::parse_real(text)) return Value(*d);
      return std::nullopt;
    case Tag::Date:
      if (auto d = parse_date(detail::trim(text))) return Value(*d);
      return std::nullopt;
    case Tag::Data: {
      Data d;
      if (!detail::base64_decode(text, d.bytes)) return std::nullopt;
      return Value(std::move(d));
    }
    case Tag::True:
    case Tag::False:
      // A boolean may be written as a start and end tag, but with nothing except white space
      // between them.
      if (!detail::trim(text).empty()) return std::nullopt;
      return Value(tag == Tag::True);
    default:
      return std::nullopt;
  }
}

// One open array or dictionary on the ExpatReader stack. Only the members that suit its tag are
// used: items for an array, the others for a dictionary.
struct Frame {
  Tag tag;
  Array items;      // an array's elements so far
  std::string key;  // a dictionary's key awaiting its value
  // A flag of its own is needed because an empty string is a valid key.
  bool has_key = false;
  detail::DictBuilder dict;  // a dictionary's entries so far
};

// Builds the value from expat's callbacks. on_start opens a Frame or begins a scalar, on_text
// gathers the scalar's text, and on_end completes the value and passes it to attach, which stores
// it in the enclosing container or as the root. The state is not reset, so an object serves one
// run.
class ExpatReader {
 public:
  explicit ExpatReader(std::size_t input_size) : budget_(input_size) {}

  CodecResult<Value> run(BytesView in) {
    std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(XML_ParserCreate(nullptr),
                                                                        &XML_ParserFree);
    if (!parser) return std::unexpected(CodecError{"cannot create the XML parser"});
    parser_ = parser.get();
    XML_SetUserData(parser_, this);
    // Keeps expat from reading the external DTD that the usual DOCTYPE names.
    XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
    XML_SetElementHandler(parser_, &ExpatReader::on_start, &ExpatReader::on_end);
    XML_SetCharacterDataHandler(parser_, &ExpatReader::on_text);
    XML_SetEntityDeclHandler(parser_, &ExpatReader::on_entity_decl);
    // Once a DOCTYPE names an external DTD that is not read, expat may skip an undeclared entity
    // without an error. This handler turns such a reference into a failure instead of lost text.
    XML_SetSkippedEntityHandler(parser_, &ExpatReader::on_skipped_entity);
    // XML_Parse takes its length as an int, so larger input is fed in pieces of 1 GiB. An input of
    // 2.5 GiB takes three calls, and only the third has last set.
    constexpr std::size_t kChunk = std::size_t{1} << 30;
    // The body runs once even for empty input, so that expat gets its final call and can report
    // the missing root element.
    do {
      const std::size_t n = std::min(in.size(), kChunk);
      const bool last = n == in.size();
      if (XML_Parse(parser_, in.data(), static_cast<int>(n), last) != XML_STATUS_OK) {
        // A reason recorded by stop() comes first, because expat would only say that parsing was
        // aborted.
        if (error_.empty()) error_ = XML_ErrorString(XML_GetErrorCode(parser_));
        return std::unexpected(CodecError{"XML: " + error_});
      }
      in.remove_prefix(n);
    } while (!in.empty());
    if (!done_) return std::unexpected(CodecError{"XML: no property-list value"});
    return std::move(root_);
  }

 private:
  static ExpatReader& self(void* user) { return *static_cast<ExpatReader*>(user); }

  // Keeps the first reason and aborts for good. Expat may still deliver a callback after this,
  // such as the end of an empty element, which is why the element and text handlers return early
  // once error_ is set.
  void stop(std::string why) {
    if (error_.empty()) error_ = std::move(why);
    XML_StopParser(parser_, XML_FALSE);
  }

  // Stopping at the declaration means that no reference to the entity is ever expanded.
  static void on_entity_decl(void* user, const XML_Char*, int, const XML_Char*, int,
                             const XML_Char*, const XML_Char*, const XML_Char*, const XML_Char*) {
    self(user).stop("entity declarations are refused");
  }
  static void on_skipped_entity(void* user, const XML_Char*, int) {
    self(user).stop("undefined entity");
  }

  static void on_start(void* user, const XML_Char* name, const XML_Char**) {
    ExpatReader& r = self(user);
    if (!r.error_.empty()) return;
    const std::optional<Tag> tag = tag_of(name);
    if (!tag) return r.stop(std::string("unknown element ") + name);
    if (r.in_scalar_) return r.stop("element inside a scalar element");
    // Tested before the plist case, so a plist element after a finished value is refused too.
    if (r.done_) return r.stop("more than one top value");
    if (*tag == Tag::Plist) {
      // A plist element may only be the outermost one, and only once. It gets no Frame, so the
      // value inside it still finds an empty stack and becomes the root.
      if (!r.stack_.empty() || r.saw_plist_) return r.stop("misplaced plist element");
      r.saw_plist_ = true;
      return;
    }
    if (!r.stack_.empty()) {
      const Frame& parent = r.stack_.back();
      // A dictionary must alternate keys and values. The two sides are equal in exactly the wrong
      // cases: a key while another key waits (both true), or a value while none does (both false).
      if (parent.tag == Tag::Dict && (*tag == Tag::Key) == parent.has_key) {
        return r.stop(*tag == Tag::Key ? "key without a value" : "value without a key");
      }
      if (parent.tag == Tag::Array && *tag == Tag::Key) return r.stop("key inside an array");
    } else if (*tag == Tag::Key) {
      return r.stop("key outside a dictionary");
    }
    if (*tag == Tag::Array || *tag == Tag::Dict) {
      // The stack size is the number of containers already open, the same measure as depth_ in
      // DirectReader.
      if (r.stack_.size() >= kMaxDepth) return r.stop("nesting too deep");
      // Containers are counted when they open and scalars when they end. Keys count only towards
      // the bytes.
      if (!r.budget_.take_value()) return r.stop("too many objects");
      r.stack_.push_back(Frame{*tag, {}, {}, false, {}});
      return;
    }
    r.in_scalar_ = true;
    r.scalar_ = *tag;
    r.text_.clear();
  }

  static void on_text(void* user, const XML_Char* s, int len) {
    ExpatReader& r = self(user);
    if (!r.error_.empty()) return;
    const std::string_view t(s, static_cast<std::size_t>(len));
    // White space between elements is layout and is dropped; other text there is an error.
    if (!r.in_scalar_) {
      if (!detail::trim(t).empty()) r.stop("text outside a value");
      return;
    }
    if (!r.budget_.take_bytes(t.size())) return r.stop("too much data");
    // Expat may deliver one element's text in several calls, for instance around a character
    // reference, so the pieces are joined here and interpreted only in on_end.
    r.text_.append(t);
  }

  static void on_end(void* user, const XML_Char* name) {
    ExpatReader& r = self(user);
    if (!r.error_.empty()) return;
    // Expat has already matched this name with its start tag, so the handler can rely on
    // in_scalar_ and the stack to know what is ending.
    const std::optional<Tag> tag = tag_of(name);
    if (tag == Tag::Plist) {
      if (!r.done_) r.stop("empty plist element");
      return;
    }
    if (r.in_scalar_) {
      r.in_scalar_ = false;
      if (r.scalar_ == Tag::Key) {
        // on_start admits a key only directly inside a dictionary, so the top frame exists and is
        // that dictionary.
        r.stack_.back().key = std::move(r.text_);
        r.stack_.back().has_key = true;
        r.text_ = std::string();
        return;
      }
      std::optional<Value> v = r.scalar();
      if (!v) return r.stop("malformed value");
      if (!r.budget_.take_value()) return r.stop("too many objects");
      return r.attach(std::move(*v));
    }
    // With no scalar open, the end tag belongs to the top frame. It is popped before attach runs,
    // so that attach sees the enclosing container.
    Frame frame = std::move(r.stack_.back());
    r.stack_.pop_back();
    if (frame.tag == Tag::Dict) {
      // Catches a dictionary that closes right after a key.
      if (frame.has_key) return r.stop("key without a value");
      return r.attach(as_uid_or_dict(frame.dict.finish()));
    }
    r.attach(Value(std::move(frame.items)));
  }

  std::optional<Value> scalar() {
    // Moves a string's text out instead of copying it. That is fine because on_start clears text_
    // before the next scalar.
    if (scalar_ == Tag::String) return Value(std::move(text_));
    return scalar_value(scalar_, text_);
  }

  void attach(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      done_ = true;
      return;
    }
    Frame& parent = stack_.back();
    if (parent.tag == Tag::Array) {
      parent.items.push_back(std::move(v));
      return;
    }
    // A frame that is not an array is a dictionary, and on_start let this value in only with a key
    // waiting. Clearing has_key makes the next element have to be a key.
    parent.dict.add(std::move(parent.key), std::move(v));
    parent.key = std::string();
    parent.has_key = false;
  }

  // Borrowed: the unique_ptr in run() owns the parser, so this must not be used after run()
  // returns.
  XML_Parser parser_ = nullptr;
  detail::Budget budget_;
  std::vector<Frame> stack_;
  std::string text_;
  // Meaningful only after on_start has set it for the scalar being read.
  Tag scalar_ = Tag::String;
  bool in_scalar_ = false;
  bool saw_plist_ = false;
  bool done_ = false;
  Value root_;
  std::string error_;
};

// Bytes that character data holds as they are: printable ASCII but the markup characters, tab and
// line feed. '>' is left to expat because "]]>" in text is an error; CR because expat turns it
// into a line feed.
constexpr std::array<bool, 256> kPlainText = [] {
  // Bytes from 0x80 up stay false, which sends them to the UTF-8 check in DirectReader::text.
  std::array<bool, 256> t{};
  for (int c = 0x20; c < 0x7f; ++c) t[c] = c != '<' && c != '&' && c != '>';
  t[0x7f] = t['\t'] = t['\n'] = true;
  return t;
}();

// The XML declarations and DOCTYPEs that writers put first.
constexpr std::string_view kDeclarations[] = {
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>",
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>",
    "<?xml version=\"1.0\"?>",
};
// These must match byte for byte. With any other DOCTYPE the position stays at its '<', and
// start_tag then finds no element name and gives up.
constexpr std::string_view kDoctypes[] = {
    "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
    "<!DOCTYPE plist PUBLIC \"-//Apple Computer//DTD PLIST 1.0//EN\" "
    "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">",
};

// The direct reader (see the top of this file). Every member function returns false, or
// nullopt, for "leave this document to expat"; none of them reports an error of its own.
class DirectReader {
 public:
  explicit DirectReader(BytesView in)
      : p_(in.data()), end_(in.data() + in.size()), budget_(in.size()) {}

  std::optional<Value> run() {
    // White space may stand before a DOCTYPE and the root, but not before the declaration.
    for (std::string_view d : kDeclarations) {
      // Each part of the prologue is optional, and literal() leaves the position alone on a
      // mismatch, so the candidates can be tried in turn.
      if (literal(d)) break;
    }
    space();
    for (std::string_view d : kDoctypes) {
      if (literal(d)) break;
    }
    space();
    // Any other plist start tag, such as one with a different version, is left in place and then
    // refused by start_tag.
    const bool wrapped = literal("<plist version=\"1.0\">") || literal("<plist>");
    if (wrapped) space();
    Value root;
    if (!element(root)) return std::nullopt;
    if (wrapped) {
      space();
      if (!literal("</plist>")) return std::nullopt;
    }
    space();
    // Anything left after the root, even a comment, sends the document to expat.
    if (p_ != end_) return std::nullopt;
    return root;
  }

 private:
  bool literal(std::string_view text) {
    // The length is compared first so that memcmp cannot read past the end.
    if (static_cast<std::size_t>(end_ - p_) < text.size() ||
        std::memcmp(p_, text.data(), text.size()) != 0) {
      return false;
    }
    p_ += text.size();
    return true;
  }

  void space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\n')) ++p_;
  }

  // A start tag without attributes: "<name>", or "<name/>" with `empty` set.
  std::optional<Tag> start_tag(bool& empty) {
    // Unlike literal() and end_tag(), this may leave the position moved after a failure. Callers
    // must then give up and not try something else at the same place.
    if (p_ == end_ || *p_ != '<') return std::nullopt;
    const char* name = ++p_;
    while (p_ != end_ && *p_ >= 'a' && *p_ <= 'z') ++p_;
    const std::optional<Tag> tag = tag_of(std::string_view(name, p_ - name));
    if (!tag || *tag == Tag::Plist) return std::nullopt;
    empty = literal("/>");
    // An attribute or a space before the bracket, as in "<true />", matches neither ending and
    // goes to expat.
    if (!empty && !literal(">")) return std::nullopt;
    return tag;
  }

  // "</name>" of the element that is open.
  bool end_tag(std::string_view name) {
    // Three more for "</" and ">": a name of four letters needs seven bytes. The position stays
    // put on a mismatch, which lets array() and dict() test for their end before reading another
    // element.
    const std::size_t n = name.size() + 3;
    if (static_cast<std::size_t>(end_ - p_) < n || p_[0] != '<' || p_[1] != '/' ||
        std::memcmp(p_ + 2, name.data(), name.size()) != 0 || p_[n - 1] != '>') {
      return false;
    }
    p_ += n;
    return true;
  }

  // The character data up to the next '<', its references decoded, counted against the budget.
  // The view lasts until the next call.
  bool text(std::string_view& out) {
    // Text without references is returned as a view of the input, with no copy. Otherwise scratch_
    // collects the plain runs and decoded characters: for "a&amp;b" it gets "a", then "&", then
    // "b".
    const char* start = p_;
    const char* run = p_;
    bool decoded = false;
    while (p_ != end_) {
      const auto c = static_cast<unsigned char>(*p_);
      if (kPlainText[c]) {
        ++p_;
      } else if (c >= 0x80) {
        const unicode::Decoded d = unicode::decode_one(std::string_view(p_, end_ - p_));
        // A real U+FFFD takes three bytes in UTF-8, so a length of one marks a malformed byte.
        // Expat must judge that, as well as the two noncharacters tested next.
        const bool broken = d.code_point == unicode::kReplacement && d.length == 1;
        if (broken || d.code_point == 0xfffe || d.code_point == 0xffff) return false;
        p_ += d.length;
      } else if (c == '&') {
        if (!decoded) scratch_.clear();
        decoded = true;
        scratch_.append(run, p_);
        if (!reference()) return false;
        run = p_;
      } else {
        break;
      }
    }
    // The scan also stops at '>', CR and other control bytes. Only '<' is an end this reader can
    // handle.
    if (p_ == end_ || *p_ != '<') return false;
    if (decoded) {
      scratch_.append(run, p_);
      out = scratch_;
    } else {
      out = std::string_view(start, p_ - start);
    }
    // Counted after decoding, as ExpatReader::on_text does, so both readers charge the same amount
    // for the same text.
    return budget_.take_bytes(out.size());
  }

  // After '&': a predefined entity or a character reference of a character XML allows.
  bool reference() {
    // Expects the position at '&' and on success leaves it after the ';', with the decoded
    // character appended to scratch_.
    ++p_;
    static constexpr std::pair<std::string_view, char> kEntities[] = {
        {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    for (const auto& [name, c] : kEntities) {
      if (literal(name)) {
        scratch_ += c;
        return true;
      }
    }
    if (!literal("#")) return false;
    const bool hex = literal("x");
    std::uint32_t cp = 0;
    const char* digits = p_;
    for (; p_ != end_ && *p_ != ';'; ++p_) {
      const char c = *p_;
      std::uint32_t d;
      if (c >= '0' && c <= '9') {
        d = static_cast<std::uint32_t>(c - '0');
      } else if (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) {
        // Setting bit 0x20 turns upper case into lower: 'F' becomes 'f', which gives 15.
        d = static_cast<std::uint32_t>((c | 0x20) - 'a' + 10);
      } else {
        return false;
      }
      // Testing the limit after each digit keeps cp small enough that the next step cannot
      // overflow 32 bits, however many digits follow. "&#x41;" goes 4, then 4 * 16 + 1 = 65, which
      // is 'A'.
      cp = cp * (hex ? 16 : 10) + d;
      if (cp > 0x10ffff) return false;
    }
    if (p_ == digits || !literal(";")) return false;
    // A CR is accepted here, though not as a raw byte, because expat does not turn a referenced
    // one into a line feed. Zero and the surrogates are refused.
    const bool allowed = cp == '\t' || cp == '\n' || cp == '\r' || (cp >= 0x20 && cp < 0xd800) ||
                         (cp >= 0xe000 && cp < 0xfffe) || cp >= 0x10000;
    if (!allowed) return false;
    unicode::append_utf8(scratch_, cp);
    return true;
  }

  // One element whose start tag is next, with everything inside it.
  bool element(Value& out) {
    bool empty = false;
    const std::optional<Tag> tag = start_tag(empty);
    // A key is refused because dict() reads keys itself; one found here is out of place.
    if (!tag || *tag == Tag::Key) return false;
    if (*tag == Tag::Array) return array(empty, out);
    if (*tag == Tag::Dict) return dict(empty, out);
    std::string_view t;
    // For an empty tag t stays empty, so "<string/>" gives an empty string and "<true/>" gives
    // true.
    if (!empty && !(text(t) && end_tag(name_of(*tag)))) return false;
    std::optional<Value> v = scalar_value(*tag, t);
    if (!v || !budget_.take_value()) return false;
    out = std::move(*v);
    return true;
  }

  // Each success must be paired with a --depth_ in the caller. Failure paths skip that, since the
  // whole document is then abandoned.
  bool open_container() {
    if (depth_ >= kMaxDepth || !budget_.take_value()) return false;
    ++depth_;
    return true;
  }

  bool array(bool empty, Value& out) {
    if (!open_container()) return false;
    Array items;
    if (!empty) {
      for (space(); !end_tag("array"); space()) {
        // The new element is filled in place. The reference stays valid because nested calls grow
        // only their own containers, not items.
        if (!element(items.emplace_back())) return false;
      }
    }
    --depth_;
    out = Value(std::move(items));
    return true;
  }

  bool dict(bool empty, Value& out) {
    if (!open_container()) return false;
    detail::DictBuilder entries;
    if (!empty) {
      for (space(); !end_tag("dict"); space()) {
        bool empty_key = false;
        if (start_tag(empty_key) != Tag::Key) return false;
        std::string_view key;
        if (!empty_key && !(text(key) && end_tag("key"))) return false;
        // The key is copied before the value is read, because it may be a view of scratch_, which
        // the next call to text() can overwrite.
        Value& slot = entries.slot(std::string(key));
        space();
        // A dictionary that ends after a key fails here, since "</dict>" is no start tag. Expat
        // then supplies the error.
        if (!element(slot)) return false;
      }
    }
    --depth_;
    out = as_uid_or_dict(entries.finish());
    return true;
  }

  // Both pointers refer to the caller's bytes, which must outlive the reader.
  const char* p_;
  const char* end_;
  detail::Budget budget_;
  std::size_t depth_ = 0;
  std::string scratch_;
};

// Writes depth first into out_, one element per line with a tab for each level. The value and
// element methods append as they go, so a failure leaves partial output, which run() discards.
// run() moves out_ away, so an object serves one run.
class XmlWriter {
 public:
  // `top`: a value, or an array of values given alone.
  template <class Top>
  CodecResult<Bytes> run(const Top& top) {
    out_ =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    // A bare Array picks its own overload of value(), which spares wrapping it in a Value.
    if (!value(top, 0)) return std::unexpected(CodecError{error_});
    out_ += "</plist>\n";
    return std::move(out_);
  }

 private:
  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  void indent(std::size_t depth) { out_.append(depth, '\t'); }

  // Escapes markup and replaces what XML 1.0 cannot carry with U+FFFD.
  void text(std::string_view s) {
    const auto plain = [](unsigned char c) {
      return (c >= 0x20 && c < 0x80 && c != '&' && c != '<' && c != '>') || c == '\t' || c == '\n';
    };
    // There is no increment: the plain run or next_code_point moves i forward.
    for (std::size_t i = 0; i < s.size();) {
      const std::size_t start = i;
      while (i < s.size() && plain(static_cast<unsigned char>(s[i]))) ++i;
      out_.append(s.substr(start, i - start));
      if (i == s.size()) break;
      const std::size_t at = i;
      const std::int32_t cp = detail::next_code_point(s, i);
      switch (cp) {
        case '&':
          out_ += "&amp;";
          // Continues the outer loop, while the break in the default case goes on to the range
          // check below.
          continue;
        case '<':
          out_ += "&lt;";
          continue;
        case '>':
          out_ += "&gt;";
          continue;
        case '\r':
          // A raw CR would come back as a line feed, since XML parsers normalise line ends.
          out_ += "&#13;";
          continue;
        default:
          break;
      }
      // ASCII that gets this far is a control character, so the ranges can start at 0x80. cp is
      // signed, and a negative value fails all three.
      const bool allowed =
          (cp >= 0x80 && cp < 0xd800) || (cp >= 0xe000 && cp < 0xfffe) || cp >= 0x10000;
      if (allowed) {
        out_.append(s.substr(at, i - at));
      } else {
        out_ += "\xef\xbf\xbd";
      }
    }
  }

  // Callers pass escape as false only for content that cannot hold markup: numbers, dates, base64
  // and the fixed uid key.
  void element(std::size_t depth, const char* tag, std::string_view content, bool escape) {
    indent(depth);
    out_ += '<';
    out_ += tag;
    out_ += '>';
    if (escape) {
      text(content);
    } else {
      out_.append(content);
    }
    out_ += "</";
    out_ += tag;
    out_ += ">\n";
  }

  bool value(const Array& a, std::size_t depth) {
    // The top container has depth 0, so kMaxDepth nested containers are allowed, as in the
    // readers. Even an empty one beyond that fails.
    if (depth >= kMaxDepth) return fail("nesting too deep");
    indent(depth);
    if (a.empty()) {
      out_ += "<array/>\n";
      return true;
    }
    out_ += "<array>\n";
    for (const Value& e : a) {
      if (!value(e, depth + 1)) return false;
    }
    indent(depth);
    out_ += "</array>\n";
    return true;
  }

  bool value(const Value& v, std::size_t depth) {
    // Large enough for each use below: the shortest form of a double needs at most 24 characters
    // and a 64-bit integer 20, so the to_chars calls need no check.
    char buf[64];
    switch (v.kind()) {
      case Kind::Array:
        return value(*v.as_array(), depth);
      case Kind::Dict: {
        if (depth >= kMaxDepth) return fail("nesting too deep");
        const Dict& d = *v.as_dict();
        indent(depth);
        if (d.empty()) {
          out_ += "<dict/>\n";
          return true;
        }
        out_ += "<dict>\n";
        for (const auto& [k, e] : d) {
          element(depth + 1, "key", k, true);
          if (!value(e, depth + 1)) return false;
        }
        indent(depth);
        out_ += "</dict>\n";
        return true;
      }
      case Kind::Bool:
        indent(depth);
        out_ += *v.as_bool() ? "<true/>\n" : "<false/>\n";
        return true;
      case Kind::Data:
        element(depth, "data", detail::base64_encode(v.as_data()->bytes), false);
        return true;
      case Kind::Date: {
        const double s = v.as_date()->seconds;
        // Years 1 to 9999 only; the fraction of a second is dropped.
        constexpr double kMin = -63082281600.0, kMax = 252423993599.0;
        // Written as a negated range so that NaN fails too. The + 1 admits fractions within the
        // last second, and the check precedes the cast, which needs a value that fits.
        if (!(s >= kMin && s < kMax + 1)) return fail("date out of range for XML");
        // floor rounds towards the past: -0.5 becomes -1 and is written as 2000-12-31T23:59:59Z,
        // where truncation would give the first second of 2001.
        const auto c = detail::civil_from_seconds(static_cast<std::int64_t>(std::floor(s)) +
                                                  detail::kEpoch2001);
        std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02u:%02u:%02uZ",
                      static_cast<long long>(c.year), c.month, c.day, c.hour, c.minute, c.second);
        element(depth, "date", buf, false);
        return true;
      }
      case Kind::Real: {
        const double r = *v.as_real();
        // to_chars may add a sign to a NaN, so one fixed spelling is used.
        if (std::isnan(r)) {
          element(depth, "real", "nan", false);
        } else {
          // Without a precision, to_chars gives the shortest text that reads back as the same
          // double. It writes no terminating NUL, hence the view with a length.
          const auto res = std::to_chars(buf, buf + sizeof buf, r);
          element(depth, "real", std::string_view(buf, res.ptr - buf), false);
        }
        return true;
      }
      case Kind::Integer: {
        const Integer& n = *v.as_integer();
        // The flag decides how the bits are read: with all 64 set, the output is
        // 18446744073709551615 if is_unsigned and -1 otherwise.
        const auto res =
            n.is_unsigned ? std::to_chars(buf, buf + sizeof buf, n.bits)
                          : std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(n.bits));
        element(depth, "integer", std::string_view(buf, res.ptr - buf), false);
        return true;
      }
      case Kind::String:
        element(depth, "string", *v.as_string(), true);
        return true;
      // Produces the one-entry dictionary that as_uid_or_dict turns back into a uid.
      case Kind::Uid: {
        indent(depth);
        out_ += "<dict>\n";
        element(depth + 1, "key", "CF$UID", false);
        const auto res = std::to_chars(buf, buf + sizeof buf, v.as_uid()->value);
        element(depth + 1, "integer", std::string_view(buf, res.ptr - buf), false);
        indent(depth);
        out_ += "</dict>\n";
        return true;
      }
    }
    // Each Kind returns above, so this is reached only by a variant that holds no value, whose
    // index matches no Kind.
    return fail("unknown value kind");
  }

  Bytes out_;
  const char* error_ = "cannot encode";
};

}  // namespace

CodecResult<Value> read_xml(BytesView bytes) {
  // The second attempt starts with a new reader and a full budget, so nothing from the direct pass
  // affects its result or its error.
  if (std::optional<Value> v = detail::read_xml_direct(bytes)) return std::move(*v);
  return detail::read_xml_with_expat(bytes);
}

std::optional<Value> detail::read_xml_direct(BytesView bytes) {
  return DirectReader(bytes).run();
}

CodecResult<Value> detail::read_xml_with_expat(BytesView bytes) {
  return ExpatReader(bytes.size()).run(bytes);
}

CodecResult<Bytes> write_xml(const Value& value) {
  return XmlWriter().run(value);
}

CodecResult<Bytes> write_xml(const Array& top) {
  return XmlWriter().run(top);
}

}  // namespace zpk::plist
