// The "bplist00" form: a header, the objects, a table of object offsets and a 32-byte trailer
// (offset width, reference width, object count, top object, offset of the table).
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "plist/codec.h"
#include "plist/codec_support.h"
#include "unicode/utf8.h"

namespace zpk::plist {

namespace {

constexpr std::size_t kHeaderSize = 8;
constexpr std::size_t kTrailerSize = 32;

// The fewest bytes, of 1, 2, 4 or 8, that hold `x`.
constexpr std::size_t byte_width(std::uint64_t x) {
  // For example 255 takes 1 byte, 256 takes 2 and 65536 takes 4. The writer relies on the result
  // being a power of two when it forms integer markers.
  return x < 0x100 ? 1 : x < 0x10000 ? 2 : x < 0x100000000 ? 4 : 8;
}

// Reads a big-endian number of up to 8 bytes; the caller has checked that they lie inside the
// input.
std::uint64_t get_be(const unsigned char* p, std::size_t width) {
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// Decodes on demand: run() checks the trailer, then object() follows references down from the top
// object. An object referenced twice is decoded twice and charged twice, so the budget also limits
// input whose shared references would unfold into a huge tree.
class BinaryReader {
 public:
  explicit BinaryReader(BytesView in)
      : data_(reinterpret_cast<const unsigned char*>(in.data())),
        size_(in.size()),
        budget_(in.size()) {}

  CodecResult<Value> run() {
    // Header, one object byte and trailer make 41 bytes at least. This also keeps the subtraction
    // that finds the trailer from wrapping.
    if (size_ < kHeaderSize + 1 + kTrailerSize) return fail_now("too short for a binary plist");
    if (std::memcmp(data_, "bplist00", kHeaderSize) != 0) return fail_now("not a bplist00 header");
    const unsigned char* trailer = data_ + size_ - kTrailerSize;
    offset_width_ = trailer[6];
    ref_width_ = trailer[7];
    const std::uint64_t count = get_be(trailer + 8, 8);
    const std::uint64_t top = get_be(trailer + 16, 8);
    table_ = get_be(trailer + 24, 8);
    // Object bytes and the offset table must end here, so the bounds checks below measure against
    // this and not against the input's full size.
    limit_ = size_ - kTrailerSize;
    // Must come before the table check, which divides by the offset width. Widths such as 3 are
    // accepted, since get_be reads any width up to 8.
    if (offset_width_ < 1 || offset_width_ > 8 || ref_width_ < 1 || ref_width_ > 8) {
      return fail_now("bad offset or reference width");
    }
    if (count == 0 || top >= count) return fail_now("bad object count or top object");
    // Dividing avoids the overflow that count * width could have. With 30 bytes between table and
    // trailer and a width of 4, up to 7 offsets fit.
    if (table_ < kHeaderSize || table_ > limit_ || count > (limit_ - table_) / offset_width_) {
      return fail_now("offset table out of bounds");
    }
    count_ = count;
    // The table check has already tied count to the input's size, so this allocation can't be
    // larger than the input.
    active_.assign(count, 0);
    Value out;
    if (!object(top, 0, out)) return std::unexpected(CodecError{error_});
    return out;
  }

 private:
  std::unexpected<CodecError> fail_now(const char* why) { return std::unexpected(CodecError{why}); }
  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  // Reads a length: the low nibble, or the integer object that follows when it is 0xF.
  bool length(std::uint64_t& pos, unsigned low, std::uint64_t& out) {
    // On success pos stands at the first byte of the content. The bytes 5F 10 14, for instance,
    // start an ASCII string of 20 characters: nibble 0xF, a one-byte integer, the value 20.
    if (low != 0x0f) {
      out = low;
      return true;
    }
    if (pos >= limit_) return fail("length out of bounds");
    const unsigned char marker = data_[pos++];
    // Accepts the integer markers 0x10 to 0x13, that is lengths of 1, 2, 4 or 8 bytes.
    if ((marker & 0xf0) != 0x10 || (marker & 0x0f) > 3) return fail("bad length marker");
    const std::size_t width = std::size_t{1} << (marker & 0x0f);
    if (limit_ - pos < width) return fail("length out of bounds");
    out = get_be(data_ + pos, width);
    pos += width;
    return true;
  }

  // Checks that n items of the given width start at pos and end before the trailer.
  bool fits(std::uint64_t pos, std::uint64_t n, std::uint64_t width) const {
    // pos is tested first so that the subtraction can't wrap, and the division copes with any n,
    // even one near 2^64. The width must not be zero.
    return pos <= limit_ && n <= (limit_ - pos) / width;
  }

  bool ref_at(std::uint64_t pos, std::uint64_t& ref) {
    // Unchecked read: container() has already made sure with fits() that its whole block of
    // references lies before the trailer.
    ref = get_be(data_ + pos, ref_width_);
    if (ref >= count_) return fail("object reference out of range");
    return true;
  }

  bool offset_of(std::uint64_t ref, std::uint64_t& pos) {
    // Needs ref < count_, which run() checks for the top object and ref_at() for the others; the
    // table is known to hold count_ entries.
    pos = get_be(data_ + table_ + ref * offset_width_, offset_width_);
    // pos < limit_ lets callers read the marker byte without another check.
    if (pos < kHeaderSize || pos >= limit_) return fail("object offset out of bounds");
    return true;
  }

  // Reads a dictionary key. It bypasses object(), so container() charges the key to the budget,
  // and a key of another type is refused by string_body().
  bool string_at(std::uint64_t ref, std::string& out) {
    std::uint64_t pos;
    if (!offset_of(ref, pos)) return false;
    const unsigned marker = data_[pos++];
    return string_body(pos, marker, out);
  }

  bool string_body(std::uint64_t pos, unsigned marker, std::string& out) {
    std::uint64_t n;
    if (!length(pos, marker & 0x0f, n)) return false;
    if ((marker & 0xf0) == 0x50) {
      if (!fits(pos, n, 1)) return fail("string out of bounds");
      // Charged before the copy, so a refused length costs no memory.
      if (!budget_.take_bytes(n)) return fail("too much data");
      const char* p = reinterpret_cast<const char*>(data_ + pos);
      if (!detail::is_ascii(std::string_view(p, n))) return fail("non-ASCII byte in ASCII string");
      out.assign(p, n);
      return true;
    }
    // object() calls this for the markers 0x5 and 0x6 alone, so another type can arrive here just
    // by way of a key.
    if ((marker & 0xf0) != 0x60) return fail("dictionary key is not a string");
    if (!fits(pos, n, 2)) return fail("string out of bounds");
    // Three bytes of UTF-8 are the most one UTF-16 unit needs, as a surrogate pair takes four for
    // its two units. n is at most half the input here, so the product can't overflow.
    if (!budget_.take_bytes(n * 3)) return fail("too much data");
    out.clear();
    out.reserve(n * 3);
    const unsigned char* p = data_ + pos;
    for (std::uint64_t i = 0; i < n; ++i) {
      std::uint32_t u = (std::uint32_t{p[2 * i]} << 8) | p[2 * i + 1];
      // Joins a pair: D834 DD1E gives 0x10000 + (0x34 << 10) + 0x11e = 0x1d11e, and the extra ++i
      // steps over the low half. A surrogate without a partner is appended by itself.
      if (u >= 0xd800 && u < 0xdc00 && i + 1 < n) {
        const std::uint32_t lo = (std::uint32_t{p[2 * i + 2]} << 8) | p[2 * i + 3];
        if (lo >= 0xdc00 && lo < 0xe000) {
          u = 0x10000 + ((u - 0xd800) << 10) + (lo - 0xdc00);
          ++i;
        }
      }
      unicode::append_utf8(out, u);
    }
    return true;
  }

  bool object(std::uint64_t ref, std::size_t depth, Value& out) {
    // Charged per visit and not per distinct object, which is what bounds repeated decoding of
    // shared objects.
    if (!budget_.take_value()) return fail("too many objects");
    std::uint64_t pos;
    if (!offset_of(ref, pos)) return false;
    const unsigned marker = data_[pos++];
    const unsigned low = marker & 0x0f;
    switch (marker >> 4) {
      case 0x0:
        if (marker == 0x08 || marker == 0x09) {
          out = Value(marker == 0x09);
          return true;
        }
        return fail("null or fill object");
      case 0x1: {
        // The nibble is the exponent of the width: 0 to 4 mean 1, 2, 4, 8 and 16 bytes.
        if (low > 4) return fail("bad integer width");
        const std::size_t width = std::size_t{1} << low;
        if (!fits(pos, width, 1)) return fail("integer out of bounds");
        if (width <= 8) {
          // 1, 2 and 4 bytes are unsigned, 8 bytes signed.
          out = Value(Integer::of(static_cast<std::int64_t>(get_be(data_ + pos, width))));
        } else {
          // 16 bytes: a signed 128-bit integer, kept when it lies in [INT64_MIN, UINT64_MAX].
          const std::uint64_t hi = get_be(data_ + pos, 8);
          const std::uint64_t lo = get_be(data_ + pos + 8, 8);
          // The value fits when the high half merely extends the low one: zeros for 0 to
          // UINT64_MAX, or all ones with the low half's top bit set for a negative number. So
          // sixteen bytes of 0xff are -1.
          if (hi == 0) {
            out = Value(Integer::of_unsigned(lo));
          } else if (hi == ~std::uint64_t{0} && lo >= (std::uint64_t{1} << 63)) {
            out = Value(Integer::of(static_cast<std::int64_t>(lo)));
          } else {
            return fail("integer out of range");
          }
        }
        return true;
      }
      case 0x2:
        if (low == 2 && fits(pos, 4, 1)) {
          // Widening a float to double is exact, but the 4-byte width is not remembered, and the
          // writer puts out 8 bytes.
          out = Value(static_cast<double>(
              std::bit_cast<float>(static_cast<std::uint32_t>(get_be(data_ + pos, 4)))));
          return true;
        }
        if (low == 3 && fits(pos, 8, 1)) {
          out = Value(std::bit_cast<double>(get_be(data_ + pos, 8)));
          return true;
        }
        return fail("bad real");
      case 0x3:
        // Dates exist in the 8-byte form alone; the double is taken over bit for bit.
        if (marker == 0x33 && fits(pos, 8, 1)) {
          out = Value(Date{std::bit_cast<double>(get_be(data_ + pos, 8))});
          return true;
        }
        return fail("bad date");
      case 0x4: {
        std::uint64_t n;
        if (!length(pos, low, n)) return false;
        if (!fits(pos, n, 1)) return fail("data out of bounds");
        if (!budget_.take_bytes(n)) return fail("too much data");
        out = Value(Data{std::string(reinterpret_cast<const char*>(data_ + pos), n)});
        return true;
      }
      case 0x5:
      case 0x6: {
        std::string s;
        if (!string_body(pos, marker, s)) return false;
        out = Value(std::move(s));
        return true;
      }
      case 0x8: {
        // Here the nibble is the width less one, not an exponent as for integers: 0x80 has one
        // byte and 0x83 has four.
        const std::size_t width = low + 1;
        if (width > 8 || !fits(pos, width, 1)) return fail("bad uid");
        out = Value(Uid{get_be(data_ + pos, width)});
        return true;
      }
      case 0xa:
      case 0xd:
        return container(ref, pos, marker, depth, out);
      default:
        return fail("unknown object type");
    }
  }

  bool container(std::uint64_t ref, std::uint64_t pos, unsigned marker, std::size_t depth,
                 Value& out) {
    if (depth >= kMaxDepth) return fail("nesting too deep");
    // active_ marks the containers open on the path from the top object. Meeting one of them again
    // means it contains itself, while two siblings may share a container because its mark is
    // cleared on the way out.
    if (active_[ref]) return fail("reference cycle");
    std::uint64_t n;
    if (!length(pos, marker & 0x0f, n)) return false;
    const bool is_dict = (marker >> 4) == 0xd;
    // A dictionary stores n key references followed by n value references, hence the double width.
    // This check covers the unchecked reads in ref_at() and limits n before memory is set aside
    // for it.
    if (!fits(pos, n, is_dict ? 2 * std::uint64_t{ref_width_} : ref_width_)) {
      return fail("container out of bounds");
    }
    // From here to the reset there must be no early return, which is why the loops carry the
    // result in `ok`.
    active_[ref] = 1;
    bool ok = true;
    if (!is_dict) {
      // Sized up front and not grown afterwards, so the reference to items[i] stays valid while
      // the child is decoded into it.
      Array& items = out.v.emplace<Array>(n);
      for (std::uint64_t i = 0; ok && i < n; ++i) {
        std::uint64_t child;
        ok = ref_at(pos + i * ref_width_, child) && object(child, depth + 1, items[i]);
      }
    } else {
      detail::DictBuilder dict;
      dict.reserve(n);
      // With 3 members and a reference width of 2, the keys are at pos, pos + 2 and pos + 4, and
      // the values start at pos + 6.
      const std::uint64_t values = pos + n * ref_width_;
      for (std::uint64_t i = 0; ok && i < n; ++i) {
        std::uint64_t key_ref, value_ref;
        std::string key;
        // The order of the chain matters: a slot is made once the key has been read and the
        // value's reference is in range, and the first failure stops the rest.
        ok = ref_at(pos + i * ref_width_, key_ref) && budget_.take_value() &&
             string_at(key_ref, key) && ref_at(values + i * ref_width_, value_ref) &&
             object(value_ref, depth + 1, dict.slot(std::move(key)));
      }
      if (ok) out.v.emplace<Dict>(dict.finish());
    }
    active_[ref] = 0;
    return ok;
  }

  const unsigned char* data_;
  std::size_t size_;
  detail::Budget budget_;
  std::size_t offset_width_ = 0;
  std::size_t ref_width_ = 0;
  std::uint64_t count_ = 0;
  std::uint64_t table_ = 0;
  std::uint64_t limit_ = 0;
  // One flag per object, indexed by reference; nonzero while container() is working on that
  // object.
  std::vector<unsigned char> active_;
  // Just the pointer is kept, so reasons passed to fail() have to be string literals or live as
  // long as the reader.
  const char* error_ = "invalid binary plist";
};

// The writer numbers every object first (so that the reference width is known), then writes
// them in that order.
class BinaryWriter {
 public:
  explicit BinaryWriter(MemberOrder order = {}) : order_(order) {}

  CodecResult<Bytes> run(const Value& top) {
    strings_.reserve(256);
    // The top value is numbered before anything below it and so gets id 0, which finish() writes
    // as the top object.
    if (!flatten(top, 0)) return std::unexpected(CodecError{error_});
    return finish();
  }

  // An array of `top` as the top object.
  CodecResult<Bytes> run(const Array& top) {
    strings_.reserve(256);
    // Stands for the top array as object 0, with its references from index 0. Its null value and
    // text are how write_object() recognizes it.
    objects_.push_back({nullptr, nullptr, 0, static_cast<std::uint32_t>(top.size())});
    if (!flatten_elements(top, 0, 0)) return std::unexpected(CodecError{error_});
    return finish();
  }

 private:
  CodecResult<Bytes> finish() {
    const std::size_t count = objects_.size();
    // Chosen from the count, which is one more than the highest id: 255 objects get 1-byte
    // references and 256 get 2-byte ones.
    ref_width_ = byte_width(count);
    out_.reserve(count * 12 + 64);
    out_.append("bplist00", kHeaderSize);
    std::vector<std::uint64_t> offsets(count);
    for (std::size_t i = 0; i < count; ++i) {
      // Recorded just before the object is written, so entry i of the table is the position of the
      // object with id i.
      offsets[i] = out_.size();
      if (!write_object(objects_[i])) return std::unexpected(CodecError{error_});
    }
    const std::uint64_t table = out_.size();
    // Objects are laid out in id order, so the last offset is the largest and its width serves for
    // the whole table.
    const std::uint64_t last = count ? offsets.back() : 0;
    const std::size_t offset_width = byte_width(last);
    for (const std::uint64_t o : offsets) put_be(o, offset_width);
    // The trailer: 6 zero bytes, the two widths, then count, top object and table position in 8
    // bytes each, 32 in total. The reader finds these fields by their fixed places.
    out_.append(6, '\0');
    out_.push_back(static_cast<char>(offset_width));
    out_.push_back(static_cast<char>(ref_width_));
    put_be(count, 8);
    put_be(0, 8);
    put_be(table, 8);
    // Gives the buffer away, so a writer is good for one run; the functions at the end of the file
    // make a new one per call.
    return std::move(out_);
  }

  // Holds pointers into the caller's values and copies nothing, so these must stay alive and
  // unchanged until run() returns.
  struct Object {
    const Value* value;        // null for a dictionary key and for a top array given alone
    const std::string* text;   // the string of a key or string value
    std::uint32_t refs_begin;  // first reference of a container in refs_
    std::uint32_t members;     // the elements of an array, the members written of a dictionary
  };

  bool fail(const char* why) {
    error_ = why;
    return false;
  }

  // Gives equal strings one object, whether they appear as keys or as values. The first use sets
  // the entry's `value`, null for a key, which does no harm because write_object() looks at `text`
  // first.
  std::uint32_t intern(const std::string& s, const Value* value) {
    const auto [it, inserted] =
        strings_.try_emplace(std::string_view(s), static_cast<std::uint32_t>(objects_.size()));
    if (inserted) objects_.push_back({value, &s, 0, 0});
    return it->second;
  }

  // Numbers the elements of the array whose references start at `begin` in refs_.
  bool flatten_elements(const Array& a, std::size_t depth, std::uint32_t begin) {
    if (depth >= kMaxDepth) return fail("nesting too deep");
    // Sets aside one unbroken block before descending, since the children append their own
    // references behind it. The block is addressed by index because that growth may move the
    // vector.
    refs_.resize(refs_.size() + a.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
      std::uint32_t child;
      if (!flatten(a[i], depth + 1, &child)) return false;
      refs_[begin + i] = child;
    }
    return true;
  }

  bool omitted(std::string_view key) const {
    for (const std::string_view o : order_.omitted) {
      if (key == o) return true;
    }
    return false;
  }

  // The members of `d` to write, as indexes into its entries, appended to members_ from `at`:
  // all of them in their order, or as the member order says.
  void choose_members(const Dict& d, std::size_t at) {
    for (std::size_t i = 0; i < d.size(); ++i) {
      if (!omitted(d.entries[i].first)) members_.push_back(static_cast<std::uint32_t>(i));
    }
    if (order_.sorted) {
      // Sorts from `at` on, leaving alone the choices of the enclosing dictionaries, which lie
      // before it. Keys compare byte by byte.
      std::sort(members_.begin() + static_cast<std::ptrdiff_t>(at), members_.end(),
                [&d](std::uint32_t x, std::uint32_t y) {
                  return d.entries[x].first < d.entries[y].first;
                });
    }
  }

  // Numbers v and everything below it; returns false on failure. The id of v is id_out.
  bool flatten(const Value& v, std::size_t depth, std::uint32_t* id_out = nullptr) {
    // Strings come first because a repeated one takes the id it already has. Other values get a
    // new object at each occurrence, even when equal.
    if (const std::string* s = v.as_string()) {
      const std::uint32_t id = intern(*s, &v);
      if (id_out) *id_out = id;
      return true;
    }
    // This is the index the next push_back will use, so the object has to be pushed before any
    // child is numbered.
    const auto id = static_cast<std::uint32_t>(objects_.size());
    if (id_out) *id_out = id;
    if (const Array* a = v.as_array()) {
      const auto begin = static_cast<std::uint32_t>(refs_.size());
      objects_.push_back({&v, nullptr, begin, static_cast<std::uint32_t>(a->size())});
      return flatten_elements(*a, depth, begin);
    }
    if (const Dict* d = v.as_dict()) {
      if (depth >= kMaxDepth) return fail("nesting too deep");
      const auto begin = static_cast<std::uint32_t>(refs_.size());
      // members_ works as a stack: this dictionary's choices begin at `at` and are cut off again
      // once its values are numbered.
      const std::size_t at = members_.size();
      choose_members(*d, at);
      const std::size_t n = members_.size() - at;
      objects_.push_back({&v, nullptr, begin, static_cast<std::uint32_t>(n)});
      // Keys take the first n places and values the next n. For {a = "x"; b = "a";} the dictionary
      // is 0, the keys 1 and 2 and "x" 3, and the references are 1, 2, 3, 1, as the value "a"
      // reuses its key's object.
      refs_.resize(refs_.size() + 2 * n);
      for (std::size_t i = 0; i < n; ++i) {
        refs_[begin + i] = intern(d->entries[members_[at + i]].first, nullptr);
      }
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t child;
        // members_ is indexed afresh on each pass because numbering a nested dictionary can move
        // its storage.
        if (!flatten(d->entries[members_[at + i]].second, depth + 1, &child)) return false;
        refs_[begin + n + i] = child;
      }
      members_.resize(at);  // nested dictionaries appended theirs after ours and took them back
      return true;
    }
    objects_.push_back({&v, nullptr, 0, 0});
    return true;
  }

  void put_be(std::uint64_t v, std::size_t width) {
    char buf[8];
    // Fills the buffer from its end, low byte first, so 0x0102 in 2 bytes comes out as 01 02. The
    // buffer limits width to 8.
    for (std::size_t i = 0; i < width; ++i) buf[width - 1 - i] = static_cast<char>(v >> (8 * i));
    out_.append(buf, width);
  }

  void put_marker_length(unsigned high, std::uint64_t n) {
    // 15 itself needs the long form, because the nibble 0xF announces that an integer with the
    // length follows.
    if (n < 15) {
      out_.push_back(static_cast<char>((high << 4) | n));
      return;
    }
    out_.push_back(static_cast<char>((high << 4) | 0x0f));
    put_uint(n);
  }

  // Marker 0x10 to 0x13 for 1, 2, 4 or 8 bytes, then the bytes.
  void put_uint(std::uint64_t n) {
    const std::size_t width = byte_width(n);
    // The low nibble is the exponent of the width: 4 bytes give countr_zero(4) = 2 and the marker
    // 0x12.
    out_.push_back(static_cast<char>(0x10 | std::countr_zero(width)));
    put_be(n, width);
  }

  bool write_string(const std::string& s) {
    if (detail::is_ascii(s)) {
      put_marker_length(0x5, s.size());
      out_.append(s);
      return true;
    }
    // Text with any non-ASCII character is written wholly as UTF-16. The buffer is a member so
    // that its memory is reused from string to string.
    units_.clear();
    for (std::size_t i = 0; i < s.size();) {
      const std::int32_t cp = detail::next_code_point(s, i);
      if (cp == detail::kInvalid) return fail("string is not UTF-8");
      const auto u = static_cast<std::uint32_t>(cp);
      if (u < 0x10000) {
        units_.push_back(static_cast<char16_t>(u));
      } else {
        // The reverse of the reader's joining: 0x1d11e less 0x10000 is 0xd11e, whose upper bits
        // 0x34 give D834 and lower ten bits 0x11e give DD1E.
        units_.push_back(static_cast<char16_t>(0xd800 + ((u - 0x10000) >> 10)));
        units_.push_back(static_cast<char16_t>(0xdc00 + ((u - 0x10000) & 0x3ff)));
      }
    }
    // The length counts UTF-16 units, neither bytes nor characters, so a character above 0xffff
    // adds two.
    put_marker_length(0x6, units_.size());
    const std::size_t at = out_.size();
    out_.resize(at + 2 * units_.size());
    for (std::size_t i = 0; i < units_.size(); ++i) {
      out_[at + 2 * i] = static_cast<char>(units_[i] >> 8);
      out_[at + 2 * i + 1] = static_cast<char>(units_[i] & 0xff);
    }
    return true;
  }

  void put_refs(std::uint32_t begin, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) put_be(refs_[begin + i], ref_width_);
  }

  bool put_array(const Object& o) {
    put_marker_length(0xa, o.members);
    put_refs(o.refs_begin, o.members);
    return true;
  }

  bool write_object(const Object& o) {
    // Must come before the test for a null value: a key has no value either, and would otherwise
    // be written as an array.
    if (o.text) return write_string(*o.text);
    if (!o.value) return put_array(o);  // the top array given alone
    const Value& v = *o.value;
    switch (v.kind()) {
      case Kind::Array:
        return put_array(o);
      case Kind::Dict:
        put_marker_length(0xd, o.members);
        // Widened before doubling so that the product is not computed in 32 bits.
        put_refs(o.refs_begin, 2 * std::size_t{o.members});
        return true;
      case Kind::Bool:
        out_.push_back(*v.as_bool() ? '\x09' : '\x08');
        return true;
      case Kind::Data:
        put_marker_length(0x4, v.as_data()->bytes.size());
        out_.append(v.as_data()->bytes);
        return true;
      case Kind::Date:
        out_.push_back('\x33');
        put_be(std::bit_cast<std::uint64_t>(v.as_date()->seconds), 8);
        return true;
      case Kind::Real:
        out_.push_back('\x23');
        put_be(std::bit_cast<std::uint64_t>(*v.as_real()), 8);
        return true;
      case Kind::Integer: {
        const Integer& n = *v.as_integer();
        // Written as 16 bytes with a zero upper half, because the reader takes the 8-byte form as
        // signed: 2^63 in 8 bytes would come back negative.
        if (n.is_unsigned) {
          out_.push_back('\x14');
          put_be(0, 8);
          put_be(n.bits, 8);
        } else {
          // A negative value is at least 2^63 as bits, so it takes the 8-byte form.
          put_uint(n.bits);
        }
        return true;
      }
      case Kind::String:
        return write_string(*v.as_string());
      case Kind::Uid: {
        const std::uint64_t u = v.as_uid()->value;
        const std::size_t width = byte_width(u);
        // The marker holds the width less one, so the four possible widths give 0x80, 0x81, 0x83
        // and 0x87.
        out_.push_back(static_cast<char>(0x80 | (width - 1)));
        put_be(u, width);
        return true;
      }
    }
    return fail("unknown value kind");
  }

  const MemberOrder order_;
  std::vector<Object> objects_;
  // The ids of all containers' children, one block per container, starting at its refs_begin.
  std::vector<std::uint32_t> refs_;
  std::vector<std::uint32_t> members_;  // the members chosen of the dictionaries being numbered
  // From a string to its object's id. The keys are views of the strings in the caller's values,
  // another reason why those must outlive the run.
  std::unordered_map<std::string_view, std::uint32_t> strings_;
  std::vector<char16_t> units_;
  std::size_t ref_width_ = 1;
  Bytes out_;
  const char* error_ = "cannot encode";
};

}  // namespace

CodecResult<Value> read_binary(BytesView bytes) {
  return BinaryReader(bytes).run();
}

CodecResult<Bytes> write_binary(const Value& value) {
  return BinaryWriter().run(value);
}

CodecResult<Bytes> write_binary(const Value& value, const MemberOrder& order) {
  return BinaryWriter(order).run(value);
}

CodecResult<Bytes> write_binary(const Array& top, const MemberOrder& order) {
  return BinaryWriter(order).run(top);
}

}  // namespace zpk::plist
