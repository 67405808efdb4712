/*
 * Checks the request readers and response builders without a socket or server, by filling in
 * Request objects by hand and comparing the values or refusals that come back. Most refusal tests
 * compare the status together with the text or its prefix, so the wording is part of what callers
 * may rely on. Bodies are tested at two levels: json_body alone for content type, syntax and
 * nesting, and the record readers on top of it for repeated, missing and mistyped fields. Tables
 * of cases carry most of the edge values, and the tests share no mutable state.
 */
#include "platform/http.h"

#include "platform/body.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace dremo {
namespace {

// Must equal, character for character, the content type that plain_response sets.
const std::string kPlain = "text/plain; charset=utf-8";

// Plays the part of a matched `{id}` pattern. The segment goes in as already decoded, since
// path_id does no percent-decoding itself.
Request with_id(std::string segment) {
  Request r;
  r.params.emplace_back("id", std::move(segment));
  return r;
}

// Passing nullopt leaves the header out, while "" sends it with an empty value; the two take
// different paths to the 415. The name is in lower case because Request::header compares exactly.
Request json_post(std::string body, std::optional<std::string> content_type = "application/json") {
  Request r;
  r.method = "POST";
  if (content_type) r.headers.emplace_back("content-type", *content_type);
  r.body = std::move(body);
  return r;
}

// Leading zeros do not switch to octal, so "007" is 7. The last two cases are the exact ends of
// the 64-bit range, which must still be accepted.
TEST(PathId, SignedDecimalIntegersAreRead) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"42", 42},
      {"0", 0},
      {"-7", -7},
      {"007", 7},
      {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
  };
  for (const auto& [segment, value] : cases) {
    auto id = path_id(with_id(segment));
    ASSERT_TRUE(id) << segment;
    EXPECT_EQ(*id, value);
  }
}

TEST(PathId, AnythingElseIsInvalidUrlNamingTheSegment) {
  // The cases fail for different reasons: " 1" because blanks are not skipped, "1.5" because
  // parsing stops at the point, "+-1" because of two signs, and 9223372036854775808 because it is
  // one past the largest value.
  for (const std::string bad : {"abc", "12a", "", "-", "1.5", "0x10", " 1", "1 ", "+-1", "--1",
                                "9223372036854775808", "-9223372036854775809", "99999999999999999999999"}) {
    SCOPED_TRACE('"' + bad + '"');
    auto id = path_id(with_id(bad));
    ASSERT_FALSE(id);
    const Response& r = id.error();
    EXPECT_EQ(r.status, 400u);
    EXPECT_TRUE(r.body.starts_with("Invalid URL: ")) << r.body;
    // The refusal quotes the segment as received, so an empty one shows up as two backticks with
    // nothing between them.
    EXPECT_NE(r.body.find("`" + bad + "`"), std::string::npos) << r.body;
    EXPECT_NE(r.body.find("i64"), std::string::npos) << r.body;
    EXPECT_EQ(r.header("content-type"), kPlain);
  }
}

TEST(QueryFields, PercentDecodingPlusAsSpaceUnknownIgnored) {
  // "%%" is too short to hold an escape and stays as sent. "a%2Bb" shows that a decoded plus is
  // not turned into a space afterwards, and "flag" has no "=" and so reads as empty text, unlike a
  // missing field.
  auto q = Query::parse("q=%D8%B3%D8%A7%D8%B9%D8%A9+%D8%B0%D9%87%D8%A8&limit=25&junk=%%&status=a%2Bb&flag");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->text("q"), "ساعة ذهب");
  EXPECT_EQ(q->text("status"), "a+b");
  EXPECT_EQ(q->text("flag"), "");
  EXPECT_EQ(q->text("missing"), std::nullopt);
  auto limit = q->integer("limit");
  ASSERT_TRUE(limit);
  EXPECT_EQ(*limit, 25);
  auto absent = q->integer("day");
  ASSERT_TRUE(absent);
  EXPECT_FALSE(absent->has_value());
  EXPECT_EQ(q->text("junk"), "%%");
}

TEST(QueryFields, EncodedNamesAndEmptyPairs) {
  // Doubled, leading and trailing "&" produce empty pairs, which are skipped. "=x" is not empty:
  // it becomes a field with an empty name and must not disturb the others. The name "c%61tegory"
  // is matched after decoding.
  auto q = Query::parse("&&c%61tegory=phones&&=x&");
  ASSERT_TRUE(q);
  EXPECT_EQ(q->text("category"), "phones");
}

TEST(QueryFields, IntegerFieldThatIsNotAnIntegerIs400) {
  for (const std::string bad : {"limit=abc", "limit=5x", "limit=", "limit=1.0", "limit=99999999999999999999",
                                "limit=+5"}) {
    SCOPED_TRACE(bad);
    auto q = Query::parse(bad);
    // Parsing the query does not judge numbers, so it succeeds for each case; the refusal comes
    // only when integer() asks for the field. In "limit=+5" the plus has by then become a space.
    ASSERT_TRUE(q);
    auto limit = q->integer("limit");
    ASSERT_FALSE(limit);
    EXPECT_EQ(limit.error().status, 400u);
    EXPECT_TRUE(limit.error().body.starts_with("Failed to deserialize query string: ")) << limit.error().body;
    EXPECT_EQ(limit.error().header("content-type"), kPlain);
  }
  auto negative = Query::parse("limit=-3")->integer("limit");
  ASSERT_TRUE(negative);
  // The first star opens the Input and the second the optional inside it.
  EXPECT_EQ(**negative, -3);
}

TEST(QueryFields, PlusInANumberIsASpaceUnlessReadAsTheSign) {
  struct Case {
    std::string query;
    Query::Plus plus;
    std::optional<std::int64_t> value;  // none: refused with 400
  };
  // Under Sign, "+5" and "%2B5" both decode to "+5". "%205" is still refused, because an encoded
  // space is decoded in either mode and the integer parser skips no blanks. With its plus removed,
  // "+9223372036854775808" is one past the largest value, whereas the same digits with a minus are
  // the smallest value and pass.
  const std::vector<Case> cases = {
      {"limit=%2B5", Query::Plus::Space, 5},
      {"limit=+5", Query::Plus::Sign, 5},
      {"limit=%2B5", Query::Plus::Sign, 5},
      {"limit=+-5", Query::Plus::Sign, std::nullopt},
      {"limit=++5", Query::Plus::Sign, std::nullopt},
      {"limit=+", Query::Plus::Sign, std::nullopt},
      {"limit=-", Query::Plus::Sign, std::nullopt},
      {"limit=5+", Query::Plus::Sign, std::nullopt},
      {"limit=%205", Query::Plus::Sign, std::nullopt},
      {"limit=-9223372036854775808", Query::Plus::Sign, std::numeric_limits<std::int64_t>::min()},
      {"limit=+9223372036854775808", Query::Plus::Sign, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto limit = Query::parse(c.query)->integer("limit", c.plus);
    if (!c.value) {
      ASSERT_FALSE(limit);
      EXPECT_EQ(limit.error().status, 400u);
      continue;
    }
    ASSERT_TRUE(limit);
    EXPECT_EQ(**limit, *c.value);
  }
}

TEST(JsonBody, WithoutJsonContentTypeIs415) {
  // Near misses of the accepted forms: "application/x-json" ends in "-json" rather than "+json",
  // "text/json" has the wrong top-level type, and "json" has no slash at all. The body is
  // well-formed each time, so only the header can cause the refusal.
  const std::vector<std::optional<std::string>> types = {
      std::nullopt, "text/plain", "", "application/jsonx", "application/x-json", "text/json", "multipart/form-data",
      "json"};
  for (const auto& type : types) {
    SCOPED_TRACE(type.value_or("(none)"));
    auto body = json_body(json_post(R"({"a":1})", type));
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().status, 415u);
    EXPECT_EQ(body.error().body, "Expected request with `Content-Type: application/json`");
    EXPECT_EQ(body.error().header("content-type"), kPlain);
  }
}

TEST(JsonBody, JsonTypesWithParametersAndSuffixesAreAccepted) {
  // Whatever follows ";" is cut off before the comparison, with or without a space after it, and
  // letter case does not count. The last two types are accepted for their "+json" suffix.
  for (const std::string type : {"application/json", "application/json; charset=utf-8", "application/json;charset=UTF-8",
                                 "Application/JSON", "application/vnd.x+json", "application/problem+json; q=1"}) {
    auto body = json_body(json_post(R"({"name":"عطر","price":25000})", type));
    ASSERT_TRUE(body) << type << ": " << body.error().body;
    EXPECT_EQ((*body)["name"], "عطر");
    EXPECT_EQ((*body)["price"], 25000);
  }
}

TEST(JsonBody, ContentTypeIsCheckedBeforeTheBodyProblem) {
  // Both faults are present at once, and the answer shows which one wins: 415, not the 413 of the
  // oversized body.
  Request r = json_post("", "text/plain");
  r.body_problem = BodyProblem::TooLarge;
  EXPECT_EQ(json_body(r).error().status, 415u);
}

TEST(JsonBody, OversizedBodyIs413AndUnreadableIs400) {
  Request big = json_post("");
  big.body_problem = BodyProblem::TooLarge;
  auto too_large = json_body(big);
  ASSERT_FALSE(too_large);
  EXPECT_EQ(too_large.error().status, 413u);
  EXPECT_EQ(too_large.error().body, "Failed to buffer the request body: length limit exceeded");

  // The lone "{" would also give a 400 if it were parsed. The expected text tells the two apart
  // and proves that the reading problem is reported before the parser runs.
  Request broken = json_post("{");
  broken.body_problem = BodyProblem::Unreadable;
  broken.body_problem_detail = "connection reset";
  auto unreadable = json_body(broken);
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().status, 400u);
  EXPECT_EQ(unreadable.error().body, "Failed to buffer the request body: connection reset");
}

TEST(JsonBody, MalformedJsonIs400WithTheParseReason) {
  // Besides broken syntax, the list covers a second value after the first, a comment, bytes that
  // are not UTF-8 (0xFF and the overlong pair C0 AF) and an escaped surrogate without its partner.
  for (const std::string bad : {"", "{", "{\"a\":}", "[1,]", "{\"a\":1} x", "{\"a\":1}{}", "nul", "{'a':1}",
                                "/* note */ {}", "{\"a\":\"\xFF\"}", "{\"a\":\"\xC0\xAF\"}", "\"\\ud800\""}) {
    SCOPED_TRACE(bad);
    auto body = json_body(json_post(bad));
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().status, 400u);
    const std::string prefix = "Failed to parse the request body as JSON: ";
    EXPECT_TRUE(body.error().body.starts_with(prefix)) << body.error().body;
    // Something must follow the prefix, so a refusal with no reason at all would fail here.
    EXPECT_GT(body.error().body.size(), prefix.size());
    EXPECT_EQ(body.error().header("content-type"), kPlain);
  }
}

// A record of two fields, `name` and `qty`, read the way every handler reads
// its body; the answer is "ok" or the refusal's status and text.
std::string read_record(const std::string& text) {
  auto body = Body::read(json_post(text));
  if (!body) return std::to_string(body.error().status) + " " + body.error().body;
  FieldReader r(*body);
  struct Rec {
    std::string name;
    std::optional<std::int64_t> qty;
  };
  // Braces evaluate their items from left to right, so `name` is read before `qty`; a call with
  // parentheses would leave that order open.
  auto rec = r.done(Rec{r.text("name"), r.opt_integer("qty")});
  if (!rec) return std::to_string(rec.error().status) + " " + rec.error().body;
  return "ok " + rec->name + " " + (rec->qty ? std::to_string(*rec->qty) : "-");
}

TEST(JsonBody, ListedKeyGivenTwiceIs422AndUnlistedRepeatsAreIgnored) {
  const std::string prefix = "422 Failed to deserialize the JSON body into the target type: ";
  struct Case {
    std::string text;
    std::string answer;
  };
  // A repeat matters only in the object and for the field that is read. In the case with "extra",
  // the inner `qty` is repeated but the outer one appears once, so the record gets 5. With three
  // copies the marker set by the second is set again by the third, and the refusal is the same as
  // for two.
  const std::vector<Case> cases = {
      {R"({"name":"a","name":"b"})", prefix + "duplicate field `name`"},
      {R"({"name":"a","qty":1,"qty":1})", prefix + "duplicate field `qty`"},
      // Spelled differently, still the same key.
      {R"({"name":"a","\u006eame":"a"})", prefix + "duplicate field `name`"},
      {R"({"name":"a","qty":1,"qty":2,"qty":3})", prefix + "duplicate field `qty`"},
      // A repeated optional field is refused even when one copy is null.
      {R"({"name":"a","qty":null,"qty":2})", prefix + "duplicate field `qty`"},
      {R"({"name":"a","note":1,"note":2})", "ok a -"},
      {R"({"name":"a","note":1,"note":"x","note":{"b":1,"b":2}})", "ok a -"},
      {R"({"name":"a","extra":{"qty":1,"qty":2},"qty":5})", "ok a 5"},
      {R"({"x":[{"k":1,"k":2}],"name":"b"})", "ok b -"},
  };
  for (const auto& c : cases) EXPECT_EQ(read_record(c.text), c.answer) << c.text;
}

// An array holds every field in order, optional ones as null; an array of
// another length is refused as a wrong type, and one form is read by the
// same field rules as the other.
TEST(JsonBody, ObjectOrArrayHasAPlaceForEveryField) {
  const std::string prefix = "422 Failed to deserialize the JSON body into the target type: ";
  auto read = [](const std::string& text) -> std::string {
    auto body = Body::read_object_or_array(json_post(text), "PairBody", {"name", "qty"});
    if (!body) return std::to_string(body.error().status) + " " + body.error().body;
    // Fields are read one by one without a FieldReader, and the first refusal is returned at once,
    // so a bad `name` hides a bad `qty`.
    auto name = body->text("name");
    if (!name) return std::to_string(name.error().status) + " " + name.error().body;
    auto qty = body->opt_integer("qty");
    if (!qty) return std::to_string(qty.error().status) + " " + qty.error().body;
    return "ok " + *name + " " + (*qty ? std::to_string(**qty) : "-");
  };
  struct Case {
    std::string text;
    std::string answer;
  };
  // An object may leave `qty` out, but an array may not: ["a"] fails on its length before any
  // field is read, while ["a",null] gives no quantity.
  const std::vector<Case> cases = {
      {R"({"name":"a","qty":2})", "ok a 2"},
      {R"({"name":"a"})", "ok a -"},
      {R"(["a",2])", "ok a 2"},
      {R"(["a",null])", "ok a -"},
      {R"(["a"])", prefix + "invalid length 1, expected struct PairBody with 2 elements"},
      {R"([])", prefix + "invalid length 0, expected struct PairBody with 2 elements"},
      {R"(["a",2,3])", prefix + "invalid length 3, expected struct PairBody with 2 elements"},
      {R"([7,2])", prefix + "name: invalid type: integer `7`, expected a string"},
      {R"("a")", prefix + "invalid type: a string, expected a record"},
      {R"({"name":"a","name":"b"})", prefix + "duplicate field `name`"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.answer) << c.text;
}

// Fields with a default: left out gives the default, but null, another type
// or a second copy is refused like a required field.
TEST(JsonBody, FieldsWithADefault) {
  const std::string prefix = "422 Failed to deserialize the JSON body into the target type: ";
  auto read = [](const std::string& text) -> std::string {
    auto body = Body::read(json_post(text));
    if (!body) return std::to_string(body.error().status) + " " + body.error().body;
    FieldReader r(*body);
    struct Rec {
      std::string note;
      std::int64_t qty;
      bool paid;
    };
    // The reading order is the order in these braces, not the order of keys in the body. That is
    // why {"paid":1,"note":7} is answered with the fault in `note`.
    auto rec = r.done(Rec{r.text_or("note", "none"), r.integer_or("qty", 1), r.boolean_or("paid", false)});
    if (!rec) return std::to_string(rec.error().status) + " " + rec.error().body;
    return "ok " + rec->note + " " + std::to_string(rec->qty) + " " + (rec->paid ? "paid" : "unpaid");
  };
  struct Case {
    std::string text;
    std::string answer;
  };
  // Empty text, 0 and true are given values and must not be swapped for the defaults. The second
  // answer has two spaces in a row because its note is empty.
  const std::vector<Case> cases = {
      {R"({})", "ok none 1 unpaid"},
      {R"({"note":"","qty":0,"paid":true})", "ok  0 paid"},
      {R"({"note":"x","qty":-3})", "ok x -3 unpaid"},
      {R"({"note":null})", prefix + "note: invalid type: null, expected a string"},
      {R"({"qty":null})", prefix + "qty: invalid type: null, expected i64"},
      {R"({"paid":null})", prefix + "paid: invalid type: null, expected a boolean"},
      {R"({"qty":"2"})", prefix + "qty: invalid type: a string, expected i64"},
      {R"({"qty":1,"qty":1})", prefix + "duplicate field `qty`"},
      // The first field that does not fit is the answer.
      {R"({"paid":1,"note":7})", prefix + "note: invalid type: integer `7`, expected a string"},
  };
  for (const auto& c : cases) EXPECT_EQ(read(c.text), c.answer) << c.text;
}

TEST(JsonBody, SameKeyInSiblingObjectsIsNotADuplicate) {
  auto body = json_body(json_post(R"({"lines":[{"id":1,"qty":2},{"id":2,"qty":1}],"id":9})"));
  ASSERT_TRUE(body) << body.error().body;
  // Each object has its own set of keys, so the three `id` keys do not collide. In the dump `id`
  // comes before `lines`, although it was sent last, because objects keep their keys sorted.
  EXPECT_EQ(body->dump(), R"({"id":9,"lines":[{"id":1,"qty":2},{"id":2,"qty":1}]})");
}

TEST(JsonBody, DeepNestingIsRefusedNotACrash) {
  // Both depths lie far beyond kMaxDepth, so the builder stops the parse at the 129th container
  // and the rest of the text is not read. That also holds for the unclosed brackets at the end,
  // whose missing partners are never reached.
  for (std::size_t depth : {std::size_t{1'000}, std::size_t{200'000}}) {
    auto arrays = json_body(json_post(std::string(depth, '[') + std::string(depth, ']')));
    ASSERT_FALSE(arrays);
    EXPECT_EQ(arrays.error().status, 400u);
    std::string objects;
    // Repeats the opening part only; with the 1 and the closing braces, a depth of two would read
    // {"a":{"a":1}}.
    for (std::size_t i = 0; i < depth; ++i) objects += R"({"a":)";
    objects += "1" + std::string(depth, '}');
    auto nested = json_body(json_post(objects));
    ASSERT_FALSE(nested);
    EXPECT_EQ(nested.error().status, 400u);
  }
  // Unclosed deep nesting too.
  EXPECT_EQ(json_body(json_post(std::string(100'000, '['))).error().status, 400u);
}

TEST(JsonBody, OrdinaryNestingIsKept) {
  std::string text = std::string(32, '[') + "7" + std::string(32, ']');
  auto body = json_body(json_post(text));
  ASSERT_TRUE(body) << body.error().body;
  // The dump can equal the input because both are compact and arrays keep their order.
  EXPECT_EQ(body->dump(), text);
}

TEST(JsonBody, ValuesKeepTheirKinds) {
  auto body = json_body(json_post(R"({"a":null,"b":true,"c":-5,"d":18446744073709551615,"e":1.5,"f":"\u0646","g":[]})"));
  ASSERT_TRUE(body) << body.error().body;
  EXPECT_TRUE((*body)["a"].is_null());
  EXPECT_EQ((*body)["b"], true);
  EXPECT_TRUE((*body)["c"].is_number_integer());
  EXPECT_TRUE((*body)["d"].is_number_unsigned());
  EXPECT_TRUE((*body)["e"].is_number_float());
  EXPECT_EQ((*body)["f"], "ن");
  EXPECT_TRUE((*body)["g"].is_array());
}

TEST(BodyMismatch, Is422WithTheReason) {
  Response r = body_mismatch("missing field `name`");
  EXPECT_EQ(r.status, 422u);
  EXPECT_EQ(r.body, "Failed to deserialize the JSON body into the target type: missing field `name`");
  EXPECT_EQ(r.header("content-type"), kPlain);
}

TEST(JsonResponse, InvalidUtf8IsReplacedInsteadOfThrowing) {
  Json body = Json::object();
  // The stray byte sits in a value here and in a key on the next line, since both are written out
  // as strings. Each is replaced by U+FFFD, the three bytes EF BF BD in the expected text.
  body["name"] = std::string("a\xFFz");
  body["\xC3"] = 1;
  Response r;
  ASSERT_NO_THROW(r = json_response(body));
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.header("content-type"), "application/json");
  EXPECT_EQ(r.body, "{\"name\":\"a\xEF\xBF\xBDz\",\"\xEF\xBF\xBD\":1}");
}

TEST(JsonResponse, CompactWithNonAsciiKeptAndKeysInByteOrder) {
  Json body = Json::object();
  body["total"] = 250000;
  body["customer"] = "زبون";
  body["Z"] = Json::array({1, 2});
  Response r = json_response(body, 409);
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.body, R"({"Z":[1,2],"customer":"زبون","total":250000})");
}

TEST(PercentDecode, PlusIsASpaceOnlyInTheQuery) {
  EXPECT_EQ(percent_decode("a+b%20c", true), "a b c");
  EXPECT_EQ(percent_decode("a+b%20c", false), "a+b c");
  EXPECT_EQ(percent_decode("%4", false), "%4");
  EXPECT_EQ(percent_decode("%", false), "%");
  // A bad escape does not stop the decoding: "%g0" is kept and the "%41" after it still becomes
  // "A".
  EXPECT_EQ(percent_decode("%g0%41", false), "%g0A");
  // The expected string is built from a count, because a "\0" literal would be read as empty text.
  EXPECT_EQ(percent_decode("%00", false), std::string(1, '\0'));
}

TEST(LoopbackPeer, AdmitsAll127AndIpv6OneButNoMappedOrOtherAddress) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"127.0.0.1", true},    {"127.0.0.2", true},     {"127.255.255.254", true}, {"::1", true},
      {"::ffff:127.0.0.1", false}, {"192.168.1.20", false}, {"10.0.0.7", false},   {"128.0.0.1", false},
      {"126.255.255.255", false},  {"0.0.0.0", false},      {"::", false},         {"fe80::1", false},
      {"::2", false},
  };
  for (const auto& [text, admitted] : cases) {
    EXPECT_EQ(loopback_peer(boost::asio::ip::make_address(text)), admitted) << text;
  }
  // A peer the server could not read is the unspecified address.
  EXPECT_FALSE(loopback_peer(boost::asio::ip::address()));
}

}  // namespace
}  // namespace dremo
