#include "device/icons.h"

#include <system_error>

#include "paths/data_root.h"
#include "paths/path_text.h"
#include "snapshot/layout.h"
#include "unicode/properties.h"
#include "unicode/utf8.h"

namespace zpk::device {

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
  std::string_view rest = text;
  for (std::size_t taken = 0; !rest.empty() && taken < kIconNameCharacters; ++taken) {
    const unicode::Decoded d = unicode::decode_one(rest);
    const char32_t c = d.code_point;
    const bool kept = c == '-' || c == '.' || c == '_' || unicode::is_alphanumeric(c);
    const std::string_view piece = kept ? rest.substr(0, d.length) : std::string_view("_");
    if (out.size() + piece.size() > kIconNameBytes) break;
    out.append(piece);
    rest.remove_prefix(d.length);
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
