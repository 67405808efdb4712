// The session check's pure part: the token a request's Authorization header
// carries.
#include "platform/auth.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace dremo {
namespace {

// A nullopt token means the header is refused, which is not the same as an empty token: "Bearer "
// passes the prefix test and substr(7) leaves "".
struct BearerCase {
  std::string header;
  std::optional<std::string> token;
};

TEST(BearerHeader, OnlyBearerWithVisibleAsciiGivesAToken) {
  const std::vector<BearerCase> cases = {
      {"Bearer abc123", "abc123"},
      {"Bearer ", ""},
      {"Bearer a\tb", "a\tb"},
      {"bearer abc", std::nullopt},
      {"Bearer", std::nullopt},
      {"Basic abc", std::nullopt},
      {"Bearer abc\x01", std::nullopt},
      {"Bearer \xD9\x85", std::nullopt},
  };
  for (const auto& c : cases) {
    Request request;
    request.headers = {{"authorization", c.header}};
    EXPECT_EQ(bearer_token(request), c.token) << c.header;
  }
  // With no headers at all the lookup itself finds nothing, a separate way to nullopt from a value
  // that is refused.
  Request without;
  EXPECT_EQ(bearer_token(without), std::nullopt);
}

}  // namespace
}  // namespace dremo
