/*
 * Embedded, brotli-compressed files are looked up by path and unpacked, and the tests check the
 * body, the type and the refusals. Two serve tests build small file lists with compress(), varying
 * the path, the stream or the declared size; another reads the list embedded in the program. The
 * content policy, the types by extension and the origin test are checked as plain functions.
 */
#include "shell/asset_server.h"

#include <brotli/encode.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zpk::shell {
namespace {

// size goes in as the capacity of out and comes back as the number of bytes written, so the last
// resize cuts off the unused tail.
std::string compress(const std::string& text) {
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW,
                                    BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

// The string is compared whole, so a directive added, dropped or reordered fails here too.
TEST(AssetServer, PolicyIsExactlyTheSevenDirectives) {
  EXPECT_EQ(kContentSecurityPolicy,
            "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
            "script-src 'self'; connect-src zpk-ipc: zpk-ipc://localhost; "
            "object-src 'none'; frame-src 'none'");
}

// Extensions are matched by case: .JS gets the same default type as a name without an extension.
TEST(AssetServer, MimeTypesByExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-pHKLjuoZ.js", "text/javascript; charset=utf-8"},
      {"/assets/index-DJSixmWn.css", "text/css; charset=utf-8"},
      {"/icon.svg", "image/svg+xml"},
      {"/a.png", "image/png"},
      {"/font.woff2", "font/woff2"},
      {"/LICENSE", "application/octet-stream"},
      {"/assets.v2/readme", "application/octet-stream"},  // a dot in a folder is no extension
      {"/x.JS", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(mime_type_for(path), type) << path;
}

TEST(AssetServer, ServesEmbeddedFilesAndNothingElse) {
  const std::string page = "<!doctype html><div id=\"root\"></div>";
  const std::string script = "export const x = 1;\n";
  const std::string page_br = compress(page), script_br = compress(script);
  // Each entry holds the path, the compressed bytes and the size once unpacked.
  const std::vector<EmbeddedFile> files = {
      {"/assets/index-pHKLjuoZ.js", script_br, script.size()},
      {"/index.html", page_br, page.size()},
  };

  const auto index = serve(files, "/index.html");
  ASSERT_TRUE(index);
  EXPECT_EQ(index->body, page);
  EXPECT_EQ(index->mime_type, "text/html; charset=utf-8");
  const auto module = serve(files, "/assets/index-pHKLjuoZ.js");
  ASSERT_TRUE(module);
  EXPECT_EQ(module->body, script);

  // The path must match exactly: case is not folded, a missing or extra slash is not mended, ".."
  // is not resolved, and "/" does not stand for the start page.
  for (const char* missing : {"/", "", "index.html", "/INDEX.html", "/index.html/", "/assets/",
                              "/../index.html", "/assets/other.js"}) {
    EXPECT_FALSE(serve(files, missing)) << missing;
  }
}

TEST(AssetServer, ACorruptStreamIsNotServed) {
  const std::string page = "<!doctype html>";
  const std::string page_br = compress(page);
  // The stream itself is whole; the declared size is 16 for a page of 15 bytes, and that alone
  // must refuse it.
  const std::vector<EmbeddedFile> wrong_size = {{"/index.html", page_br, page.size() + 1}};
  EXPECT_FALSE(serve(wrong_size, "/index.html"));
  const std::vector<EmbeddedFile> garbage = {{"/index.html", "not brotli at all", 10}};
  EXPECT_FALSE(serve(garbage, "/index.html"));
}

TEST(AssetServer, TheProgramEmbedsAStartPage) {
  const auto index = serve(embedded_files(), "/index.html");
  ASSERT_TRUE(index);
  EXPECT_NE(index->body.find("<title>Cobbleton</title>"), std::string::npos);
}

TEST(AssetServer, OriginCheck) {
  EXPECT_TRUE(in_app_origin("cobbleton://localhost/index.html"));
  EXPECT_TRUE(in_app_origin("cobbleton://localhost/"));
  // Near misses: the slash after the host is required, a longer host or a port makes another
  // origin, and the scheme is compared by case.
  for (const char* other :
       {"cobbleton://localhost", "cobbleton://localhost.evil/index.html",
        "cobbleton://localhost:80/index.html", "cobbleton://other/index.html", "file:///etc/passwd",
        "https://localhost/", "about:blank", "COBBLETON://localhost/"}) {
    EXPECT_FALSE(in_app_origin(other)) << other;
  }
}

}  // namespace
}  // namespace zpk::shell
