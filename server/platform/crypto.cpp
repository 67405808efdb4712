/*
 * Turns bytes into lower-case hex, by way of a SHA-256 digest or random bytes, with to_hex as the
 * shared last step. A failure of either library ends the process, so callers have no error to
 * handle.
 */
#include "platform/crypto.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <cstdlib>
#include <mutex>
#include <vector>

namespace dremo {

// call_once makes concurrent first callers wait until initialisation has finished. sodium_init
// returns 1 when it has already run, so just a negative result counts as failure.
void ensure_sodium() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Without a working random source nothing secure can be made.
    if (sodium_init() < 0) std::abort();
  });
}

std::string to_hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char c : bytes) {
    // The unsigned loop variable keeps both table indexes within 0 to 15: byte 0xAF gives 10 and
    // 15, so "af".
    out.push_back(kDigits[c >> 4]);
    out.push_back(kDigits[c & 0x0F]);
  }
  return out;
}

namespace {

// Fetched once: looking the algorithm up costs more than hashing a line.
const EVP_MD* sha256_algorithm() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return md;
}

}  // namespace

struct Sha256::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
};

Sha256::Sha256() : context_(new Context) {}

Sha256::~Sha256() {
  EVP_MD_CTX_free(context_->md);
  delete context_;
}

Sha256::Digest Sha256::digest(std::string_view bytes) {
  Digest out{};
  unsigned int size = 0;
  const EVP_MD* md = sha256_algorithm();
  // Initialising again resets the context, which lets one context serve digest after digest.
  if (context_->md == nullptr || md == nullptr || EVP_DigestInit_ex2(context_->md, md, nullptr) != 1 ||
      EVP_DigestUpdate(context_->md, bytes.data(), bytes.size()) != 1 ||
      EVP_DigestFinal_ex(context_->md, out.data(), &size) != 1 || size != out.size()) {
    std::abort();
  }
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  // A context holds the state of a running digest, so threads must not share one.
  thread_local Sha256 sha;
  const Sha256::Digest digest = sha.digest(bytes);
  return to_hex(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
}

std::string random_hex(std::size_t bytes) {
  ensure_sodium();
  std::vector<unsigned char> buf(bytes);
  randombytes_buf(buf.data(), buf.size());
  return to_hex(std::string_view(reinterpret_cast<const char*>(buf.data()), buf.size()));
}

}  // namespace dremo
