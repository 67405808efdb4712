// minisign signatures checked with libsodium: Ed25519 over the file (legacy)
// or over its BLAKE2b-512 hash (prehashed), and a global signature over the
// file signature and the trusted comment.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace dremo::desktop {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
};

struct MinisignSignature {
  bool prehashed = true;
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// A public key given as the base64 form of a public-key file (its comment
// line and its key line), or as the key line alone.
std::expected<MinisignKey, std::string> parse_minisign_key(std::string_view text);

// A signature given as the text of a signature file or as its base64 form.
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Checks, in this order, the key id, the signature of `data` and the global
// signature. The failure texts are the ones the update dialog shows.
std::expected<void, std::string> verify_minisign(const MinisignKey& key, std::string_view data,
                                                 const MinisignSignature& signature);

}  // namespace dremo::desktop
