// The shop's recovery code: made here, shown once, stored only hashed.
#include <sodium.h>

#include <array>
#include <string_view>

#include "platform/crypto.h"
#include "team/team.h"

namespace dremo {

namespace {
// Capital letters without I and O, and the digits 2 to 9: 32 symbols.
constexpr std::string_view kAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
static_assert(kAlphabet.size() == 32);
constexpr std::size_t kSymbols = 20;
constexpr std::size_t kGroup = 5;
}  // namespace

Result<std::string> new_recovery_code(sql::Connection& conn) {
  ensure_sodium();
  std::array<unsigned char, kSymbols> bytes{};
  randombytes_buf(bytes.data(), bytes.size());
  std::string code;
  for (unsigned char b : bytes) code.push_back(kAlphabet[b % kAlphabet.size()]);
  sodium_memzero(bytes.data(), bytes.size());

  auto hash = hash_password(code);
  if (!hash) return std::unexpected(hash.error());
  auto stored = conn.execute(
      "INSERT INTO meta (key, value) VALUES ('recovery_hash', ?1)\n"
      "         ON CONFLICT(key) DO UPDATE SET value = excluded.value",
      *hash);
  if (!stored) return std::unexpected(from_sqlite_error(stored.error()));

  std::string shown;
  for (std::size_t i = 0; i < code.size(); i += kGroup) {
    if (!shown.empty()) shown.push_back('-');
    shown.append(code, i, kGroup);
  }
  return shown;
}

}  // namespace dremo
