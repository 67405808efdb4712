// Races for tests: the same kind of request sent from many threads at once,
// and the answers counted by what they said.
#pragma once

#include <cstddef>
#include <exception>
#include <latch>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "http_client.h"

namespace dremo::testing {

// Runs `call(i)` for i = 0 .. n-1, each on its own thread; the threads wait
// for each other and start together. Gives the results in the order of i; an
// exception thrown by a call is thrown again here once every thread is done.
// The client library is initialised before the threads start.
template <typename Call>
auto in_parallel(int n, Call&& call) -> std::vector<std::invoke_result_t<Call&, int>> {
  using Reply = std::invoke_result_t<Call&, int>;
  init_http_client();
  std::vector<std::optional<Reply>> replies(static_cast<std::size_t>(n));
  std::vector<std::exception_ptr> failures(static_cast<std::size_t>(n));
  std::latch ready(n);
  {
    std::vector<std::jthread> threads;
    threads.reserve(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
      threads.emplace_back([&, i] {
        auto at = static_cast<std::size_t>(i);
        ready.arrive_and_wait();
        try {
          replies[at].emplace(call(i));
        } catch (...) {
          failures[at] = std::current_exception();
        }
      });
    }
  }
  for (const auto& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
  std::vector<Reply> out;
  out.reserve(replies.size());
  for (auto& reply : replies) out.push_back(std::move(*reply));
  return out;
}

// How many replies answered each (status, error text) pair; a 2xx answer's
// error text is empty, any other's is error_of the reply.
using ReplyCounts = std::map<std::pair<long, std::string>, int>;
ReplyCounts count_replies(const std::vector<HttpReply>& replies);

// How many replies answered each status.
std::map<long, int> count_statuses(const std::vector<HttpReply>& replies);

}  // namespace dremo::testing
