/*
 * Checks how the desktop program keeps its two settings, the server address and LAN access, and
 * how it names its folder and device. write_settings stores the text that settings_text makes, and
 * parse_settings accepts it back or refuses the whole file. load_settings builds on that and falls
 * back to a variable, then to the default address. checked_server_url is the separate gate for an
 * address somebody types. The variables come from a map through fixed_env, so these tests leave
 * the process environment alone.
 */
#include <gtest/gtest.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fstream>
#include <iterator>

#include "core/settings.h"
#include "files.h"
#include "temp_dir.h"

namespace dremo::desktop {
namespace {

using dremo::testing::TempDir;

// The stream is a temporary and closes at the end of the statement, so the bytes are in the file
// before a test reads it. Binary mode keeps them exactly as given.
void write_all(const std::filesystem::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

TEST(DesktopSettings, WritesTheExactFileText) {
  struct Case {
    Settings settings;
    std::string text;
  };
  // The form is fixed to the byte: two blanks of indent, no line break at the end, and server_url
  // before allow_lan, which a writer that sorts its keys would turn round.
  const Case cases[] = {
      {{"http://127.0.0.1:8787", false}, "{\n  \"server_url\": \"http://127.0.0.1:8787\",\n  \"allow_lan\": false\n}"},
      {{"http://192.168.1.10:9000", true}, "{\n  \"server_url\": \"http://192.168.1.10:9000\",\n  \"allow_lan\": true\n}"},
      // Quotes, backslashes and control characters escaped; Arabic as UTF-8.
      {{"http://محل/\"a\\b\tc\x01", false},
       "{\n  \"server_url\": \"http://محل/\\\"a\\\\b\\tc\\u0001\",\n  \"allow_lan\": false\n}"},
  };
  TempDir dir;
  for (const Case& c : cases) {
    EXPECT_EQ(settings_text(c.settings), c.text);
    // The folders do not exist in the first round, so write_settings has to make them. Later
    // rounds use the same path and must replace the old text completely, even when the new one is
    // shorter.
    auto path = dir.path() / "made" / "on" / "demand" / "settings.json";
    ASSERT_TRUE(write_settings(path, c.settings));
    EXPECT_EQ(testing::file_bytes(path), c.text);
    // Reading the text back must give equal settings, including the escaped quote, backslash, tab
    // and control character.
    EXPECT_EQ(parse_settings(c.text), c.settings);
  }
}

TEST(DesktopSettings, WriteFailureGivesTheSystemText) {
  TempDir dir;
  write_all(dir / "plain-file", "x");
  // A plain file stands where a folder is needed, so the write fails whatever rights the user
  // running the tests has.
  auto written = write_settings(dir.path() / "plain-file" / "settings.json", {"http://a.b", false});
  ASSERT_FALSE(written);
  EXPECT_NE(written.error().find("(os error"), std::string::npos) << written.error();
}

struct ReadCase {
  std::string name;
  std::string bytes;
  // Nothing means the file is refused as a whole; a good address next to a bad allow_lan is not
  // kept.
  std::optional<Settings> read;
};

class DesktopSettingsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(DesktopSettingsRead, StrictFileForm) { EXPECT_EQ(parse_settings(GetParam().bytes), GetParam().read); }

// Unknown keys are ignored, but a known key given twice is refused, since either value could be
// the one meant. A missing allow_lan is false, while null, 1 and "true" are errors. Around the
// object only blank, tab, CR and LF may stand, so a form feed or a byte-order mark spoils the
// file. The address is taken as it is, with its blanks and slash: trimming belongs to
// checked_server_url.
INSTANTIATE_TEST_SUITE_P(
    Files, DesktopSettingsRead,
    ::testing::Values(
        ReadCase{"Minimal", R"({"server_url":"http://a:1"})", Settings{"http://a:1", false}},
        ReadCase{"WithLan", R"({"server_url":"http://a:1","allow_lan":true})", Settings{"http://a:1", true}},
        ReadCase{"WhiteSpaceAround", " \t\r\n{\"server_url\":\"http://a:1\"}\n\t ", Settings{"http://a:1", false}},
        ReadCase{"ExtraKeysIgnored", R"({"x":[1,{"y":2}],"server_url":"http://a:1","allow_lan":false,"z":null})",
                 Settings{"http://a:1", false}},
        ReadCase{"AddressNotTrimmed", R"({"server_url":"  http://a:1/ "})", Settings{"  http://a:1/ ", false}},
        ReadCase{"ByteOrderMark", "\xEF\xBB\xBF{\"server_url\":\"http://a:1\"}", std::nullopt},
        ReadCase{"DuplicateAddress", R"({"server_url":"http://a:1","server_url":"http://b:2"})", std::nullopt},
        ReadCase{"DuplicateLan", R"({"server_url":"http://a:1","allow_lan":true,"allow_lan":false})", std::nullopt},
        ReadCase{"NullLan", R"({"server_url":"http://a:1","allow_lan":null})", std::nullopt},
        ReadCase{"NullAddress", R"({"server_url":null})", std::nullopt},
        ReadCase{"MissingAddress", R"({"allow_lan":true})", std::nullopt},
        ReadCase{"AddressNotText", R"({"server_url":8787})", std::nullopt},
        ReadCase{"LanAsText", R"({"server_url":"http://a:1","allow_lan":"true"})", std::nullopt},
        ReadCase{"LanAsNumber", R"({"server_url":"http://a:1","allow_lan":1})", std::nullopt},
        ReadCase{"TrailingText", R"({"server_url":"http://a:1"} x)", std::nullopt},
        ReadCase{"TwoObjects", R"({"server_url":"http://a:1"}{})", std::nullopt},
        ReadCase{"FormFeedIsNotWhiteSpace", "\f{\"server_url\":\"http://a:1\"}", std::nullopt},
        ReadCase{"NotAnObject", R"(["http://a:1"])", std::nullopt},
        ReadCase{"Empty", "", std::nullopt},
        ReadCase{"InvalidUtf8", "{\"server_url\":\"http://\xFF\"}", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(DesktopSettings, LoadFallsBackToTheVariableThenTheDefault) {
  struct Case {
    std::string name;
    std::optional<std::string> file;  // nothing: no file
    std::optional<std::string> variable;
    Settings loaded;
  };
  const Case cases[] = {
      {"no file, no variable", std::nullopt, std::nullopt, {"http://127.0.0.1:8787", false}},
      {"no file, variable used unchanged", std::nullopt, "http://10.0.0.5:9000/", {"http://10.0.0.5:9000/", false}},
      {"invalid file, variable", R"({"server_url":"http://x:1","allow_lan":null})", "http://10.0.0.5:9000",
       {"http://10.0.0.5:9000", false}},
      {"valid file wins over the variable", R"({"server_url":"http://x:1","allow_lan":true})", "http://10.0.0.5:9000",
       {"http://x:1", true}},
      {"byte-order mark, no variable", "\xEF\xBB\xBF{\"server_url\":\"http://x:1\"}", std::nullopt,
       {"http://127.0.0.1:8787", false}},
      {"variable not valid text", std::nullopt, "http://\xFF", {"http://127.0.0.1:8787", false}},
      {"variable set but empty", std::nullopt, "", {"", false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    auto path = dir / "settings.json";
    if (c.file) write_all(path, *c.file);
    std::map<std::string, std::string> env;
    // Added only when the row has one, because not set and set to empty lead to different results.
    if (c.variable) env["DREMO_SERVER_URL"] = *c.variable;
    EXPECT_EQ(load_settings(path, fixed_env(env)), c.loaded);
  }
}

TEST(DesktopSettings, UnreadableFileFallsBack) {
  TempDir dir;
  // A folder where the file should be cannot be read as one.
  std::filesystem::create_directories(dir / "settings.json");
  // The path exists but gives no content; loading must go on to the variable instead of failing
  // the start of the program.
  EXPECT_EQ(load_settings(dir / "settings.json", fixed_env({{"DREMO_SERVER_URL", "http://v:1"}})),
            (Settings{"http://v:1", false}));
}

TEST(DesktopSettings, AddressChecks) {
  struct Case {
    std::string typed;
    std::optional<std::string> stored;  // nothing: refused
  };
  const Case cases[] = {
      {"  http://192.168.1.10:8787/  ", "http://192.168.1.10:8787"},
      {"http://192.168.1.10:8787/", "http://192.168.1.10:8787"},
      {"http://192.168.1.10:8787//", "http://192.168.1.10:8787"},
      {"https://shop.local", "https://shop.local"},
      {"HTTP://192.168.1.10:8787", std::nullopt},
      {"http://a", std::nullopt},  // 8 bytes
      {"http://ab", "http://ab"},  // 9 bytes
      {"http://192.168.1.10 :8787", std::nullopt},
      {"http://192.168.1.10\t:8787", "http://192.168.1.10\t:8787"},
      {"192.168.1.10:8787", std::nullopt},
      {"ftp://192.168.1.10", std::nullopt},
      {"", std::nullopt},
      // No-break space, ideographic space and line breaks are white space too.
      {"\u00A0\u3000\nhttp://a.b:1\u2028\r\n", "http://a.b:1"},
      // The length counts before the slashes go.
      {"http:///", std::nullopt},
      // An address without a host is refused, not stored as "http:".
      {"http:////", std::nullopt},
      {"https:////", std::nullopt},
      {"http:///shop", std::nullopt},
      {"http://?x=1", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    auto checked = checked_server_url(c.typed);
    if (c.stored) {
      ASSERT_TRUE(checked) << checked.error();
      EXPECT_EQ(*checked, *c.stored);
    } else {
      ASSERT_FALSE(checked);
      // One text covers all refusals; it does not tell which check failed.
      EXPECT_EQ(checked.error(), kBadServerUrl);
    }
  }
}

TEST(DesktopSettings, FileLiesInTheUserConfigFolder) {
  struct Case {
    std::map<std::string, std::string> env;
    std::filesystem::path path;
  };
  // A relative XDG_CONFIG_HOME is ignored as if it were not set, or the file would move with the
  // working folder. With no HOME either, the bare file name is what remains.
  const Case cases[] = {
      {{{"XDG_CONFIG_HOME", "/cfg"}, {"HOME", "/home/u"}}, "/cfg/vevud.dremo.desktop/settings.json"},
      {{{"XDG_CONFIG_HOME", "relative"}, {"HOME", "/home/u"}}, "/home/u/.config/vevud.dremo.desktop/settings.json"},
      {{{"HOME", "/home/u"}}, "/home/u/.config/vevud.dremo.desktop/settings.json"},
      {{}, "settings.json"},
  };
  for (const Case& c : cases) EXPECT_EQ(settings_path(fixed_env(c.env)), c.path);
}

TEST(DesktopSettings, DeviceName) {
  struct Case {
    std::map<std::string, std::string> env;
    std::string name;
  };
  // COMPUTERNAME comes first and wins even when empty. A value that is not valid UTF-8 is passed
  // over, so the next variable gets its turn.
  const Case cases[] = {
      {{{"COMPUTERNAME", "SHOP-1"}, {"HOSTNAME", "till"}}, "SHOP-1"},
      {{{"COMPUTERNAME", ""}, {"HOSTNAME", "till"}}, ""},
      {{{"COMPUTERNAME", "\xFF"}, {"HOSTNAME", "till"}}, "till"},
      {{{"HOSTNAME", "till"}}, "till"},
  };
  for (const Case& c : cases) EXPECT_EQ(device_name(fixed_env(c.env)), c.name);

  // Neither variable set (a Linux till): the system's host name.
  char host[256] = {};
  // One byte less than the array, so the last one stays zero and the text is ended even if the
  // system cuts a long name.
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(device_name(fixed_env({})), host);
}

}  // namespace
}  // namespace dremo::desktop
