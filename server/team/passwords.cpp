// Secrets kept as Argon2id PHC strings, and the password policy every new
// password passes before it is hashed.
#include <sodium.h>
#include <zxcvbn.h>

#include <array>
#include <cmath>
#include <fmt/format.h>

#include "platform/blocking.h"
#include "platform/crypto.h"
#include "platform/utf8.h"
#include "team/signin.h"

namespace dremo {

namespace {

// Hashes and verifies secrets through libsodium, and judges new passwords by length and by
// estimated guesses. The plain functions do the work, and the awaitable ones run it through
// run_blocking and turn exceptions into errors. verify_secret_or_dummy puts dummy_password_hash in
// place of a missing hash, so that case goes through the same verification. validate_password does
// not hash; callers run it before hash_password or hash_secret.
constexpr unsigned long long kOpsLimit = 2;
constexpr std::size_t kMemLimit = 19456u * 1024u;

// 23 ASCII characters; its value only has to stay fixed for the process.
constexpr std::string_view kDummyPassword = "amber-kettle-north-wind";
static_assert(kDummyPassword.size() == 23);

constexpr std::size_t kMinLength = 8;
constexpr std::array<const char*, 5> kProductWords = {"dremo", "vevud", "dremostore", "admin", "password"};

constexpr std::string_view kWeakText =
    "كلمة المرور سهلة التخمين (شائعة أو تشبه الاسم)؛ اجمع كلمتين أو أكثر مع أرقام، مثل: شمس-بحر-47";

// The estimator gives log2 of the guesses; a score of 2 needs at least
// 1,000,005 guesses.
const double kScore2Bits = std::log2(1'000'005.0);


// An empty stored string matches nothing and costs no hashing. The limits used are read from the
// stored string itself, so hashes made under other limits still verify.
bool matches_phc(const std::string& secret, const std::string& stored) {
  if (stored.empty()) return false;
  ensure_sodium();
  return crypto_pwhash_str_verify(stored.c_str(), secret.data(), secret.size()) == 0;
}

}  // namespace

Result<std::string> hash_password(std::string_view secret) {
  ensure_sodium();
  std::array<char, crypto_pwhash_STRBYTES> out{};
  if (crypto_pwhash_str_alg(out.data(), secret.data(), secret.size(), kOpsLimit, kMemLimit,
                            crypto_pwhash_ALG_ARGON2ID13) != 0) {
    return std::unexpected(ApiError::internal("argon2: hashing failed (out of memory)"));
  }
  // Built from the pointer, so the copy stops at the closing NUL and leaves out the buffer's
  // padding.
  return std::string(out.data());
}

boost::asio::awaitable<Result<std::string>> hash_secret(const Request& request, std::string secret) {
  try {
    // The lambda borrows secret, which was taken by value and so lives in the coroutine frame
    // until the awaited work is done.
    auto work = [&secret] { return hash_password(secret); };
    co_return co_await run_blocking(request, work);
  } catch (const RequestAbandoned&) {
    // Caught first so that abandonment passes through unchanged, while other standard exceptions
    // become an internal error.
    throw;
  } catch (const std::exception& e) {
    co_return std::unexpected(ApiError::internal(fmt::format("hash task: {}", e.what())));
  }
}

boost::asio::awaitable<Result<bool>> verify_secret(const Request& request, std::string secret, std::string stored) {
  try {
    auto work = [&secret, &stored] { return Result<bool>(matches_phc(secret, stored)); };
    co_return co_await run_blocking(request, work);
  } catch (const RequestAbandoned&) {
    throw;
  } catch (const std::exception& e) {
    co_return std::unexpected(ApiError::internal(fmt::format("verify task: {}", e.what())));
  }
}

boost::asio::awaitable<Result<bool>> verify_secret_or_dummy(const Request& request, std::string secret,
                                                            std::optional<std::string> stored) {
  try {
    auto work = [&secret, &stored] { return Result<bool>(matches_phc(secret, stored ? *stored : dummy_password_hash())); };
    co_return co_await run_blocking(request, work);
  } catch (const RequestAbandoned&) {
    throw;
  } catch (const std::exception& e) {
    co_return std::unexpected(ApiError::internal(fmt::format("verify task: {}", e.what())));
  }
}

const std::string& dummy_password_hash() {
  // Made on first use and kept for the process; a local static is initialised once even when
  // several threads arrive together.
  static const std::string hash = [] {
    auto made = hash_password(kDummyPassword);
    return made ? std::move(*made) : std::string();
  }();
  return hash;
}

Result<void> validate_password(std::string_view candidate, const std::vector<std::string>& extra_words) {
  // Counts code points, not bytes: eight Arabic letters (16 bytes in UTF-8) pass, four (8 bytes)
  // do not.
  if (utf8::count_code_points(candidate) < kMinLength) {
    return std::unexpected(ApiError::bad_request(fmt::format("كلمة المرور {} أحرف على الأقل", kMinLength)));
  }
  // The estimator takes borrowed C strings ended by a null pointer, so nullptr must be pushed last
  // and extra_words must outlive the call.
  std::vector<const char*> words(kProductWords.begin(), kProductWords.end());
  for (const auto& w : extra_words) words.push_back(w.c_str());
  words.push_back(nullptr);
  // The estimator reads a C string: a password holding a NUL byte is judged
  // by its part before it, which can only make it look weaker.
  std::string text(candidate);
  double bits = ZxcvbnMatch(text.c_str(), words.data(), nullptr);
  // The limit is about 19.93 bits: 20 passes, 19 is refused. The negated comparison refuses a NaN
  // as well.
  if (!(bits >= kScore2Bits)) return std::unexpected(ApiError::bad_request(std::string(kWeakText)));
  return {};
}

}  // namespace dremo
