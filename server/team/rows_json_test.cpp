// Query rows as the account answers give them: each column in its SQLite
// storage class, keyed by the name the query gives it.
#include <gtest/gtest.h>

#include "platform/rows.h"
#include "platform/sqlite.h"

namespace dremo {
namespace {

class RowsJson : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = sql::Connection::open(":memory:");
    ASSERT_TRUE(opened.has_value()) << opened.error().describe();
    db_.emplace(std::move(*opened));
    ASSERT_TRUE(db_->exec("CREATE TABLE t (id INTEGER PRIMARY KEY, v ANY) STRICT").has_value());
  }
  std::optional<sql::Connection> db_;
};

TEST_F(RowsJson, EachStorageClassKeepsItsJsonTypeAndBadUtf8IsReplaced) {
  auto rows = query_json_rows(*db_,
                              "SELECT 9007199254740993 AS big, -7 AS neg, 1.5 AS real, 1e999 AS inf, 'نص' AS text,\n"
                              "       CAST(x'61ff62' AS TEXT) AS bad, NULL AS absent, x'00ff' AS blob, 1 AS dup, 2 AS dup");
  ASSERT_TRUE(rows.has_value()) << rows.error().text();
  ASSERT_EQ(rows->size(), 1u);
  const Json& row = (*rows)[0];
  // Integers stay exact 64-bit integers, never doubles.
  EXPECT_TRUE(row["big"].is_number_integer());
  EXPECT_EQ(row["big"].get<std::int64_t>(), 9007199254740993);
  EXPECT_EQ(row["neg"].get<std::int64_t>(), -7);
  EXPECT_TRUE(row["real"].is_number_float());
  EXPECT_EQ(row["text"], "نص");
  EXPECT_EQ(row["bad"], "a\xEF\xBF\xBD" "b");
  EXPECT_TRUE(row["absent"].is_null());
  EXPECT_TRUE(row["blob"].is_null());
  // As sent: keys in byte order, the later of two equal names, a
  // non-finite real as null.
  EXPECT_EQ(dump_json(row),
            "{\"absent\":null,\"bad\":\"a\xEF\xBF\xBD" "b\",\"big\":9007199254740993,\"blob\":null,\"dup\":2,\"inf\":null,\"neg\":-7,"
            "\"real\":1.5,\"text\":\"نص\"}");
}

TEST_F(RowsJson, BoundParametersAndRowOrderAndFailuresMapToApiErrors) {
  ASSERT_TRUE(db_->exec("INSERT INTO t (id, v) VALUES (1, 'a'), (2, 2), (3, NULL)").has_value());
  auto rows = query_json_rows(*db_, "SELECT id, v FROM t WHERE id >= ?1 ORDER BY id DESC", 2);
  ASSERT_TRUE(rows.has_value());
  EXPECT_EQ(dump_json(*rows), R"([{"id":3,"v":null},{"id":2,"v":2}])");

  auto none = query_json_rows(*db_, "SELECT id FROM t WHERE id > 9");
  ASSERT_TRUE(none.has_value());
  EXPECT_EQ(dump_json(*none), "[]");

  auto missing = query_one_json(*db_, "SELECT id FROM t WHERE id = ?1", 42);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().kind(), ApiError::Kind::NotFound);

  auto broken = query_json_rows(*db_, "SELECT nope FROM t");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error().kind(), ApiError::Kind::Internal);
}

}  // namespace
}  // namespace dremo
