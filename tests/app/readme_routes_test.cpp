// The README's table of the API's main routes names only routes the server
// serves, so a renamed or dropped route cannot leave it behind.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "app/routes.h"
#include "test_server.h"

namespace dremo::testing {
namespace {

// The `METHOD /api/...` names in the rows of the README's API table.
std::set<std::string> readme_routes() {
  std::ifstream file(DREMO_README);
  std::stringstream text;
  text << file.rdbuf();
  std::string readme = text.str();
  auto at = readme.find("\n## The API\n");
  if (at == std::string::npos) return {};
  auto end = readme.find("\n## ", at + 1);
  std::string section = readme.substr(at, end == std::string::npos ? std::string::npos : end - at);

  std::set<std::string> named;
  std::regex route("`((?:GET|POST|PUT|PATCH|DELETE) /api/[^`]*)`");
  std::istringstream lines(section);
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("|")) continue;
    for (std::sregex_iterator it(line.begin(), line.end(), route), stop; it != stop; ++it) named.insert((*it)[1]);
  }
  return named;
}

TEST(ReadmeRoutes, EveryRouteOfTheReadmeTableIsServed) {
  TestServer server;
  std::set<std::string> served;
  for (const auto& route : all_routes(server.state())) served.insert(route.method + " " + route.pattern);

  auto named = readme_routes();
  ASSERT_GT(named.size(), 20u) << "the README has no table of routes under \"## The API\"";
  for (const auto& route : named) EXPECT_TRUE(served.contains(route)) << route << " is in the README, not served";
}

}  // namespace
}  // namespace dremo::testing
