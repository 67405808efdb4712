/*
 * Compares the embedded web files with the bundle folder that DREMO_BUNDLE_DIR names at compile
 * time, in both directions, and pins how the lookup answers. Keys are paths with a leading slash,
 * and serve_asset gives a body, a media type and a page policy for a known key or nothing for an
 * unknown one. The tests share no state: each reads app_assets() for itself, so they can run in
 * any order.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/assets.h"
#include "core/identity.h"
#include "files.h"

namespace dremo::desktop {
namespace {

TEST(DesktopAssets, ServesExactlyTheBundleFiles) {
  const std::filesystem::path bundle = DREMO_BUNDLE_DIR;
  std::set<std::string> on_disk;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(bundle)) {
    if (!entry.is_regular_file()) continue;
    // The key must have the embedded form: generic_string() gives forward slashes on any platform,
    // so assets/a.js in the bundle becomes "/assets/a.js".
    std::string key = "/" + std::filesystem::relative(entry.path(), bundle).generic_string();
    on_disk.insert(key);
    auto answer = serve_asset(app_assets(), key);
    ASSERT_TRUE(answer) << key;
    EXPECT_EQ(answer->body, testing::file_bytes(entry.path())) << key;
    EXPECT_EQ(answer->media_type, media_type(key));
    // Only HTML answers carry the page policy; scripts, styles, images and fonts must come with an
    // empty one.
    EXPECT_EQ(answer->policy, answer->media_type == "text/html" ? std::string(kPagePolicy) : "") << key;
  }
  std::set<std::string> embedded;
  // The loop above catches a disk file that is absent or differs in the program. Comparing the two
  // sets catches the reverse, an embedded file that is no longer in the bundle.
  for (const EmbeddedFile& f : app_assets()) embedded.insert(std::string(f.path));
  EXPECT_EQ(embedded, on_disk);
  EXPECT_TRUE(embedded.contains("/index.html"));

  // The lookup is exact: "/" does not lead to the start page, case is not folded, ".." is not
  // resolved and a key without its leading slash finds nothing.
  for (std::string missing : {"/", "", "/index.htm", "index.html", "/assets/", "/../index.html", "/INDEX.HTML"}) {
    EXPECT_FALSE(serve_asset(app_assets(), missing)) << missing;
  }
}

TEST(DesktopAssets, StartPageNamesTheWindowTitle) {
  auto page = serve_asset(app_assets(), "/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("<title>" + std::string(kWindowTitle) + "</title>"), std::string::npos);
  EXPECT_NE(page->body.find("lang=\"ar\" dir=\"rtl\""), std::string::npos);
}

// The web build's bundle: the start page, one module script, one style
// sheet, the page icon and the twelve font files, nothing else.
TEST(DesktopAssets, CarriesTheWebBundle) {
  std::map<std::string, int> kinds;
  for (const EmbeddedFile& f : app_assets()) {
    std::string_view p = f.path;
    // Two files count under their own path, fonts under "font " plus their media type and the rest
    // under the media type alone. A second script would make "text/javascript" 2, and a stray file
    // of another type would add a key; either fails the comparison.
    std::string kind = p == "/index.html" || p == "/favicon.svg" ? std::string(p)
                       : p.starts_with("/assets/ibm-plex-sans-arabic-") ? "font " + std::string(media_type(p))
                                                                        : std::string(media_type(p));
    ++kinds[kind];
  }
  EXPECT_EQ(kinds, (std::map<std::string, int>{{"/index.html", 1},
                                               {"/favicon.svg", 1},
                                               {"text/javascript", 1},
                                               {"text/css", 1},
                                               {"font font/woff", 6},
                                               {"font font/woff2", 6}}));
  auto page = serve_asset(app_assets(), "/index.html");
  ASSERT_TRUE(page);
  EXPECT_NE(page->body.find("type=\"module\""), std::string::npos);
}

TEST(DesktopAssets, MediaTypesByExtension) {
  struct Case {
    std::string path, type;
  };
  // An extension that is not known, such as .txt here, falls back to application/octet-stream.
  const Case cases[] = {
      {"/index.html", "text/html"},
      {"/assets/index-DVTKpccC.js", "text/javascript"},
      {"/assets/index-BQG8wez1.css", "text/css"},
      {"/favicon.svg", "image/svg+xml"},
      {"/assets/ibm-plex-sans-arabic-arabic-400-normal-CyU-ddYS.woff2", "font/woff2"},
      {"/assets/ibm-plex-sans-arabic-latin-600-normal-x.woff", "font/woff"},
      {"/notes.txt", "application/octet-stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(media_type(c.path), c.type) << c.path;
}

}  // namespace
}  // namespace dremo::desktop
