#include "device/icons.h"

#include <system_error>

#include "device/unicode_alnum.h"
#include "paths/data_root.h"
#include "paths/path_text.h"
#include "snapshot/layout.h"

namespace zpk::device {

namespace {

// Decodes the next code point of well-formed UTF-8 (as lossy_utf8 returns it).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char lead = b(0);
  if (lead < 0x80) {
    i += 1;
    return lead;
  }
  if (lead < 0xE0) {
    const char32_t c = ((lead & 0x1Fu) << 6) | (b(1) & 0x3Fu);
    i += 2;
    return c;
  }
  if (lead < 0xF0) {
    const char32_t c = ((lead & 0x0Fu) << 12) | ((b(1) & 0x3Fu) << 6) | (b(2) & 0x3Fu);
    i += 3;
    return c;
  }
  const char32_t c = ((lead & 0x07u) << 18) | ((b(1) & 0x3Fu) << 12) | ((b(2) & 0x3Fu) << 6) |
                     (b(3) & 0x3Fu);
  i += 4;
  return c;
}

}  // namespace

std::set<std::string> icon_ids(std::span<const plist::Value* const> items) {
  std::set<std::string> out;
  for (const plist::Value* item : items) {
    const plist::Dict* d = item->as_dict();
    if (!d) continue;
    const plist::Value* id = nullptr;
    switch (snapshot::classify_dict(*d)) {
      case snapshot::ItemKind::App:
      case snapshot::ItemKind::WebClip: id = snapshot::ident(*d); break;
      case snapshot::ItemKind::Widget: id = snapshot::widget_app(*d); break;
      default: break;
    }
    if (id && id->as_string()) out.insert(*id->as_string());
  }
  return out;
}

std::string icon_file_name(std::string_view id) {
  const std::string text = paths::lossy_utf8(id);
  std::string out;
  std::size_t i = 0;
  for (std::size_t taken = 0; i < text.size() && taken < kIconNameCharacters; ++taken) {
    const std::size_t start = i;
    const char32_t c = next_code_point(text, i);
    if (c == '-' || c == '.' || c == '_' || is_unicode_alphanumeric(c)) {
      out.append(text, start, i - start);
    } else {
      out.push_back('_');
    }
  }
  return out;
}

std::filesystem::path icon_path(const std::filesystem::path& folder, std::string_view id) {
  return folder / (icon_file_name(id) + ".png");
}

std::vector<std::string> missing_icons(const std::set<std::string>& ids,
                                       const std::filesystem::path& folder) {
  std::vector<std::string> out;
  for (const std::string& id : ids) {
    std::error_code ec;
    const auto st = std::filesystem::status(icon_path(folder, id), ec);
    if (ec || st.type() == std::filesystem::file_type::not_found) out.push_back(id);
  }
  return out;
}

Result<std::filesystem::path> icons_folder(std::string_view device_ref) {
  ZPK_TRY(paths::valid_device_ref(device_ref));
  const std::filesystem::path root = ZPK_TRY(paths::data_root());
  return root / "devices" / std::filesystem::path(std::string(device_ref)) / "icons";
}

}  // namespace zpk::device
