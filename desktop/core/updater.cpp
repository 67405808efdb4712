/*
 * Looks for a newer release and, on request, installs it. check_update and install_update both
 * make an Updater through build, which rejects unusable settings, and ask check() what is on
 * offer. install_update first asks the shop server whether the caller may install;
 * download_and_start then fetches, verifies, stores and launches the installer, in that order.
 * From check(), an empty optional means nothing newer and an unexpected carries the reason. SemVer
 * supplies the ordering that decides what is newer.
 */
#include "core/updater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <filesystem>

#include "core/identity.h"
#include "core/launcher.h"
#include "core/relay.h"
#include "core/text.h"

namespace dremo::desktop {

namespace {

constexpr std::string_view kFeedPath = "/update/latest.json";
constexpr std::string_view kInstallerName = "dremo-setup";
constexpr std::string_view kOnlyManager = "تثبيت التحديث للمدير فقط";
// Ends in an open bracket: install_update appends the cause and the closing one. kInstallFailed is
// used the same way.
constexpr std::string_view kFeedUnreachable = "تعذّر الوصول إلى موقع التحديث؛ تأكد من الإنترنت وحاول مرة أخرى (";
constexpr std::string_view kNoNewUpdate = "لا يوجد تحديث جديد";
constexpr std::string_view kInstallFailed = "تعذّر تثبيت التحديث، والبرنامج الحالي باقٍ كما هو (";

bool all_digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

bool identifier_chars(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") ==
                           std::string_view::npos;
}

// A leading zero is refused, as semantic versioning demands: "0" passes, "01" does not. A value
// beyond 64 bits makes from_chars report an error and gives nothing instead of wrapping.
std::optional<std::uint64_t> number(std::string_view s) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Gives at least one part and keeps empty ones: "1..2" gives "1", "", "2". SemVer::parse relies on
// this to refuse doubled or trailing dots. The parts point into the text behind `s` and must not
// outlive it.
std::vector<std::string_view> split(std::string_view s, char by) {
  std::vector<std::string_view> parts;
  for (;;) {
    std::size_t at = s.find(by);
    parts.push_back(s.substr(0, at));
    if (at == std::string_view::npos) return parts;
    s.remove_prefix(at + 1);
  }
}

std::string_view without_leading_v(std::string_view s) {
  while (s.starts_with('v')) s.remove_prefix(1);
  return s;
}

bool success(long status) { return status >= 200 && status <= 299; }

// The bytes as a new file, mode 0700, in a new folder only we can enter.
std::expected<std::filesystem::path, std::string> write_private_copy(std::string_view bytes) {
  std::error_code ec;
  std::filesystem::path root = std::filesystem::temp_directory_path(ec);
  if (ec) root = "/tmp";
  std::string folder = (root / "dremo-update-XXXXXX").string();
  if (mkdtemp(folder.data()) == nullptr) return std::unexpected("cannot create a temporary folder: " + os_error_text(errno));
  std::filesystem::path file = std::filesystem::path(folder) / std::string(kInstallerName);
  // O_EXCL makes the open fail if the name exists already, even as a symbolic link, so the bytes
  // go into a file made by this call. The owner's execute bit lets it be started.
  int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0700);
  if (fd < 0) return std::unexpected("cannot write the installer: " + os_error_text(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int code = errno;
      ::close(fd);
      return std::unexpected("cannot write the installer: " + os_error_text(code));
    }
    done += static_cast<std::size_t>(n);
  }
  // The file has to be closed before it is started, since Linux refuses to execute a file that is
  // open for writing.
  if (::fsync(fd) != 0 || ::close(fd) != 0) return std::unexpected("cannot write the installer: " + os_error_text(errno));
  return file;
}

// The caller's role and permissions from GET /api/me.
bool may_install(const Json& me) {
  // Without a user object the answer is no. The role "admin" is enough alone; with a different,
  // missing or non-string role, `perms` has to be an array containing "system".
  if (!me.is_object()) return false;
  auto user = me.find("user");
  if (user == me.end() || !user->is_object()) return false;
  auto role = user->find("role");
  if (role != user->end() && role->is_string() && *role == "admin") return true;
  auto perms = user->find("perms");
  if (perms == user->end() || !perms->is_array()) return false;
  for (const Json& p : *perms) {
    if (p.is_string() && p == "system") return true;
  }
  return false;
}

}  // namespace

std::optional<SemVer> SemVer::parse(std::string_view text) {
  SemVer v;
  // Build metadata is cut off first because it may itself contain a '-'. "1.4.0-rc.1+5-x" gives
  // build "5-x", then pre {"rc", "1"}, then the core 1.4.0.
  std::size_t plus = text.find('+');
  if (plus != std::string_view::npos) {
    v.build = std::string(text.substr(plus + 1));
    for (std::string_view id : split(v.build, '.')) {
      if (!identifier_chars(id)) return std::nullopt;
    }
    text = text.substr(0, plus);
  }
  std::size_t dash = text.find('-');
  if (dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      // Numeric pre-release identifiers may not have leading zeros, though build ones may;
      // operator<=> needs this to compare numbers by length.
      if (!identifier_chars(id) || (all_digits(id) && id.size() > 1 && id[0] == '0')) return std::nullopt;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  auto core = split(text, '.');
  if (core.size() != 3) return std::nullopt;
  auto major = number(core[0]), minor = number(core[1]), patch = number(core[2]);
  if (!major || !minor || !patch) return std::nullopt;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

std::strong_ordering SemVer::operator<=>(const SemVer& other) const {
  if (auto c = std::tie(major, minor, patch) <=> std::tie(other.major, other.minor, other.patch); c != 0) return c;
  // A pre-release comes before its release.
  if (pre.empty() || other.pre.empty()) return pre.empty() <=> other.pre.empty();
  for (std::size_t i = 0; i < pre.size() && i < other.pre.size(); ++i) {
    const std::string &a = pre[i], &b = other.pre[i];
    bool na = all_digits(a), nb = all_digits(b);
    if (na && nb) {
      // Without leading zeros the longer number is the larger, so "9" < "10" is settled by length,
      // and equal lengths compare as text. Nothing is converted, so long numbers cannot overflow.
      if (auto c = a.size() <=> b.size(); c != 0) return c;
      if (auto c = a <=> b; c != 0) return c;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = a <=> b; c != 0) {
      return c;
    }
  }
  // The shared identifiers are all equal here, so the longer list ranks higher: 1.0.0-alpha comes
  // before 1.0.0-alpha.1.
  return pre.size() <=> other.pre.size();
}

// The first "version:" field decides; later ones are not looked at. This stops an installer signed
// for one release from being installed under another's number. "version:v1.4.0" matches an
// announced "1.4.0", as leading v's are dropped on both sides.
std::expected<void, std::string> check_signed_version(std::string_view trusted_comment, std::string_view announced) {
  for (std::string_view field : split(trusted_comment, '\t')) {
    if (!field.starts_with("version:")) continue;
    std::string_view signed_for = without_leading_v(field.substr(8));
    std::string_view feed = without_leading_v(announced);
    auto a = SemVer::parse(signed_for), b = SemVer::parse(feed);
    // When either side is not a semantic version, the texts have to be equal character for
    // character.
    bool same = a && b ? *a == *b : signed_for == feed;
    if (same) return {};
    return std::unexpected("The update was signed for version " + std::string(signed_for) +
                           ", but the update feed announces version " + std::string(feed));
  }
  return std::unexpected(std::string(
      "The update signature does not specify the version it was signed for, which `requireSignedVersion` requires. "
      "Re-sign and re-publish this release, or disable `requireSignedVersion`."));
}

// The timeout is read from settings_ because the parameter has been moved from by then. That needs
// settings_ declared before client_ in the class, as members are initialised in declaration order.
Updater::Updater(UpdaterSettings settings, MinisignKey key, std::string feed_url)
    : settings_(std::move(settings)), key_(key), feed_url_(std::move(feed_url)), client_(settings_.timeout) {}

std::expected<Updater, std::string> Updater::build(const UpdaterSettings& settings) {
  std::string_view server = settings.server;
  while (server.ends_with('/')) server.remove_suffix(1);
  if (!server.starts_with("https://") && !server.starts_with("http://")) {
    return std::unexpected(std::string("the update server is not set in this build"));
  }
  auto key = parse_minisign_key(settings.pubkey);
  if (!key) return std::unexpected(key.error());
  // check() dereferences the parse of this version without testing it and relies on this refusal.
  if (!SemVer::parse(settings.current_version)) {
    return std::unexpected("the program's version " + settings.current_version + " is not a semantic version");
  }
  return Updater(settings, *key, std::string(server) + std::string(kFeedPath));
}

std::expected<std::optional<Release>, std::string> Updater::check() const {
  auto answer = client_.send({.method = "GET", .url = feed_url_, .headers = {{"accept", "application/json"}}});
  if (!answer) return std::unexpected(failure_text(answer.error()));
  // A 204 carries no body to parse and counts as nothing newer, not as a failure.
  if (answer->status == 204) return std::optional<Release>();
  if (!success(answer->status)) return std::unexpected(status_error_text(answer->status, answer->url));
  Json feed = Json::parse(answer->body, nullptr, false);
  if (feed.is_discarded() || !feed.is_object()) return std::unexpected(std::string("the update feed is not a JSON object"));
  auto text_at = [](const Json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  auto version = text_at(feed, "version");
  if (!version) return std::unexpected(std::string("the update feed has no version"));
  auto offered = SemVer::parse(without_leading_v(*version));
  if (!offered) return std::unexpected("the update feed's version " + *version + " is not a semantic version");
  auto platforms = feed.find("platforms");
  const Json* entry = nullptr;
  if (platforms != feed.end() && platforms->is_object()) {
    auto it = platforms->find(settings_.platform);
    if (it != platforms->end() && it->is_object()) entry = &*it;
  }
  if (entry == nullptr) return std::unexpected("the update feed has no release for " + settings_.platform);
  auto url = text_at(*entry, "url");
  auto signature = text_at(*entry, "signature");
  if (!url || !signature) return std::unexpected("the update feed's release for " + settings_.platform + " has no url or signature");
  // Equal versions count as nothing new: v1.2.0 on offer with 1.2.0 running gives an empty
  // optional. Coming last, this test leaves a missing platform entry an error even when the feed
  // announces nothing newer.
  if (*offered <= *SemVer::parse(settings_.current_version)) return std::optional<Release>();
  return Release{.version = *version, .notes = text_at(feed, "notes").value_or(""), .url = *url, .signature = *signature};
}

std::expected<void, std::string> Updater::download_and_start(const Release& release) const {
  auto signature = parse_minisign_signature(release.signature);
  if (!signature) return std::unexpected(signature.error());
  auto download = client_.send({.method = "GET", .url = release.url});
  if (!download) return std::unexpected(failure_text(download.error()));
  if (!success(download->status)) return std::unexpected(status_error_text(download->status, download->url));
  // Every check runs on the bytes held here; only they are written and run.
  const std::string& installer = download->body;
  // The trusted comment is read only once the signature has been verified, and nothing is written
  // to disk until both checks pass.
  if (auto checked = verify_minisign(key_, installer, *signature); !checked) return checked;
  if (auto signed_for = check_signed_version(signature->trusted_comment, release.version); !signed_for) return signed_for;
  auto file = write_private_copy(installer);
  if (!file) return std::unexpected(file.error());
  auto started = start_detached_program(*file, {});
  if (!started) return std::unexpected("cannot start the installer: " + os_error_text(started.error()));
  return {};
}

CommandResult check_update(const UpdaterSettings& settings) {
  auto updater = Updater::build(settings);
  if (!updater) return std::unexpected(updater.error());
  auto offered = updater->check();
  // A failed check looks the same as no update here; only unusable settings are reported.
  if (!offered || !*offered) return Json(nullptr);
  return Json{{"version", (*offered)->version}, {"notes", (*offered)->notes}};
}

CommandResult install_update(const HttpClient& shop, std::string_view base_url, const std::string& token,
                             const UpdaterSettings& settings, const std::function<void()>& end_program) {
  // Permission comes first, so the update server is not contacted for a caller who may not
  // install. A JSON answer without a user object ends as kOnlyManager.
  auto me = shop.send({.method = "GET", .url = std::string(base_url) + "/api/me",
                       .headers = {{"authorization", "Bearer " + token}}});
  if (!me) return std::unexpected(request_error_text(me.error()));
  Json who = Json::parse(me->body, nullptr, false);
  if (who.is_discarded()) return std::unexpected(request_error_text({HttpFailureKind::decode, me->url}));
  if (!may_install(who)) return std::unexpected(std::string(kOnlyManager));

  auto updater = Updater::build(settings);
  if (!updater) return std::unexpected(updater.error());
  auto offered = updater->check();
  if (!offered) return std::unexpected(std::string(kFeedUnreachable) + offered.error() + ")");
  if (!*offered) return std::unexpected(std::string(kNoNewUpdate));
  if (auto started = updater->download_and_start(**offered); !started) {
    return std::unexpected(std::string(kInstallFailed) + started.error() + ")");
  }
  // Reached only after the installer has been started; a failure before this point leaves the
  // program running.
  end_program();
  return Json(nullptr);
}

void end_program_for_installer() {
  // _Exit runs no exit handlers or destructors and need not flush streams, so buffered output is
  // written out first.
  std::fflush(nullptr);
  std::_Exit(0);
}

}  // namespace dremo::desktop
