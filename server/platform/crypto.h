// Hashes and random tokens from libsodium.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dremo {

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// `bytes` bytes from the system's random generator, as lower-case hex.
std::string random_hex(std::size_t bytes);

// Lower-case hex of the bytes.
std::string to_hex(std::string_view bytes);

// Initialises libsodium once; every function here calls it.
void ensure_sodium();

}  // namespace dremo
