/*
 * Checks the steps of an icon cache: collecting the identifiers that need an icon, turning them
 * into file names, finding those with no file yet, and locating the folder. Names are shortened
 * and some characters replaced, so different identifiers can lead to one file, and the tests
 * expect that. The tests that look at files work in a temporary folder of their own, and the one
 * for the folder's location redirects the data folder through an environment variable.
 */
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "device/icons.h"
#include "support/file_contents.h"
#include "support/must.h"
#include "support/plist_values.h"
#include "support/scoped_env.h"
#include "support/temp_folder.h"

namespace zpk::device {
namespace {

using plist::Array;
using plist::Value;
using testing::dict;

TEST(IconFileName, KeepsLettersAndDigitsOfEveryScriptAndReplacesTheRest) {
  const struct {
    std::string id;
    std::string stem;
  } cases[] = {
      {"com.example.App-2_x", "com.example.App-2_x"},
      {"com.example/my app", "com.example_my_app"},
      {"a+b@c:d\ne", "a_b_c_d_e"},
      {"caf\xc3\xa9.\xd0\x96\xe4\xb8\xad", "caf\xc3\xa9.\xd0\x96\xe4\xb8\xad"},  // é, Ж, 中
      {"x\xc2\xb2\xe2\x85\xab", "x\xc2\xb2\xe2\x85\xab"},  // superscript two, Roman numeral twelve
      {"price\xe2\x82\xac\xe3\x80\x82", "price__"},        // euro sign, ideographic full stop
      {"e\xcc\x81", "e_"},                                  // a combining accent is no letter
      {"bad\xff\xfe", "bad__"},  // each ill-formed sequence is one character
      {"", ""},
  };
  // Characters are replaced, not bytes: the euro sign and the ideographic full stop take three
  // bytes each but give two underscores in all. An accent stays when it is part of one character,
  // as in C3 A9, and is replaced when it follows the letter as a separate one.
  for (const auto& c : cases) EXPECT_EQ(icon_file_name(c.id), c.stem) << c.id;
}

// `count` copies of `piece`.
std::string repeated(std::string_view piece, std::size_t count) {
  // The count constructor of std::string repeats a single char, while a piece here can be a
  // character of several bytes.
  std::string out;
  for (std::size_t i = 0; i < count; ++i) out += piece;
  return out;
}

TEST(IconFileName, TakesTheFirstTwoHundredCharactersWithinTheFileNameLimit) {
  const std::string han = "\xe4\xb8\xad";            // 中, three bytes
  const std::string ext_b = "\xf0\xa0\x80\x80";     // U+20000, a Han letter of four bytes
  const std::string accent = "\xc3\xa9";             // é, two bytes
  // Two limits apply: 200 characters, and 247 bytes, which is 255 for a file name less 8 for
  // ".png.tmp". A character is kept whole or dropped. After 184 letters, fifteen four-byte
  // characters make 244 bytes and a sixteenth would make 248, so the stem ends at 244.
  const struct {
    const char* what;
    std::string id;
    std::string stem;
  } cases[] = {
      {"250 ASCII letters", std::string(250, 'a'), std::string(200, 'a')},
      {"250 replaced characters", repeated("\xe2\x82\xac", 250), std::string(200, '_')},
      {"100 Han letters", repeated(han, 100), repeated(han, 82)},  // 246 bytes; 83 make 249
      {"210 accented letters", repeated(accent, 210), repeated(accent, 123)},
      {"exactly 247 bytes", std::string(183, 'a') + repeated(ext_b, 16),
       std::string(183, 'a') + repeated(ext_b, 16)},
      {"one byte more", std::string(184, 'a') + repeated(ext_b, 16),
       std::string(184, 'a') + repeated(ext_b, 15)},
  };
  // The bytes are counted after the replacement: 250 euro signs are 750 bytes of input, yet 200
  // underscores remain because each takes one byte.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(icon_file_name(c.id), c.stem);
    EXPECT_LE(icon_file_name(c.id).size() + std::string_view(".png.tmp").size(), 255u);
  }
  // Identifiers that differ only beyond the limit or in replaced characters share one file.
  EXPECT_EQ(icon_file_name(std::string(200, 'b') + "1"), icon_file_name(std::string(200, 'b') + "2"));
  EXPECT_EQ(icon_file_name("a b"), icon_file_name("a+b"));
}

TEST(IconIds, AppsWebClipsAndTheAppsOfWidgets) {
  // The same item stands inside a folder and as a leaf of its own; its identifier is expected once
  // in the result.
  const Value inner = Value(dict({{"bundleIdentifier", "com.in.folder"}}));
  const std::vector<Value> items = {
      Value(dict({{"bundleIdentifier", "com.z"}, {"displayIdentifier", "ignored"}})),
      Value(dict({{"displayIdentifier", "com.webclip"}, {"webClipURL", "https://x"}})),
      Value(dict({{"listType", "folder"}, {"displayName", "F"},
                  {"iconLists", Array{Value(Array{inner})}}})),
      inner,
      Value(dict({{"gridSize", "small"}, {"containerBundleIdentifier", "com.z"}})),
      Value(dict({{"elementType", "widget"}, {"containerBundleIdentifier", "com.weather"}})),
      Value(dict({{"bundleIdentifier", 5}})),
      Value(dict({{"displayIdentifier", ""}})),
      Value(dict({{"elementType", "mystery"}, {"bundleIdentifier", "com.unknown"}})),
      Value("not an item"),
  };
  std::vector<const Value*> leaves;
  // The pointers refer to elements of items, which must not grow or go away while leaves is in
  // use.
  for (const Value& item : items) leaves.push_back(&item);
  // An app and a widget both lead to com.z, which the set holds once. bundleIdentifier is
  // preferred to displayIdentifier, and an empty text still counts as an identifier. A number as
  // identifier, an unknown elementType and an item that is no dictionary add nothing.
  EXPECT_EQ(icon_ids(leaves),
            (std::set<std::string>{"", "com.in.folder", "com.weather", "com.webclip", "com.z"}));
}

TEST(MissingIcons, AnyExistingEntryCountsAsCached) {
  testing::TempFolder tmp;
  const auto folder = tmp / "icons";
  const std::set<std::string> ids = {"com.b", "com.a", "com.c", "com.d", "com/e"};
  // The folder does not exist yet, which is no error: every identifier counts as missing. The
  // result is in byte order, so "com.d" comes before "com/e".
  EXPECT_EQ(missing_icons(ids, folder),
            (std::vector<std::string>{"com.a", "com.b", "com.c", "com.d", "com/e"}));
  // This also creates the icons folder itself, without which the symbolic link below could not be
  // made.
  std::filesystem::create_directories(folder / "com.b.png");     // a folder in the file's place
  testing::put(folder / "com.c.png", "\x89PNG");
  testing::put(folder / "com_e.png", "\x89PNG");                   // "/" became "_"
  std::filesystem::create_symlink(folder / "gone", folder / "com.d.png");  // dangling
  // The check follows links, so com.d counts as missing although an entry with its name is there.
  // com/e is found under its replaced name.
  EXPECT_EQ(missing_icons(ids, folder), (std::vector<std::string>{"com.a", "com.d"}));
}

TEST(IconsFolder, UnderTheDeviceFolderOfTheDataFolder) {
  testing::TempFolder tmp;
  // Has to stay in scope for both calls below, which find the data folder through this variable.
  const testing::ScopedEnv env("ZPK_LAB_DATA_DIR", tmp.path.string());
  EXPECT_EQ(MUST(icons_folder("dev-0123456789ab")), tmp / "devices" / "dev-0123456789ab" / "icons");
  // The identifier becomes one part of the path. Joined as it stands, "../escape" would lead out
  // of the devices folder, so it is refused with an error.
  EXPECT_EQ(icons_folder("../escape").error().code, "CONFLICT");
}

}  // namespace
}  // namespace zpk::device
