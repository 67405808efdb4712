/*
 * Tallies replies into ordered maps that a test can compare whole.
 */
#include "parallel.h"

namespace dremo::testing {

ReplyCounts count_replies(const std::vector<HttpReply>& replies) {
  ReplyCounts counts;
  for (const auto& reply : replies) {
    bool done = reply.status >= 200 && reply.status < 300;
    // Two 200s and one 409 saying "taken" give {200, ""}: 2 and {409, "taken"}: 1.
    ++counts[{reply.status, done ? std::string() : error_of(reply)}];
  }
  return counts;
}

std::map<long, int> count_statuses(const std::vector<HttpReply>& replies) {
  std::map<long, int> counts;
  for (const auto& reply : replies) ++counts[reply.status];
  return counts;
}

}  // namespace dremo::testing
