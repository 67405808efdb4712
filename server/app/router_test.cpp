/*
 * Registers a small route table in a fixture and reduces either kind of router answer to an
 * Outcome that the tests compare. Handlers are never run; a returned one is recognised by its
 * address, so the lookup table in tag_of() must stay in step with the routes in the constructor.
 * The last test builds its own router to check registration.
 */
#include "app/router.h"

#include <gtest/gtest.h>

namespace dremo {
namespace {

// The tag is captured by value because the handler outlives this call. Tests read the tag from
// tag_of(), not from here.
Handler tagged(std::string tag) {
  return [tag](Request&) -> boost::asio::awaitable<Response> { co_return plain_response(200, tag); };
}

// Which handler answers, or the status of the router's own answer.
struct Outcome {
  std::string tag;  // empty when the router answered itself
  // Stays 0 when a handler was found.
  unsigned status = 0;
  std::string allow;
  std::vector<std::pair<std::string, std::string>> params;
};

class RouterTest : public ::testing::Test {
 protected:
  RouterTest() {
    // PUT comes before GET on the customers pattern, and the expected `allow` value depends on
    // that order.
    router_.add({
        {"GET", "/api/health", tagged("health")},
        {"PUT", "/api/customers/{id}", tagged("customer.put")},
        {"GET", "/api/customers/{id}", tagged("customer.get")},
        {"POST", "/api/debts/preview", tagged("debts.preview")},
        {"GET", "/api/debts/{id}", tagged("debt.get")},
        {"GET", "/api/items", tagged("items.get")},
        {"POST", "/api/items", tagged("items.post")},
        {"GET", "/api/admin/backups/{file}", tagged("backup.file")},
    });
  }

  Outcome resolve(std::string method, std::string path) {
    Request request;
    request.method = std::move(method);
    request.path = std::move(path);
    auto resolved = router_.resolve(request);
    Outcome out;
    if (auto* response = std::get_if<Response>(&resolved)) {
      out.status = response->status;
      out.allow = std::string(response->header("allow").value_or(""));
      // Runs for every 404 and 405 the tests provoke through this helper.
      EXPECT_TRUE(response->body.empty());
      return out;
    }
    out.params = request.params;
    out.tag = tag_of(std::get<const Handler*>(resolved));
    return out;
  }

  std::string tag_of(const Handler* handler) {
    // Handlers are distinct objects; find which pattern owns this one by
    // resolving each known route and comparing addresses.
    for (auto [method, path, tag] : std::vector<std::tuple<std::string, std::string, std::string>>{
             {"GET", "/api/health", "health"},
             {"PUT", "/api/customers/1", "customer.put"},
             {"GET", "/api/customers/1", "customer.get"},
             {"POST", "/api/debts/preview", "debts.preview"},
             {"GET", "/api/debts/1", "debt.get"},
             {"GET", "/api/items", "items.get"},
             {"POST", "/api/items", "items.post"},
             {"GET", "/api/admin/backups/x", "backup.file"},
         }) {
      Request r;
      r.method = method;
      r.path = path;
      auto res = router_.resolve(r);
      // HEAD yields the same address as GET, so it reports the GET route's tag.
      if (auto* h = std::get_if<const Handler*>(&res); h && *h == handler) return tag;
    }
    // Reached when no listed route owns the handler, for example after adding a route only to the
    // constructor.
    return "?";
  }

  Router router_;
};

TEST_F(RouterTest, LiteralSegmentWinsOverCapture) {
  // GET on the literal path that has only POST is a 405 there, not the
  // capture route's GET.
  auto out = resolve("GET", "/api/debts/preview");
  EXPECT_EQ(out.status, 405u);
  EXPECT_EQ(out.allow, "POST");
  EXPECT_EQ(resolve("POST", "/api/debts/preview").tag, "debts.preview");
  EXPECT_EQ(resolve("GET", "/api/debts/17").tag, "debt.get");
}

TEST_F(RouterTest, UnknownPathsAreNotFoundWithoutFallback) {
  // `/api/customers/` has as many segments as the capture pattern, but its last one is empty and a
  // capture needs text. The empty path splits into no segments at all.
  for (const char* path : {"/api/items/", "/API/items", "/api/Items", "/api", "/", "", "/api/items/1/x",
                           "/api/customers/", "/api//items"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(resolve("GET", path).status, 404u);
  }
}

TEST_F(RouterTest, WrongMethodListsAllowedMethodsWithHeadAfterGet) {
  auto customers = resolve("POST", "/api/customers/5");
  EXPECT_EQ(customers.status, 405u);
  EXPECT_EQ(customers.allow, "PUT,GET,HEAD");
  auto items = resolve("DELETE", "/api/items");
  EXPECT_EQ(items.allow, "GET,HEAD,POST");
  EXPECT_EQ(resolve("OPTIONS", "/api/health").status, 405u);
  EXPECT_EQ(resolve("OPTIONS", "/api/health").allow, "GET,HEAD");
}

TEST_F(RouterTest, HeadIsAnsweredByTheGetHandler) {
  EXPECT_EQ(resolve("HEAD", "/api/health").tag, "health");
  // The literal pattern has only POST, so HEAD finds no GET there, and the capture route's GET is
  // not tried.
  EXPECT_EQ(resolve("HEAD", "/api/debts/preview").status, 405u);
}

TEST_F(RouterTest, CapturesArePercentDecoded) {
  auto out = resolve("GET", "/api/admin/backups/dremo%2D1.db");
  EXPECT_EQ(out.tag, "backup.file");
  ASSERT_EQ(out.params.size(), 1u);
  // The name is stored without its braces, and `%2D` decodes to `-`.
  EXPECT_EQ(out.params[0].first, "file");
  EXPECT_EQ(out.params[0].second, "dremo-1.db");
}

TEST(RouterSetup, SameMethodTwiceOnOnePatternStopsStartUp) {
  Router router;
  router.add({{"GET", "/api/x", tagged("a")}});
  EXPECT_THROW(router.add({{"GET", "/api/x", tagged("b")}}), std::logic_error);
  // The same router still accepts another method on that pattern after the throw.
  EXPECT_NO_THROW(router.add({{"POST", "/api/x", tagged("c")}}));
}

}  // namespace
}  // namespace dremo
