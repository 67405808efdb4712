// The pure parts of sign-in: the password policy, secret hashing, tokens
// and the per-account lock.
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>
#include <sodium.h>

#include <regex>
#include <set>
#include <thread>

#include "platform/crypto.h"
#include "team/account_lock.h"
#include "team/signin.h"

namespace dremo {
namespace {

namespace asio = boost::asio;

// Compared whole with the refusal, so a change of the policy's wording has to be made here too.
const std::string kLengthText = "كلمة المرور 8 أحرف على الأقل";
// Compared as a prefix: an example password follows it in the refusal, and a later test cuts that
// out by this text's length.
const std::string kWeakPrefix = "كلمة المرور سهلة التخمين (شائعة أو تشبه الاسم)؛ اجمع كلمتين أو أكثر مع أرقام، مثل: ";

enum class Verdict { Passes, TooShort, Weak };

// `name` becomes part of the test's name, so GoogleTest needs it unique and made of letters,
// digits and underscores.
struct PolicyCase {
  std::string name;
  std::string password;
  std::vector<std::string> extra_words;
  Verdict verdict;
};

class TeamPasswordPolicy : public ::testing::TestWithParam<PolicyCase> {};

TEST_P(TeamPasswordPolicy, RefusesWithTheRightTextOrPasses) {
  const auto& c = GetParam();
  auto result = validate_password(c.password, c.extra_words);
  switch (c.verdict) {
    case Verdict::Passes:
      // The streamed part is evaluated only when the check fails, so error() is not called on a
      // success.
      EXPECT_TRUE(result.has_value()) << result.error().text();
      break;
    case Verdict::TooShort:
      // ASSERT, not EXPECT: the next lines call error(), which needs a failed result.
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().status(), 422u);
      EXPECT_EQ(result.error().text(), kLengthText);
      break;
    case Verdict::Weak:
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error().status(), 422u);
      EXPECT_TRUE(result.error().text().starts_with(kWeakPrefix)) << result.error().text();
      break;
  }
}

// The two "zubayrqx12" cases differ only in extra_words, which shows that the account's name, not
// the password's shape, makes the first one weak.
INSTANTIATE_TEST_SUITE_P(
    Team, TeamPasswordPolicy,
    ::testing::Values(
        // Length counts characters, not bytes: seven Arabic letters are 14 bytes.
        PolicyCase{"SevenArabicLettersAreTooShort", "محمدعلي", {}, Verdict::TooShort},
        PolicyCase{"EightArabicLettersPassTheLengthStep", "محمدعليا", {}, Verdict::Passes},
        PolicyCase{"SevenAsciiCharactersAreTooShort", "Ab3$xYz", {}, Verdict::TooShort},
        // A short password never reaches the strength estimate.
        PolicyCase{"ShortAndWeakGetsTheLengthText", "1234567", {}, Verdict::TooShort},
        PolicyCase{"CommonPasswordIsWeak", "password1", {}, Verdict::Weak},
        PolicyCase{"ProductWordWithDigitsIsWeak", "dremo2024", {}, Verdict::Weak},
        PolicyCase{"ShopWordWithDigitsIsWeak", "vevud1234", {}, Verdict::Weak},
        PolicyCase{"OwnUserNameWithDigitsIsWeak", "zubayrqx12", {"zubayrqx", "Zubayr Q"}, Verdict::Weak},
        PolicyCase{"SameTextWithoutTheNameAsAWordPasses", "zubayrqx12", {}, Verdict::Passes},
        PolicyCase{"TwoWordsAndANumberPass", "orange-tiger-47", {"karim", "Karim"}, Verdict::Passes}),
    [](const auto& info) { return info.param.name; });

// Takes the example out of a real refusal and gives it back to the policy, so the advice cannot
// drift away from the rule.
TEST(TeamPasswordPolicy, WeakTextEndsWithAnArabicExampleOfTwoWordsAndANumber) {
  auto result = validate_password("password1", {});
  ASSERT_FALSE(result.has_value());
  std::string example = result.error().text().substr(kWeakPrefix.size());
  std::smatch m;
  // The classes match bytes, so each Arabic word passes as a run of bytes without a hyphen.
  ASSERT_TRUE(std::regex_match(example, m, std::regex("([^-]+)-([^-]+)-([0-9]{2})"))) << example;
  // Index 0 is the whole match; the two words are groups 1 and 2.
  for (int i = 1; i <= 2; ++i) {
    // Arabic letters are two bytes each in UTF-8, starting 0xD8-0xDB.
    unsigned char first = static_cast<unsigned char>(m[i].str()[0]);
    // Works on unsigned char: as a signed char 0xD8 would be -40 and fail the range.
    EXPECT_TRUE(first >= 0xD8 && first <= 0xDB) << m[i].str();
  }
  EXPECT_TRUE(validate_password(example, {}).has_value()) << "the example must pass its own policy";
}

// Runs one awaitable to completion on a private event loop.
template <typename T>
T run(asio::awaitable<T> work) {
  // io.run() returns when the coroutine has finished and no work is left, so the future is ready
  // by then; get() also rethrows what the coroutine threw.
  asio::io_context io;
  auto future = asio::co_spawn(io, std::move(work), asio::use_future);
  io.run();
  return future.get();
}

// Unpadded base64 holds 6 bits a character: the 16-byte salt takes 22 (128 / 6 rounded up) and a
// 32-byte hash 43 (256 / 6 rounded up).
const std::regex kPhc(R"(\$argon2id\$v=19\$m=19456,t=2,p=1\$[A-Za-z0-9+/]{22}\$[A-Za-z0-9+/]{43})");

TEST(TeamSecrets, SamePasswordHashesDifferentlyAndBothVerify) {
  auto a = hash_password("orange-tiger-47");
  auto b = hash_password("orange-tiger-47");
  ASSERT_TRUE(a && b);
  EXPECT_TRUE(std::regex_match(*a, kPhc)) << *a;
  EXPECT_TRUE(std::regex_match(*b, kPhc)) << *b;
  // The fresh salt makes them differ, so two hashes can never be compared to see whether the
  // passwords are equal.
  EXPECT_NE(*a, *b);
  Request request;
  EXPECT_TRUE(*run(verify_secret(request, "orange-tiger-47", *a)));
  EXPECT_TRUE(*run(verify_secret(request, "orange-tiger-47", *b)));
  EXPECT_FALSE(*run(verify_secret(request, "orange-tiger-48", *a)));
}

TEST(TeamSecrets, HashWithOtherCostsStillVerifies) {
  // libsodium is called directly below and must be initialised first.
  ensure_sodium();
  char other[crypto_pwhash_STRBYTES];
  // 4 is the length of "1234" and 3 the pass count. libsodium takes memory in bytes while the
  // string states KiB, so 65536 * 1024 comes out as m=65536.
  ASSERT_EQ(crypto_pwhash_str_alg(other, "1234", 4, 3, 65536u * 1024u, crypto_pwhash_ALG_ARGON2ID13), 0);
  // Makes sure the costs really differ from hash_password's m=19456,t=2; with equal costs the test
  // would prove nothing.
  ASSERT_NE(std::string(other).find("m=65536,t=3"), std::string::npos);
  Request request;
  EXPECT_TRUE(*run(verify_secret(request, "1234", other)));
  EXPECT_FALSE(*run(verify_secret(request, "1235", other)));
}

TEST(TeamSecrets, StoredTextThatIsNoHashNeverVerifiesAndIsNoError) {
  Request request;
  // Among these are an Argon2id string cut short and the prefix of another hash scheme, so a
  // familiar beginning is not enough.
  for (std::string stored : {"", "not a hash", "$argon2id$v=19$m=19456,t=2,p=1$broken", "$2b$12$abcdefghijkl"}) {
    auto verified = run(verify_secret(request, "", stored));
    ASSERT_TRUE(verified.has_value()) << stored;
    EXPECT_FALSE(*verified) << stored;
  }
}

// Compares addresses, not texts: two separately made hashes could not share one. `seen` has its
// full size before the threads start, so each writes its own slot and nothing reallocates.
TEST(TeamSecrets, DummyHashIsMadeOnceEvenWhenFirstCallersRace) {
  std::vector<std::thread> threads;
  std::vector<const std::string*> seen(8);
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &dummy_password_hash(); });
  }
  for (auto& t : threads) t.join();
  for (const auto* s : seen) EXPECT_EQ(s, seen.front());
  EXPECT_TRUE(std::regex_match(*seen.front(), kPhc));
  Request request;
  // Nothing a client types is the dummy password's hash of an account.
  EXPECT_FALSE(*run(verify_secret_or_dummy(request, "", std::nullopt)));
  // The dummy's own password verifies, which shows that nullopt is checked against a real hash and
  // not refused early.
  EXPECT_TRUE(*run(verify_secret_or_dummy(request, "amber-kettle-north-wind", std::nullopt)));
}

TEST(TeamTokens, AreSixtyFourLowerHexAndStoredAsTheHashOfTheirText) {
  auto a = new_token();
  auto b = new_token();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  EXPECT_TRUE(std::regex_match(*a, std::regex("[0-9a-f]{64}"))) << *a;
  EXPECT_EQ(token_hash(*a), sha256_hex(*a));
  EXPECT_NE(token_hash(*a), *a);
  // Hashing the 32 raw bytes instead of the text gives another value.
  std::string raw;
  // Turns each pair of hex digits into one byte, 64 characters into 32 bytes; "ba" gives 0xBA.
  for (std::size_t i = 0; i < a->size(); i += 2) raw.push_back(static_cast<char>(std::stoi(a->substr(i, 2), nullptr, 16)));
  EXPECT_NE(token_hash(*a), sha256_hex(raw));
  // The published SHA-256 test value for "abc" pins the algorithm and the lower-case form without
  // relying on sha256_hex.
  EXPECT_EQ(token_hash("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// The counters and the list are references into the test, which waits for each coroutine before
// they go; the key is a copy of its own.
asio::awaitable<void> hold_briefly(AccountLocks& locks, std::string key, std::atomic<int>& inside,
                                   std::atomic<int>& most, std::vector<int>& order, int me) {
  auto guard = co_await locks.acquire(key);
  int now = ++inside;
  int seen = most.load();
  // Raises `most` to `now` without losing a higher value from another thread: a failed exchange
  // reloads `seen`, and the loop ends once `seen` is at least `now`.
  while (now > seen && !most.compare_exchange_weak(seen, now)) {
  }
  order.push_back(me);  // guarded by the lock under test
  // Suspends with the lock held, giving the others time to overlap if the lock let them. The
  // coroutine may resume on another pool thread, so the lock cannot depend on the thread that took
  // it.
  asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::milliseconds(2));
  co_await timer.async_wait(asio::use_awaitable);
  // Runs before `guard` is destroyed, so the next holder cannot count this one as still inside.
  --inside;
}

TEST(TeamAccountLock, HoldersOfOneKeyNeverOverlapAndFreeKeysAreForgotten) {
  AccountLocks locks;
  asio::thread_pool loops(4);
  std::atomic<int> inside_a{0}, most_a{0}, inside_b{0}, most_b{0};
  std::vector<int> order_a, order_b;
  std::vector<std::future<void>> done;
  // Twenty holders for each of two keys, mixed on four threads.
  for (int i = 0; i < 20; ++i) {
    done.push_back(asio::co_spawn(loops, hold_briefly(locks, "a", inside_a, most_a, order_a, i), asio::use_future));
    done.push_back(asio::co_spawn(loops, hold_briefly(locks, "b", inside_b, most_b, order_b, i), asio::use_future));
  }
  for (auto& f : done) f.get();
  EXPECT_EQ(most_a.load(), 1);
  EXPECT_EQ(most_b.load(), 1);
  EXPECT_EQ(order_a.size(), 20u);
  // Twenty distinct numbers in twenty entries: each holder got in exactly once.
  EXPECT_EQ(std::set<int>(order_a.begin(), order_a.end()).size(), 20u);
  // A finished coroutine has already destroyed its guard, so after the waits above no key may be
  // left behind.
  EXPECT_EQ(locks.size(), 0u);
  loops.join();
}

}  // namespace
}  // namespace dremo
