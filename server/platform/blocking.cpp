#include "platform/blocking.h"

#include <algorithm>
#include <thread>

namespace dremo {

boost::asio::thread_pool& blocking_pool() {
  // Enough threads that a burst of sign-ins does not queue long; each
  // Argon2 hash holds about 19 MiB while it runs.
  static boost::asio::thread_pool pool(std::max(4u, std::thread::hardware_concurrency()));
  return pool;
}

}  // namespace dremo
