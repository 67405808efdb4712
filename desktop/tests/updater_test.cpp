// Updates: version comparison, the signed version rule, minisign signatures
// made at test time by the minisign program, and the whole check and install
// against a loopback update feed and the shop's server.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/updater.h"
#include "files.h"
#include "process.h"
#include "real_server.h"
#include "stub_server.h"
#include "temp_dir.h"

namespace dremo::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Received;
using testing::Scripted;
using testing::StubServer;

// Neighbours are compared both ways. The list includes pairs that plain text order would get
// wrong: beta.2 before beta.11, and 0.3.1 before 0.10.0.
TEST(DesktopUpdateVersions, SemanticVersionOrder) {
  // Each is lower than the next.
  const char* ordered[] = {"0.2.9", "0.3.0-alpha", "0.3.0-alpha.1", "0.3.0-alpha.beta", "0.3.0-beta",
                           "0.3.0-beta.2", "0.3.0-beta.11", "0.3.0-rc.1", "0.3.0", "0.3.1", "0.10.0", "1.0.0"};
  for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
    SCOPED_TRACE(std::string(ordered[i]) + " < " + ordered[i + 1]);
    auto a = SemVer::parse(ordered[i]), b = SemVer::parse(ordered[i + 1]);
    // Stops the test before an empty result is dereferenced below.
    ASSERT_TRUE(a && b);
    EXPECT_LT(*a, *b);
    EXPECT_GT(*b, *a);
  }
  // Build metadata after the plus sign takes no part in the order.
  EXPECT_EQ(*SemVer::parse("0.3.0+build.5") <=> *SemVer::parse("0.3.0"), std::strong_ordering::equal);
  // Parsing is strict: three numbers, no leading zeros, no empty identifiers and no surrounding
  // text. The "v" prefix is refused here, although the signed version rule below accepts it.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.02.3", "1.2.3-", "1.2.3-01", "1.2.3+", "v1.2.3",
                          "1.2.3-a..b", " 1.2.3", "1.2.x"}) {
    EXPECT_FALSE(SemVer::parse(bad)) << bad;
  }
}

TEST(DesktopUpdateVersions, SignedVersionRule) {
  const std::string none =
      "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
      "Re-sign and re-publish this release, or disable `requireSignedVersion`.";
  struct Case {
    std::string comment, announced, failure;  // empty failure: accepted
  };
  // Fields of the trusted comment are separated by tabs, so "timestamp:1 version:0.4.0" with a
  // space counts as having no version. With two version fields the first decides: 0.4.0 then 0.5.0
  // passes for 0.4.0, the reverse fails. Leading "v"s don't matter on either side, and "nightly"
  // shows that the text need not be a semantic version.
  const Case cases[] = {
      {"timestamp:1\tversion:0.4.0", "0.4.0", ""},
      {"version:v0.4.0\tfile:x", "0.4.0", ""},
      {"version:0.4.0", "vv0.4.0", ""},
      {"version:0.4.0-rc.1", "0.4.0-rc.1", ""},
      {"version:nightly", "nightly", ""},
      {"version:0.4.0\tversion:0.5.0", "0.4.0", ""},
      {"version:0.5.0\tversion:0.4.0", "0.4.0", "The update was signed for version 0.5.0"},
      {"timestamp:1\tversion:0.3.9", "0.4.0", "The update was signed for version 0.3.9"},
      {"version:0.4.0-rc.1", "0.4.0", "The update was signed for version 0.4.0-rc.1"},
      {"timestamp:1\tfile:dremo-setup", "0.4.0", none},
      {"timestamp:1 version:0.4.0", "0.4.0", none},
      {"", "0.4.0", none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    auto checked = check_signed_version(c.comment, c.announced);
    if (c.failure.empty()) {
      EXPECT_TRUE(checked) << checked.error();
    } else {
      ASSERT_FALSE(checked);
      // The fixed message is compared whole. The other failures go on after the signed version, so
      // just their start is checked.
      if (c.failure == none) EXPECT_EQ(checked.error(), none);
      else EXPECT_TRUE(checked.error().starts_with(c.failure)) << checked.error();
    }
  }
}

// Gives 0 when the command ran and succeeded. Its output is dropped to keep the test log readable.
int run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Keeps spaces and shell characters in paths and in trusted comments literal, tabs included. The
// text itself must hold no single quote.
std::string quoted(const std::string& s) { return "'" + s + "'"; }

// Packs three bytes into 24 bits and writes them as four 6-bit digits. The two bytes "Ma" give
// 0x4D6100, so digits 19, 22 and 4, then one padding sign: "TWE=". Empty input gives an empty
// string.
std::string base64(const std::string& bytes) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[(v >> 18) & 63];
    out += digits[(v >> 12) & 63];
    out += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return out;
}

// A key pair of the minisign program and signatures made with it.
struct Signer {
  // Holds the key files and the signed payload, and removes them with the signer. It is declared
  // before name and must exist before the constructor body writes the keys.
  dremo::testing::TempDir dir;
  std::string name;
  explicit Signer(std::string n = "release") : name(std::move(n)) {
    // -W makes a key without a password, so signing can run unattended. EXPECT is used because the
    // ASSERT macros return from the function, which a constructor doesn't allow.
    EXPECT_EQ(run("minisign -G -W -p " + quoted(pub()) + " -s " + quoted(key())), 0);
  }
  std::string pub() const { return (dir / (name + ".pub")).string(); }
  std::string key() const { return (dir / (name + ".key")).string(); }
  // The key as the program carries it: the public-key file in base64.
  std::string pubkey() const { return base64(testing::file_bytes(pub())); }
  // The signature file's text for `bytes`.
  std::string sign(const std::string& bytes, const std::string& trusted, bool legacy = false) const {
    // Each call writes the same payload file and its signature again, so the signature is returned
    // as text and stays valid after later calls.
    auto file = dir / "payload";
    // The temporary stream closes at the end of this statement, so the bytes are in the file
    // before minisign reads it.
    std::ofstream(file, std::ios::binary) << bytes;
    // -l asks for the legacy form, which signs the data itself; without it a hash of the data is
    // signed. The trusted comment given with -t is covered by a second signature.
    EXPECT_EQ(run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + quoted(key()) + " -m " +
                  quoted(file.string()) + " -t " + quoted(trusted)),
              0);
    return testing::file_bytes(file.string() + ".minisig");
  }
};

TEST(DesktopMinisign, SignaturesOfTheMinisignProgram) {
  Signer signer, other("other");
  auto key = parse_minisign_key(signer.pubkey());
  ASSERT_TRUE(key) << key.error();
  // The bare key line is read too.
  auto lines = testing::file_bytes(signer.pub());
  // Skips the first line, the untrusted comment, and leaves the key line on its own.
  auto line_key = parse_minisign_key(lines.substr(lines.find('\n') + 1));
  ASSERT_TRUE(line_key);
  EXPECT_EQ(line_key->public_key, key->public_key);

  const std::string data = "#!/bin/sh\necho installer\n";
  struct Case {
    std::string name;
    std::string signature;  // the signature file's text
    std::string data;
    std::string failure;
  };
  std::string prehashed = signer.sign(data, "version:0.4.0");
  std::string legacy = signer.sign(data, "version:0.4.0", true);
  // Swaps 13 characters for 13 others in the trusted comment and leaves both signatures as they
  // were. The data signature still fits, so this case can fail just on the comment's own
  // signature.
  std::string edited = prehashed;
  edited.replace(edited.find("version:0.4.0"), 13, "version:9.9.9");
  const Case cases[] = {
      {"prehashed", prehashed, data, ""},
      {"legacy", legacy, data, ""},
      {"the base64 form", base64(prehashed), data, ""},
      {"altered data", prehashed, data + " ", "The signature verification failed"},
      {"altered data, legacy", legacy, "#!/bin/sh\necho installeR\n", "The signature verification failed"},
      {"edited trusted comment", edited, data, "The trusted comment of the signature has been altered"},
      {"another key", other.sign(data, "version:0.4.0"), data,
       "The signature was created with a different key than the one provided"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto signature = parse_minisign_signature(c.signature);
    ASSERT_TRUE(signature) << signature.error();
    // Parsing hands back the edited comment without complaint. The comment proves nothing until
    // verify_minisign has accepted the signature.
    EXPECT_EQ(signature->trusted_comment, c.name == "edited trusted comment" ? "version:9.9.9" : "version:0.4.0");
    auto verified = verify_minisign(*key, c.data, *signature);
    if (c.failure.empty()) EXPECT_TRUE(verified) << verified.error();
    else {
      ASSERT_FALSE(verified);
      EXPECT_EQ(verified.error(), c.failure);
    }
  }
  EXPECT_TRUE(parse_minisign_signature(prehashed)->prehashed);
  EXPECT_FALSE(parse_minisign_signature(legacy)->prehashed);

  // Both parsers must turn these down with an error: empty text, a payload too short to be a key
  // or signature, characters outside base64, and a key file cut off after 100 characters.
  for (const std::string& bad : std::vector<std::string>{"", "untrusted comment: x\nAAAA\n", "!!!", signer.pubkey().substr(0, 100)}) {
    EXPECT_FALSE(parse_minisign_key(bad)) << bad;
    EXPECT_FALSE(parse_minisign_signature(bad)) << bad;
  }
}

// A loopback update server: the feed and one installer, with what the test
// decides to offer.
struct UpdateSite {
  // Guards the three fields below, which the server's connection threads read while a test may be
  // changing them.
  std::mutex lock;
  std::string feed = "{}";
  std::string installer;
  int feed_status = 200;
  // Must stay the last member. It then starts after the fields its script reads, and is destroyed
  // first, joining its threads while those fields still exist.
  StubServer server{[this](const Received& r) {
    std::lock_guard guard(lock);
    if (r.target == "/update/latest.json") return Scripted{.status = feed_status, .body = feed};
    // The empty header list drops the JSON content type that Scripted sets by default.
    if (r.target == "/files/dremo-setup") return Scripted{.headers = {}, .body = installer};
    return Scripted{.status = 404};
  }};
  // Publishes a feed with one entry, for the platform the program was built for, so the update
  // applies wherever the test runs. The signature file goes in as base64. Passing nullopt for
  // notes leaves the key out altogether, which differs from empty notes.
  void offer(const std::string& version, const std::string& signature, std::optional<std::string> notes = "إصلاحات") {
    Json f = {{"version", version},
              {"pub_date", "2026-12-31T10:00:00Z"},
              {"platforms",
               {{built_in_updater_settings().platform,
                 {{"url", server.url() + "/files/dremo-setup"}, {"signature", base64(signature)}}}}}};
    if (notes) f["notes"] = *notes;
    std::lock_guard guard(lock);
    feed = f.dump();
  }
};

// An installer that leaves a mark: the file it ran from.
std::string installer_writing(const std::filesystem::path& mark) {
  // The script writes its own path, "$0", to a temporary name and then renames it. A test that
  // sees the mark therefore never reads it half written.
  return "#!/bin/sh\necho \"$0\" > '" + mark.string() + ".tmp' && mv '" + mark.string() + ".tmp' '" + mark.string() +
         "'\n";
}

// The installer runs as a process of its own, so its mark can come after the install call has
// returned. This returns as soon as the file exists and gives up once the limit has passed.
bool appears(const std::filesystem::path& file, std::chrono::milliseconds limit = 10s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!std::filesystem::exists(file)) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// Joins a signer, an update site and a folder for marks, all fresh for each test. The installer
// served by default leaves mark_, so the presence of that file tells whether an installer ran.
class DesktopUpdates : public ::testing::Test {
 protected:
  void SetUp() override {
    mark_ = marks_ / "installed";
    site_.installer = installer_writing(mark_);
  }
  // Starts from the built-in settings and replaces what ties them to the real update server. With
  // 0.3.0 as the running version, a feed at 0.4.0 is an update and one at 0.3.0 is not.
  UpdaterSettings settings() const {
    UpdaterSettings s = built_in_updater_settings();
    s.server = site_.server.url();
    s.pubkey = signer_.pubkey();
    s.current_version = "0.3.0";
    return s;
  }
  CommandResult install(const std::string& role_answer) {
    // A shop server that gives the same body to every request, whatever the path or token. It
    // lives until the install call has returned.
    StubServer shop([&](const Received&) { return Scripted{.body = role_answer}; });
    return install(shop.url(), "tok");
  }
  CommandResult install(const std::string& shop_url, const std::string& token) {
    // Reset on each call, so a test that installs in a loop can't see the result of an earlier
    // round.
    ended_ = false;
    return install_update(HttpClient(15s), shop_url, token, settings(), [this] { ended_ = true; });
  }

  Signer signer_;
  UpdateSite site_;
  dremo::testing::TempDir marks_;
  std::filesystem::path mark_;
  bool ended_ = false;
};

const std::string kAdmin = R"({"user":{"role":"admin","perms":[]}})";

TEST_F(DesktopUpdates, CheckOffersOnlyANewerVersion) {
  site_.offer("0.4.0", signer_.sign(site_.installer, "version:0.4.0"));
  EXPECT_EQ(check_update(settings()).value(), (Json{{"version", "0.4.0"}, {"notes", "إصلاحات"}}));
  site_.offer("0.4.0", signer_.sign(site_.installer, "version:0.4.0"), std::nullopt);
  EXPECT_EQ(check_update(settings()).value(), (Json{{"version", "0.4.0"}, {"notes", ""}}));

  struct Case {
    std::string name, feed;
    int status = 200;
  };
  // Put into the feeds below so that the version is what rules them out, and not a missing entry
  // for the platform.
  const std::string platform = built_in_updater_settings().platform;
  // Each of these has to come out as a null result without an error: a background check must not
  // trouble the user over a bad feed. The pre-release case relies on 0.3.0-rc.1 being lower than
  // 0.3.0.
  const Case cases[] = {
      {"the running version", R"({"version":"0.3.0","platforms":{")" + platform + R"(":{"url":"u","signature":"s"}}})"},
      {"an older version", R"({"version":"0.2.9","platforms":{")" + platform + R"(":{"url":"u","signature":"s"}}})"},
      {"a pre-release of the running one", R"({"version":"0.3.0-rc.1","platforms":{")" + platform + R"(":{"url":"u","signature":"s"}}})"},
      {"no entry for this platform", R"({"version":"0.4.0","platforms":{"windows-x86_64":{"url":"u","signature":"s"}}})"},
      {"not a version", R"({"version":"latest","platforms":{")" + platform + R"(":{"url":"u","signature":"s"}}})"},
      {"not JSON", "<html>"},
      {"an error status", "{}", 500},
      {"nothing to offer", "", 204},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard guard(site_.lock);
      site_.feed = c.feed;
      site_.feed_status = c.status;
    }
    auto checked = check_update(settings());
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_TRUE(checked->is_null());
  }

  // Unreachable: still no update, and no failure.
  UpdaterSettings gone = settings();
  // Nothing is expected to listen on port 1, so the connection is refused at once and no timeout
  // has to pass.
  gone.server = "http://127.0.0.1:1";
  EXPECT_TRUE(check_update(gone).value().is_null());
  // An updater that cannot be set up says why.
  UpdaterSettings unkeyed = settings();
  unkeyed.pubkey = "not a key";
  EXPECT_EQ(check_update(unkeyed).error(), "The public key is not a minisign public key");
}

TEST_F(DesktopUpdates, InstallStartsTheSignedInstallerAndEndsTheProgram) {
  for (bool legacy : {false, true}) {
    SCOPED_TRACE(legacy ? "legacy" : "prehashed");
    // Without this the second round would find the mark of the first and pass even if nothing had
    // run.
    std::filesystem::remove(mark_);
    site_.offer("0.4.0", signer_.sign(site_.installer, "timestamp:1\tfile:dremo-setup\tversion:0.4.0", legacy));
    auto installed = install(kAdmin);
    ASSERT_TRUE(installed) << installed.error();
    EXPECT_TRUE(ended_);
    // Waits for the mark before reading it; the install call returns without waiting for the
    // installer to finish.
    ASSERT_TRUE(appears(mark_));
    // It ran from a file of its own in a folder only we may enter.
    std::filesystem::path ran(testing::file_bytes(mark_).substr(0, testing::file_bytes(mark_).find('\n')));
    EXPECT_EQ(ran.filename(), "dremo-setup");
    EXPECT_EQ(testing::file_bytes(ran), site_.installer);
    struct stat folder{};
    ASSERT_EQ(stat(ran.parent_path().c_str(), &folder), 0);
    // The mask keeps the permission bits and drops the file type. 0700 means that other users can
    // neither list the folder nor swap the installer in it.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    // The folder outlives the install, since the installer runs from it, so the test clears it
    // away.
    std::filesystem::remove_all(ran.parent_path());
  }
}

TEST_F(DesktopUpdates, RefusedUpdatesRunNothing) {
  const std::string failed = "تعذّر تثبيت التحديث، والبرنامج الحالي باقٍ كما هو (";
  Signer other("other");
  std::string good = signer_.sign(site_.installer, "timestamp:1\tversion:0.4.0");
  std::string edited = good;
  // The feed announces 0.4.1 as well, so the version rule would be content. What refuses this case
  // is the signature over the trusted comment.
  edited.replace(edited.find("version:0.4.0"), 13, "version:0.4.1");
  struct Case {
    std::string name, version, signature, served, text;
  };
  // Each case breaks one thing and leaves the rest in order, so the error text shows which check
  // refused it. "signed for another version" reuses the good signature under a feed at 0.5.0: key
  // and data fit, the version does not.
  const Case cases[] = {
      {"an installer altered after signing", "0.4.0", good, site_.installer + "echo altered\n",
       failed + "The signature verification failed)"},
      {"an edited trusted comment", "0.4.1", edited, site_.installer,
       failed + "The trusted comment of the signature has been altered)"},
      {"another key", "0.4.0", other.sign(site_.installer, "version:0.4.0"), site_.installer,
       failed + "The signature was created with a different key than the one provided)"},
      {"no signed version", "0.4.0", signer_.sign(site_.installer, "timestamp:1\tfile:dremo-setup"), site_.installer,
       failed +
           "The update signature does not specify the version it was signed for, which `requireSignedVersion` "
           "requires. Re-sign and re-publish this release, or disable `requireSignedVersion`.)"},
      {"signed for another version", "0.5.0", good, site_.installer,
       failed + "The update was signed for version 0.4.0, but the update feed announces version 0.5.0)"},
      {"a feed at the running version", "0.3.0", signer_.sign(site_.installer, "version:0.3.0"), site_.installer,
       "لا يوجد تحديث جديد"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    site_.offer(c.version, c.signature);
    {
      std::lock_guard guard(site_.lock);
      // Served in place of the signed bytes. The normal installer is put back at the end of each
      // round, because the signatures were made for it.
      site_.installer = c.served;
    }
    auto installed = install(kAdmin);
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error(), c.text);
    EXPECT_FALSE(ended_);
    {
      std::lock_guard guard(site_.lock);
      site_.installer = installer_writing(mark_);
    }
  }
  // A download that fails, and a feed that cannot be reached.
  site_.offer("0.4.0", good);
  {
    std::lock_guard guard(site_.lock);
    // Replaces the 18 characters of the installer's path, which sends the download to the site's
    // 404 answer while the feed itself stays readable.
    site_.feed.replace(site_.feed.find("/files/dremo-setup"), 18, "/files/missing");
  }
  auto missing = install(kAdmin);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), failed + "HTTP status client error (404 Not Found) for url (" + site_.server.url() +
                                 "/files/missing))");
  // An installer started by mistake needs a moment to leave its mark; looking at once could miss
  // it. One check covers all the refusals above.
  std::this_thread::sleep_for(300ms);
  EXPECT_FALSE(std::filesystem::exists(mark_)) << "an installer ran";

  StubServer shop([](const Received&) { return Scripted{.body = kAdmin}; });
  UpdaterSettings gone = settings();
  gone.server = "http://127.0.0.1:1";
  // An install the user asked for reports an unreachable feed, where check_update stays silent
  // about the same failure.
  auto unreachable = install_update(HttpClient(15s), shop.url(), "tok", gone, [] {});
  ASSERT_FALSE(unreachable);
  EXPECT_EQ(unreachable.error(),
            "تعذّر الوصول إلى موقع التحديث؛ تأكد من الإنترنت وحاول مرة أخرى (error sending request for url "
            "(http://127.0.0.1:1/update/latest.json))");
}

TEST_F(DesktopUpdates, TheUpdateServerHasItsTimeLimit) {
  site_.offer("0.4.0", signer_.sign(site_.installer, "version:0.4.0"));
  UpdaterSettings quick = settings();
  // Well below the 3 s pauses of the slow servers and the 15 s of the client used for the shop, so
  // a failure here comes from this limit.
  quick.timeout = 1s;
  StubServer shop([](const Received&) { return Scripted{.body = kAdmin}; });
  StubServer slow_feed([](const Received&) { return Scripted{.body = "{}", .delay = 3s}; });
  UpdaterSettings slow = quick;
  slow.server = slow_feed.url();
  EXPECT_TRUE(check_update(slow).value().is_null());
  EXPECT_EQ(install_update(HttpClient(15s), shop.url(), "tok", slow, [] {}).error(),
            "تعذّر الوصول إلى موقع التحديث؛ تأكد من الإنترنت وحاول مرة أخرى (error sending request for url (" +
                slow_feed.url() + "/update/latest.json))");

  // The whole download counts.
  std::string feed;
  {
    std::lock_guard guard(site_.lock);
    feed = site_.feed;
  }
  // Captures feed by reference on purpose: the text is rewritten below, once this server's port is
  // known and before the first request reaches it.
  StubServer slow_download([&](const Received& r) {
    if (r.target == "/update/latest.json") return Scripted{.body = feed};
    // The head arrives at once and the body stalls. A limit on connecting or on the first byte
    // alone would let this download through.
    return Scripted{.headers = {}, .body = site_.installer, .body_pause = 3s};
  });
  quick.server = slow_download.url();
  // Points the installer's address at the slow server too; otherwise the download would go to the
  // fast site and succeed.
  feed.replace(feed.find(site_.server.url()), site_.server.url().size(), slow_download.url());
  auto installed = install_update(HttpClient(15s), shop.url(), "tok", quick, [this] { ended_ = true; });
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with("تعذّر تثبيت التحديث، والبرنامج الحالي باقٍ كما هو (error sending request for url"))
      << installed.error();
  EXPECT_FALSE(ended_);
  EXPECT_FALSE(std::filesystem::exists(mark_));
}

TEST_F(DesktopUpdates, OnlyAManagerOrAHolderOfSystemMayInstall) {
  site_.offer("0.4.0", signer_.sign(site_.installer, "version:0.4.0"));
  const std::string only = "تثبيت التحديث للمدير فقط";
  struct Case {
    std::string name, me;
    bool allowed;
  };
  // The role must be exactly "admin", or perms must be an array holding "system". A perms value
  // that is the bare text "system" doesn't count, and any answer without a proper user object is a
  // refusal.
  const Case cases[] = {
      {"supervisor holding system", R"({"user":{"role":"supervisor","perms":["sales","system"]}})", true},
      {"viewer", R"({"user":{"role":"viewer","perms":["reports"]}})", false},
      {"perms not an array", R"({"user":{"role":"supervisor","perms":"system"}})", false},
      {"role admin in capitals", R"({"user":{"role":"Admin","perms":[]}})", false},
      {"expired session", R"({"error":"انتهت الجلسة"})", false},
      {"user not an object", R"({"user":"admin"})", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counted before the install so that the check below can show a refusal came before any
    // request to the update server.
    std::size_t asked = site_.server.received().size();
    auto installed = install(c.me);
    if (c.allowed) {
      EXPECT_TRUE(installed) << installed.error();
      EXPECT_TRUE(appears(mark_));
      // Clears the mark so that a later round can't mistake it for its own.
      std::filesystem::remove(mark_);
    } else {
      ASSERT_FALSE(installed);
      EXPECT_EQ(installed.error(), only);
      EXPECT_EQ(site_.server.received().size(), asked) << "the update server was asked";
    }
  }
  // What the shop's server sends and how it fails.
  StubServer html([](const Received&) { return Scripted{.status = 200, .body = "<html>"}; });
  // The shop's own failures have their own texts: an answer that isn't JSON names the address
  // asked, and a server out of reach is reported as no connection.
  EXPECT_EQ(install(html.url(), "tok").error(), "خطأ في الاتصال: error decoding response body for url (" + html.url() + "/api/me)");
  EXPECT_EQ(install("http://127.0.0.1:1", "tok").error(), "لا يوجد اتصال بالخادم");
}

TEST_F(DesktopUpdates, TheRealServerSaysWhoMayInstall) {
  testing::DemoServer shop;
  // Starting can fail for reasons outside this test, so the server's error output is shown with
  // the failure.
  ASSERT_TRUE(shop.start()) << shop.child->err();
  site_.offer("0.4.0", signer_.sign(site_.installer, "version:0.4.0"));
  std::string employee = shop.sign_in(shop.employee, shop.employee_password);
  ASSERT_FALSE(employee.empty());
  EXPECT_EQ(install(shop.url(), employee).error(), "تثبيت التحديث للمدير فقط");
  // An unknown token gets the same refusal as an employee, not a separate message about the
  // session.
  EXPECT_EQ(install(shop.url(), "expired-token").error(), "تثبيت التحديث للمدير فقط");
  EXPECT_FALSE(std::filesystem::exists(mark_));
  // Comes last because it leaves the mark, whose absence the refusals above depend on.
  auto installed = install(shop.url(), shop.sign_in(shop.manager, shop.manager_password));
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_TRUE(appears(mark_));
}

TEST_F(DesktopUpdates, TheProgramEndsWithCodeZeroOnceTheInstallerRuns) {
  site_.offer("0.4.0", signer_.sign(site_.installer, "version:0.4.0"));
  StubServer shop([](const Received&) { return Scripted{.body = kAdmin}; });
  // Ending the program can't be tried inside the test process, so a small program does the install
  // on its own. TMPDIR points into the marks folder, so the downloaded installer lands there and
  // is removed with it.
  dremo::testing::Child program(DREMO_INSTALL_CHILD_BIN, {shop.url(), "tok", site_.server.url(), signer_.pubkey()},
                                {{"PATH", "/usr/bin:/bin"}, {"TMPDIR", marks_.path().string()}}, marks_.path());
  auto ended = program.wait(20s);
  ASSERT_TRUE(ended) << program.err();
  // A program killed by a signal or leaving through an error path would not give 0.
  EXPECT_EQ(*ended, 0) << program.err();
  EXPECT_TRUE(appears(mark_));
  // The mark holds the path the installer ran from, which shows that the download folder was made
  // under TMPDIR with this prefix.
  EXPECT_TRUE(testing::file_bytes(mark_).starts_with((marks_ / "dremo-update-").string())) << testing::file_bytes(mark_);
}

}  // namespace
}  // namespace dremo::desktop
