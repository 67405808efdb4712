// SHA-256 from OpenSSL; random tokens from libsodium.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace dremo {

// SHA-256 through OpenSSL, which uses the processor's SHA instructions
// where it has them. Keeps its context between digests: one per thread. A
// failure of OpenSSL itself (no memory for a context) stops the process:
// the audit chain cannot go on without its hash.
class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  Digest digest(std::string_view bytes);

 private:
  struct Context;
  Context* context_;
};

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// `bytes` bytes from the system's random generator, as lower-case hex.
std::string random_hex(std::size_t bytes);

// Lower-case hex of the bytes.
std::string to_hex(std::string_view bytes);

// Initialises libsodium once; every function here calls it.
void ensure_sodium();

}  // namespace dremo
