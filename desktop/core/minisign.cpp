/*
 * Reads minisign public keys and signatures from text and verifies data held in memory against
 * them. Both parsers reduce their input to lines, decode the base64 ones and cut the bytes at
 * fixed offsets, so sizes are checked before any copying. Parsing proves nothing about who signed:
 * the trusted comment may be relied on only after verification has succeeded. Failures come back
 * as texts, not exceptions.
 */
#include "core/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace dremo::desktop {

namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::optional<std::string> from_base64(std::string_view text) {
  // The decoded form is never longer than the text, so this size is enough; it is cut to the real
  // length at the end.
  std::string out(text.size(), '\0');
  std::size_t length = 0;
  const char* end = nullptr;
  // Because an end pointer is passed, libsodium accepts text that merely begins with valid base64.
  // Comparing `end` with the end of the text refuses such leftovers.
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(), text.size(), "\r\n",
                        &length, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(length);
  return out;
}

// The views point into `text`, which must outlive them. A final line break adds no empty line:
// "a\r\nb\n" gives "a" and "b".
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
  std::copy_n(reinterpret_cast<const std::uint8_t*>(bytes.data()), N, out.begin());
}

}  // namespace

std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text) {
  auto bad = std::unexpected(std::string("The public key is not a minisign public key"));
  std::string file(text);
  // A bare key line is valid base64 too, but decodes to bytes that start with "Ed" instead of the
  // comment, so it is kept as it stands.
  if (auto decoded = from_base64(text); decoded && decoded->starts_with(kUntrusted)) file = *decoded;
  auto lines = lines_of(file);
  std::string_view key_line = lines.empty() ? std::string_view() : lines.back();
  if (!lines.empty() && lines.front().starts_with(kUntrusted)) {
    if (lines.size() < 2) return bad;
    key_line = lines[1];
  }
  auto bytes = from_base64(key_line);
  // 42 bytes are 2 for the algorithm, 8 for the key id and 32 for the key.
  if (!bytes || bytes->size() != 42 || !bytes->starts_with("Ed")) return bad;
  MinisignKey key;
  copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
  copy_into(key.public_key, std::string_view(*bytes).substr(10, 32));
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  auto bad = std::unexpected(std::string("The signature is not a minisign signature"));
  std::string file(text);
  if (!text.starts_with(kUntrusted)) {
    auto decoded = from_base64(text);
    if (!decoded) return bad;
    file = *decoded;
  }
  auto lines = lines_of(file);
  // The four lines are a comment, the signature, the trusted comment and the global signature.
  // Neither signature covers the first line.
  if (lines.size() < 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted)) return bad;
  auto signature = from_base64(lines[1]);
  auto global = from_base64(lines[3]);
  if (!signature || signature->size() != 74 || !global || global->size() != 64) return bad;
  MinisignSignature out;
  // The case of the second letter decides what was signed: "ED" the hash of the data, "Ed" the
  // data itself.
  if (signature->starts_with("ED")) out.prehashed = true;
  else if (signature->starts_with("Ed")) out.prehashed = false;
  else return std::unexpected(std::string("The signature uses an unknown algorithm"));
  copy_into(out.key_id, std::string_view(*signature).substr(2, 8));
  copy_into(out.signature, std::string_view(*signature).substr(10, 64));
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  copy_into(out.global_signature, *global);
  return out;
}

std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                 const MinisignSignature& signature) {
  // Returns 1 when the library is already set up, so only a negative value is a failure and
  // repeated calls are fine.
  if (sodium_init() < 0) return std::unexpected(std::string("The signature cannot be checked"));
  // The id only gives a clearer message for a wrong key; the proof is the signature check below.
  if (signature.key_id != key.key_id) {
    return std::unexpected(std::string("The signature was created with a different key than the one provided"));
  }
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
  const unsigned char* message = bytes;
  unsigned long long length = data.size();
  if (signature.prehashed) {
    // Unkeyed and at the full 64 bytes, as the signer must have hashed it; another length would
    // make every prehashed signature fail.
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    message = hash.data();
    length = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, length, key.public_key.data()) != 0) {
    return std::unexpected(std::string("The signature verification failed"));
  }
  // The signed message is the 64 raw signature bytes followed by the comment without its prefix,
  // so a 20-byte comment makes 84 bytes. This ties the comment to this one signature, which the
  // check above doesn't do.
  std::string global(signature.signature.begin(), signature.signature.end());
  global += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(), reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.public_key.data()) != 0) {
    return std::unexpected(std::string("The trusted comment of the signature has been altered"));
  }
  return {};
}

}  // namespace dremo::desktop
