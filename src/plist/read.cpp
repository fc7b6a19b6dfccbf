/*
 * Picks a reader from the leading bytes, without parsing; input that matches no test, even empty
 * input, goes to the ASCII reader.
 */
#include "plist/codec.h"

namespace zpk::plist {

CodecResult<Value> read(BytesView bytes) {
  if (bytes.starts_with("bplist00")) return read_binary(bytes);
  if (bytes.starts_with("\xfe\xff") || bytes.starts_with("\xff\xfe")) return read_xml(bytes);
  BytesView text = bytes;
  if (text.starts_with("\xef\xbb\xbf")) text.remove_prefix(3);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start != BytesView::npos) text.remove_prefix(start);
  if (text.starts_with("<?xml") || text.starts_with("<!") || text.starts_with("<plist")) {
    // Trimming served detection only; the reader gets the full input.
    return read_xml(bytes);
  }
  return read_ascii(bytes);
}

}  // namespace zpk::plist
