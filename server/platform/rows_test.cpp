// Query rows as the answers give them: each column in its SQLite storage
// class, keyed by the name the query gives it.
#include "platform/rows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "platform/sqlite.h"

namespace dremo {
namespace {

// A case expects either `json` or `error`; once `error` is set, `json` is not looked at. The
// designated initializers below must follow the order in which these fields are declared.
struct RowsCase {
  std::string name;
  std::string sql;
  std::optional<std::int64_t> bound = std::nullopt;  // ?1, where the query has it
  bool one_row = false;                              // query_one_json, else query_json_rows
  std::string json = "";                             // the answer as sent
  std::optional<ApiError::Kind> error = std::nullopt;
};

// GoogleTest builds a new fixture for each case, so each one gets its own in-memory database with
// the same three rows.
class RowsJson : public ::testing::TestWithParam<RowsCase> {
 protected:
  void SetUp() override {
    auto opened = sql::Connection::open(":memory:");
    // A fatal failure in SetUp keeps the test body from running, so query() does not dereference
    // an empty db_.
    ASSERT_TRUE(opened.has_value()) << opened.error().describe();
    db_.emplace(std::move(*opened));
    // ANY in a STRICT table stores values unconverted, which lets one column hold text, an integer
    // and NULL.
    ASSERT_TRUE(db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v ANY) STRICT").has_value());
    ASSERT_TRUE(db_->exec("INSERT INTO t (id, v) VALUES (1, 'a'), (2, 2), (3, NULL)").has_value());
  }
  Result<Json> query(const RowsCase& c) {
    // The number of bound arguments is fixed at compile time by the template pack, so a query
    // without ?1 needs its own call.
    if (c.one_row) return c.bound ? query_one_json(*db_, c.sql, *c.bound) : query_one_json(*db_, c.sql);
    return c.bound ? query_json_rows(*db_, c.sql, *c.bound) : query_json_rows(*db_, c.sql);
  }
  std::optional<sql::Connection> db_;
};

// Success compares the serialized text, so key order and number format count; failure compares
// just the kind, leaving the message free to change.
TEST_P(RowsJson, QueryAnswersItsRowsAsSentOrItsErrorKind) {
  const auto& c = GetParam();
  auto answer = query(c);
  if (c.error) {
    // The streamed dump is evaluated only if the assertion fails, which is when the answer does
    // hold a value.
    ASSERT_FALSE(answer.has_value()) << dump_json(*answer);
    EXPECT_EQ(answer.error().kind(), *c.error);
  } else {
    ASSERT_TRUE(answer.has_value()) << answer.error().text();
    EXPECT_EQ(dump_json(*answer), c.json);
  }
}

// Names become part of the test names, so they must be unique and free of spaces. 9007199254740993
// is 2^53 + 1, which a double would round to 9007199254740992. In the bad UTF-8 case the byte ff
// becomes EF BF BD (U+FFFD), and the literal is split before "b" because a hex escape would
// otherwise take the b as another digit.
INSTANTIATE_TEST_SUITE_P(
    Rows, RowsJson,
    ::testing::Values(
        // Integers stay exact 64-bit integers, never doubles.
        RowsCase{.name = "IntegersStayExact",
                 .sql = "SELECT 9007199254740993 AS big, -7 AS neg",
                 .json = R"([{"big":9007199254740993,"neg":-7}])"},
        RowsCase{.name = "RealStaysANumber", .sql = "SELECT 1.5 AS real", .json = R"([{"real":1.5}])"},
        RowsCase{.name = "NonFiniteRealIsNull", .sql = "SELECT 1e999 AS inf", .json = R"([{"inf":null}])"},
        RowsCase{.name = "TextStaysText", .sql = "SELECT 'نص' AS text", .json = R"([{"text":"نص"}])"},
        RowsCase{.name = "BadUtf8IsReplaced",
                 .sql = "SELECT CAST(x'61ff62' AS TEXT) AS bad",
                 .json = "[{\"bad\":\"a\xEF\xBF\xBD" "b\"}]"},
        RowsCase{.name = "NullAndBlobAreNull",
                 .sql = "SELECT NULL AS absent, x'00ff' AS blob",
                 .json = R"([{"absent":null,"blob":null}])"},
        // Keys in byte order; of two equal names the later one.
        RowsCase{.name = "KeysInByteOrderAndTheLaterOfEqualNames",
                 .sql = "SELECT 1 AS dup, 'z' AS b, 2 AS dup, 3 AS a",
                 .json = R"([{"a":3,"b":"z","dup":2}])"},
        RowsCase{.name = "BoundParameterAndTheQuerysRowOrder",
                 .sql = "SELECT id, v FROM t WHERE id >= ?1 ORDER BY id DESC",
                 .bound = 2,
                 .json = R"([{"id":3,"v":null},{"id":2,"v":2}])"},
        RowsCase{.name = "NoRowIsAnEmptyList", .sql = "SELECT id FROM t WHERE id > 9", .json = "[]"},
        RowsCase{.name = "OneRowIsAnObject",
                 .sql = "SELECT id, v FROM t WHERE id = ?1",
                 .bound = 1,
                 .one_row = true,
                 .json = R"({"id":1,"v":"a"})"},
        RowsCase{.name = "MissingOneRowIsNotFound",
                 .sql = "SELECT id FROM t WHERE id = ?1",
                 .bound = 42,
                 .one_row = true,
                 .error = ApiError::Kind::NotFound},
        RowsCase{.name = "BrokenQueryIsInternal", .sql = "SELECT nope FROM t", .error = ApiError::Kind::Internal}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace dremo
