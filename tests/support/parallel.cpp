#include "parallel.h"

namespace dremo::testing {

std::string reply_error(const HttpReply& reply) {
  if (reply.status >= 200 && reply.status < 300) return "";
  auto body = nlohmann::json::parse(reply.body, nullptr, false);
  if (body.is_object() && body.contains("error") && body["error"].is_string()) return body["error"].get<std::string>();
  return reply.body;
}

ReplyCounts count_replies(const std::vector<HttpReply>& replies) {
  ReplyCounts counts;
  for (const auto& reply : replies) ++counts[{reply.status, reply_error(reply)}];
  return counts;
}

std::map<long, int> count_statuses(const std::vector<HttpReply>& replies) {
  std::map<long, int> counts;
  for (const auto& reply : replies) ++counts[reply.status];
  return counts;
}

}  // namespace dremo::testing
