// Opening and upgrading real database files in a temporary folder: the
// schema a new file gets, the constraints it enforces, upgrades from every
// earlier version with their rows, and failed upgrades that change nothing.
#include "app/migrations.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/schema.h"
#include "platform/db.h"

#include "bare_transaction.h"

namespace dremo {
namespace {

namespace fs = std::filesystem;
using sql::Json;

// A folder of its own for each test, removed afterwards.
class DbFolder : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place, so the pattern has to be a writable string and dir_ is
  // taken from it after the call. When the ASSERT fails, gtest skips the test body but still runs
  // TearDown, with dir_ empty.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "dremo-migrations-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // The error_code overload keeps a failed removal from throwing out of TearDown; the code is
    // dropped, because a leftover folder says nothing about the test.
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // This just names the file. Nothing exists there until a test makes it, and the new-database
  // tests rely on that: open_database must see the file as missing.
  fs::path db_path() const { return dir_ / "dremo.db"; }
  fs::path backups_dir() const { return dir_ / "backups"; }

  // Holds both the database and its backups, so removing this one folder cleans up whatever a test
  // wrote. It is set in SetUp and is empty before that.
  fs::path dir_;
};

// A plain connection as an older build left the file: no pragmas set, so
// foreign keys are off.
sql::Connection raw_open(const fs::path& path) {
  // Throws instead of using ASSERT, which cannot leave a function that returns a value. gtest
  // turns the exception into a failure of the running test.
  auto conn = sql::Connection::open(path.string());
  if (!conn) throw std::runtime_error("open: " + conn.error().describe());
  return std::move(*conn);
}

// Runs a text that may hold several statements, such as a whole migration script. The ASSERT
// returns from this helper alone: the test is marked as failed but its next line still runs.
void exec_ok(sql::Connection& conn, std::string_view text) {
  auto done = conn.exec(text);
  ASSERT_TRUE(done) << done.error().describe() << "\nin: " << text;
}

// Gives a query's rows as a JSON array of objects keyed by column name. A failed query is recorded
// as a test failure and gives an empty array, so the caller's comparison can still run. An empty
// table gives the same array without the failure.
Json rows(sql::Connection& conn, std::string_view query) {
  auto result = conn.rows_json(query);
  if (!result) {
    ADD_FAILURE() << result.error().describe() << "\nin: " << query;
    return Json::array();
  }
  return *result;
}

std::int64_t integer(sql::Connection& conn, std::string_view query) {
  auto value = conn.one<std::int64_t>(query);
  if (!value) {
    ADD_FAILURE() << value.error().describe() << "\nin: " << query;
    return -1;
  }
  return *value;
}

// The query must give a column called `name`, if need be through an alias, since at() throws for a
// missing key. Collecting into a set makes comparisons independent of the order in which SQLite
// lists things, and folds duplicates into one.
std::set<std::string> names(sql::Connection& conn, std::string_view query) {
  std::set<std::string> out;
  for (const Json& row : rows(conn, query)) out.insert(row.at("name").get<std::string>());
  return out;
}

// Names beginning with sqlite_ are reserved for SQLite's internal tables, which appear as a side
// effect of other features and are not part of what the scripts declare.
std::set<std::string> table_names(sql::Connection& conn) {
  return names(conn, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite_%'");
}

// Reads the whole file unchanged, binary mode ruling out any newline translation. A file that
// cannot be opened gives an empty string.
std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Everything that makes up the schema: the stored entries, every table's
// columns, its STRICT and WITHOUT ROWID flags and its references.
Json schema_of(sql::Connection& conn) {
  // Two databases are compared by comparing these objects, so each query below has a fixed order
  // or gives a single row. Otherwise equal schemas could differ merely in the order their parts
  // were created.
  Json schema = Json::object();
  // The sql column holds the stored text of each CREATE statement, so an upgraded table has to
  // match a new one in wording as well as in meaning. Automatic indexes are included, with a null
  // sql; the statistics tables that ANALYZE makes are left out.
  schema["entries"] = rows(conn,
                           "SELECT type, name, tbl_name, sql FROM sqlite_schema "
                           "WHERE name NOT LIKE 'sqlite_stat%' ORDER BY type, name");
  for (const std::string& table : table_names(conn)) {
    // Indexing creates the table's entry on first use, and the reference lets the three queries
    // fill it in place.
    Json& entry = schema["tables"][table];
    entry["columns"] = rows(conn, "SELECT cid, name, type, \"notnull\", dflt_value, pk FROM pragma_table_info('" +
                                      table + "') ORDER BY cid");
    // In this listing `wr` is 1 for a WITHOUT ROWID table and `strict` is 1 for a STRICT one.
    entry["flags"] = rows(conn, "SELECT strict, wr FROM pragma_table_list('" + table + "')");
    entry["references"] = rows(conn, "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('" + table +
                                         "') ORDER BY \"from\"");
  }
  return schema;
}

// Every row of every table, keyed by table name.
Json contents_of(sql::Connection& conn) {
  Json all = Json::object();
  // Sorting by the first two columns lets callers pair old and new rows by position. Two are
  // needed for role_permissions, where many rows share a role and differ in perm. It also means
  // that each table must have at least two columns, or the query fails.
  for (const std::string& table : table_names(conn)) all[table] = rows(conn, "SELECT * FROM " + table + " ORDER BY 1, 2");
  return all;
}

// Rows an older build could have written, by the versions whose shape they
// fit. No audit lines: made-up ones would not form a valid hash chain, and
// copies of an existing file verify their chain.
struct Seed {
  // Both ends are inclusive. A database at version 4 gets the seeds starting at 1, 2, 3 and 4,
  // while those starting at 5 and 6 use columns or tables it does not have yet. The seeds listed
  // here end at 8, so a later version gets none of them until `to` is raised.
  std::int64_t from;
  std::int64_t to;
  std::string_view sql;
};

// The same text as account 1's password_hash in the seed rows below. The version 4 test builds its
// expected row from this constant, so the two must be changed together.
constexpr std::string_view kHash1 = "$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaDFoYXNoMWhhc2gx";

// List order is run order, and later entries depend on earlier ones: the version 4 entry updates
// customer 1 and account 2, which the version 2 entry inserts. The rows also carry the cases that
// the upgrade tests look for, such as sales returned with and without a time, a voided payment and
// edited role permissions, so changing a value here usually means changing an expected result
// further down.
const std::vector<Seed>& seeds() {
  static const std::vector<Seed> list = {
      {1, 8, R"sql(
INSERT INTO meta (key, value) VALUES ('shop_name', 'محل الاختبار');
)sql"},
      {2, 8, R"sql(
INSERT INTO users (id, username, display_name, role, password_hash, active, created_at) VALUES
  (1, 'Admin', 'المدير', 'admin', '$argon2id$v=19$m=19456,t=2,p=1$c2FsdHNhbHQ$aGFzaDFoYXNoMWhhc2gx', 1,
   '2026-01-05T10:00:00+03:00'),
  (2, 'sara', 'سارة', 'employee', '$argon2id$v=19$m=19456,t=2,p=1$b3RoZXJzYWx0$aGFzaDJoYXNoMmhhc2gy', 0,
   '2026-01-05T10:05:00+03:00');
INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen)
  VALUES ('5e55', 1, 'counter', '2026-01-05T10:00:00+03:00', '2026-01-05T10:30:00+03:00');
INSERT INTO people (id, name, active) VALUES (1, 'علي', 1), (2, 'حسن', 0);
INSERT INTO customers (id, name, phone, notes, created_at)
  VALUES (1, 'كريم', '07701234567', 'زبون قديم', '2026-01-05T11:00:00+03:00');
INSERT INTO debts (id, customer_id, kind, description, total, down_payment, monthly, alert_day, due_day,
                   first_year, first_month, giver_id, opening, notes, cancelled, created_by, created_at)
  VALUES (1, 1, 'phone', 'Galaxy A55', 600000, 100000, 50000, 1, 5, 2026, 2, 1, 0, '', 0, 1,
          '2026-01-05T11:10:00+03:00');
INSERT INTO payments (id, debt_id, amount, received_by, opening, note, voided, void_reason, created_by, created_at)
  VALUES (1, 1, 50000, 1, 0, '', 0, '', 1, '2026-02-05T09:00:00+03:00'),
         (2, 1, 25000, NULL, 1, 'رصيد افتتاحي', 1, 'خطأ', 2, '2026-02-06T09:00:00+03:00');
INSERT INTO items (id, category, name, unit, quantity, unit_cost, sale_price, active, created_at)
  VALUES (1, 'accessory', 'Case', 'piece', 10, 2000, 5000, 1, '2026-01-05T12:00:00+03:00'),
         (2, 'perfume', 'Oud', 'ml', 500, 100, 250, 1, '2026-01-05T12:01:00+03:00');
INSERT INTO stock_moves (id, item_id, kind, quantity, unit_cost, note, created_by, created_at)
  VALUES (1, 1, 'opening', 10, 2000, '', 1, '2026-01-05T12:00:00+03:00');
INSERT INTO phones (id, imei, brand, model, specs, condition, cost, price_min, price_max, status, seller_name,
                    seller_phone, opening, created_by, created_at)
  VALUES (1, '356938035643809', 'Samsung', 'A55', '8/256', 'used', 300000, 350000, 400000, 'sold', 'عمر',
          '07719876543', 0, 1, '2026-01-05T12:30:00+03:00');
INSERT INTO sales (id, item_id, phone_id, quantity, unit_price, total, cost, profit, payment, seller_id, note,
                   returned, returned_at, created_by, created_at)
  VALUES (1, 1, NULL, 2, 5000, 10000, 4000, 6000, 'cash', 2, '', 1, '2026-01-07T15:30:00+03:00', 1,
          '2026-01-06T11:00:00+03:00'),
         (2, NULL, 1, 1, 380000, 380000, 300000, 80000, 'credit', 1, '', 1, '2026-01-09T09:15:00+03:00', 2,
          '2026-01-08T12:00:00+03:00'),
         (3, 2, NULL, 20, 250, 5000, 2000, 3000, 'cash', NULL, 'بلا إرجاع', 0, NULL, 2,
          '2026-01-08T13:00:00+03:00'),
         (4, 1, NULL, 1, 5000, 5000, 2000, 3000, 'cash', NULL, '', 1, NULL, 1, '2026-01-10T10:00:00+03:00');
INSERT INTO withdrawals (id, person_id, amount, note, created_by, created_at)
  VALUES (1, 1, 20000, '', 1, '2026-01-06T18:00:00+03:00');
INSERT INTO expenses (id, category, amount, note, created_by, created_at)
  VALUES (1, 'إيجار', 150000, '', 1, '2026-01-06T18:05:00+03:00');
INSERT INTO day_closes (day, opening_cash, expected, counted, difference, note, audit_head, created_by, created_at)
  VALUES ('2026-01-06', 0, 10000, 9000, -1000, '', 'ab12', 1, '2026-01-06T21:00:00+03:00');
)sql"},
      {3, 8, R"sql(
INSERT INTO debts (id, customer_id, kind, description, total, down_payment, plan, due_date, created_by, created_at)
  VALUES (2, 1, 'account', '', 90000, 0, 'open', '2026-03-01', 1, '2026-01-11T10:00:00+03:00');
INSERT INTO debts (id, customer_id, kind, total, down_payment, monthly, alert_day, due_day, first_year,
                   first_month, skipped_months, created_by, created_at)
  VALUES (3, 1, 'watch', 120000, 0, 20000, 25, 28, 2026, 3, '2026-04,2026-05', 1, '2026-01-12T10:00:00+03:00');
INSERT INTO sale_returns (id, sale_id, quantity, amount, cost, refund, reason, created_by, created_at)
  VALUES (7, 3, 5, 1250, 500, 'debt', 'تالف', 2, '2026-01-12T11:00:00+03:00');
INSERT INTO debt_adjustments (id, debt_id, kind, amount, description, reason, sale_id, return_id, voided,
                              void_reason, created_by, created_at)
  VALUES (1, 1, 'correction', -5000, '', 'تصحيح', NULL, 7, 0, '', 1, '2026-01-12T12:00:00+03:00');
INSERT INTO payments (id, debt_id, amount, received_by, created_by, created_at, kind, source, receipt_no)
  VALUES (3, 1, 10000, NULL, 1, '2026-01-12T13:00:00+03:00', 'refund', 'credit', 77);
INSERT INTO customer_credits (id, customer_id, amount, payment_id, note, created_by, created_at)
  VALUES (1, 1, 10000, 3, '', 1, '2026-01-12T13:00:00+03:00');
)sql"},
      {4, 8, R"sql(
INSERT INTO idempotency (key, path, status, body, created_at)
  VALUES ('form-0001-abcd', '/api/sales', 200, '{"id":3}', '2026-01-12T13:00:00+03:00');
UPDATE customers SET version = 3 WHERE id = 1;
UPDATE users SET version = 2 WHERE id = 2;
)sql"},
      {5, 8, R"sql(
INSERT INTO users (id, username, display_name, role, password_hash, active, created_at, version,
                   must_change_password, failed_logins, locked_until, password_changed_at)
  VALUES (3, 'mona', 'منى', 'supervisor', '$argon2id$v=19$m=19456,t=2,p=1$bW9uYXNhbHQ$aGFzaDNoYXNoM2hhc2gz', 1,
          '2026-01-13T10:00:00+03:00', 1, 1, 2, '2026-01-13T10:15:00+03:00', '2026-01-13T10:00:00+03:00');
INSERT INTO role_permissions (role, perm) VALUES ('viewer', 'audit.view');
DELETE FROM role_permissions WHERE role = 'employee' AND perm = 'write';
)sql"},
      {6, 8, R"sql(
INSERT INTO sale_invoices (id, payment, total, paid_now, customer_id, debt_id, payment_id, seller_id, note,
                           created_by, created_at)
  VALUES (1, 'cash', 10000, 0, NULL, NULL, NULL, 1, '', 1, '2026-01-14T10:00:00+03:00');
INSERT INTO sales (id, item_id, phone_id, quantity, unit_price, total, cost, profit, payment, created_by,
                   created_at, invoice_id)
  VALUES (5, 2, NULL, 40, 250, 10000, 4000, 6000, 'cash', 1, '2026-01-14T10:00:00+03:00', 1);
)sql"},
  };
  return list;
}

// A file as a build at version k left it: the first k scripts, user_version
// k and the rows of that shape. Version 0 is an existing empty file.
void make_database_at(const fs::path& path, std::int64_t k, std::string_view extra_sql = {}) {
  // Opening and closing the stream leaves a file of zero bytes, which SQLite reads as an empty
  // database with user_version 0. To open_database the file exists, yet migrate takes no backup of
  // it because its version is below 1.
  if (k == 0) {
    std::ofstream(path, std::ios::binary);
    return;
  }
  auto conn = raw_open(path);
  // The array counts from 0 and versions from 1, so k = 2 runs MIGRATIONS[0] and MIGRATIONS[1],
  // the same scripts that run_scripts would have run to reach version 2.
  for (std::int64_t i = 0; i < k; ++i) exec_ok(conn, MIGRATIONS[static_cast<std::size_t>(i)]);
  // The scripts alone leave user_version unset; in the real upgrade run_scripts writes it after
  // each one. Without this line migrate would take the file for version 0 and run the first script
  // again.
  exec_ok(conn, "PRAGMA user_version = " + std::to_string(k));
  for (const Seed& seed : seeds()) {
    // Seeds go in after all k scripts, so each one meets the finished shape of version k and not
    // that of the version where it first fitted.
    if (seed.from <= k && k <= seed.to) exec_ok(conn, seed.sql);
  }
  // Runs last, so extra rows can build on the seeds. The connection comes from raw_open with
  // foreign keys off, which lets a caller store rows pointing at nothing.
  if (!extra_sql.empty()) exec_ok(conn, extra_sql);
}

// The schema of a new file, made once per test binary.
const Json& fresh_schema() {
  // A local static is initialised on the first call and shared by later ones, so the many upgrade
  // tests pay for one new database. If the lambda throws, the static stays uninitialised and the
  // next call tries again.
  static const Json schema = [] {
    std::string pattern = (fs::temp_directory_path() / "dremo-fresh-XXXXXX").string();
    // This runs outside any fixture, with its own temporary folder, and has to return a value;
    // hence an exception in place of an ASSERT.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    Json out;
    {
      // The inner block closes the connection before the folder is removed, so no database file is
      // open when it is deleted.
      auto conn = open_database(fs::path(pattern) / "dremo.db", fs::path(pattern) / "backups");
      if (!conn) throw std::runtime_error(conn.error().text());
      out = schema_of(*conn);
    }
    fs::remove_all(pattern);
    return out;
  }();
  return schema;
}

// ---------------------------------------------------------------------------
// A new database.

using NewDatabase = DbFolder;

// With no file present, `existed` is false and the version reads 0, so migrate runs the complete
// list of scripts. The sets below are exact: a script that adds or drops a table, index or trigger
// needs its name changed here too.
TEST_F(NewDatabase, MissingFileEndsAtTheKnownVersionWithEveryTableIndexTriggerAndRole) {
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();

  EXPECT_EQ(integer(*conn, "PRAGMA user_version"), KNOWN_SCHEMA_VERSION);
  EXPECT_EQ(table_names(*conn),
            (std::set<std::string>{"meta", "audit_log", "users", "sessions", "people", "customers", "debts",
                                   "payments", "items", "stock_moves", "phones", "sales", "withdrawals",
                                   "expenses", "day_closes", "sale_returns", "debt_adjustments",
                                   "customer_credits", "idempotency", "role_permissions", "sale_invoices",
                                   "approvals"}));
  // Indexes that SQLite makes by itself for UNIQUE and PRIMARY KEY have a null sql, so this
  // condition leaves just the ones a script created by name.
  EXPECT_EQ(names(*conn, "SELECT name FROM sqlite_schema WHERE type = 'index' AND sql IS NOT NULL"),
            (std::set<std::string>{"customers_name", "customers_phone", "debts_customer", "payments_debt",
                                   "stock_moves_item", "sales_created", "sales_invoice", "sale_returns_sale",
                                   "debt_adjustments_debt", "customer_credits_customer", "idempotency_created",
                                   "audit_log_action_entity", "audit_log_action_at", "payments_created",
                                   "debts_created", "sale_returns_created", "expenses_created",
                                   "withdrawals_created"}));
  EXPECT_EQ(names(*conn, "SELECT name FROM sqlite_schema WHERE type = 'trigger'"),
            (std::set<std::string>{"audit_log_no_update", "audit_log_no_delete"}));
  // A value of 1 means that the index has a WHERE clause and covers part of the table. A rebuild
  // that recreated it without the clause would keep the name and pass the check above.
  EXPECT_EQ(integer(*conn, "SELECT partial FROM pragma_index_list('sales') WHERE name = 'sales_invoice'"), 1);
  // Nine rows, one for employee and eight for supervisor. No row names admin, because the table's
  // CHECK refuses that role, and viewer starts with none.
  EXPECT_EQ(rows(*conn, "SELECT role, perm FROM role_permissions ORDER BY role, perm"),
            Json::parse(R"([{"role":"employee","perm":"write"},
                            {"role":"supervisor","perm":"audit.view"},
                            {"role":"supervisor","perm":"backups"},
                            {"role":"supervisor","perm":"debts.adjust"},
                            {"role":"supervisor","perm":"debts.void"},
                            {"role":"supervisor","perm":"people.manage"},
                            {"role":"supervisor","perm":"sales.return"},
                            {"role":"supervisor","perm":"stock.manage"},
                            {"role":"supervisor","perm":"write"}])"));
  // write_backup is the step that would use this folder, and migrate skips it unless the file
  // existed with a version of at least 1.
  EXPECT_FALSE(fs::exists(backups_dir())) << "a new database needs no backup";
}

// The journal mode is stored in the database file, while foreign_keys, synchronous and
// busy_timeout belong to the connection and have to be set again on each one. These checks
// therefore cover the connection handed to the caller, after migrate has switched foreign keys off
// and on again.
TEST_F(NewDatabase, ConnectionIsLeftInWalWithForeignKeysOnAndFullSync) {
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  // Comparing the result itself with the text also fails when the query returned an error, so no
  // separate check is needed.
  EXPECT_EQ(conn->one<std::string>("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(integer(*conn, "PRAGMA foreign_keys"), 1);
  // SQLite reports FULL as 2. The busy timeout below is in milliseconds.
  EXPECT_EQ(integer(*conn, "PRAGMA synchronous"), 2);
  EXPECT_EQ(integer(*conn, "PRAGMA busy_timeout"), 5000);
  EXPECT_FALSE(conn->in_transaction());
}

// Column names are the API's field names, so their order is part of the
// contract, as are the STRICT and WITHOUT ROWID flags.
TEST_F(NewDatabase, EveryTableHasItsColumnsInOrderAndIsStrictExceptIdempotency) {
  // Each value lists a table's columns joined by commas, in declared order. A column added by
  // ALTER TABLE lands at the end, whereas a rebuild can place it anywhere; compare `version` last
  // in people with `plan` in the middle of debts.
  const std::map<std::string, std::string> columns = {
      {"meta", "key,value"},
      {"audit_log", "seq,at,actor,device,action,entity,entity_id,before,after,prev_hash,hash"},
      {"users",
       "id,username,display_name,role,password_hash,active,created_at,version,must_change_password,"
       "failed_logins,locked_until,password_changed_at,pin_hash,failed_pins"},
      {"sessions", "token_hash,user_id,device,created_at,last_seen"},
      {"people", "id,name,active,version"},
      {"customers", "id,name,phone,notes,created_at,version"},
      {"debts",
       "id,customer_id,kind,description,total,down_payment,plan,monthly,alert_day,due_day,first_year,"
       "first_month,due_date,skipped_months,giver_id,opening,notes,cancelled,created_by,created_at"},
      {"payments",
       "id,debt_id,amount,received_by,opening,note,voided,void_reason,created_by,created_at,kind,source,"
       "receipt_no"},
      {"items", "id,category,name,unit,quantity,unit_cost,sale_price,active,created_at,version"},
      {"stock_moves", "id,item_id,kind,quantity,unit_cost,note,created_by,created_at"},
      {"phones",
       "id,imei,brand,model,specs,condition,cost,price_min,price_max,status,seller_name,seller_phone,opening,"
       "created_by,created_at,version"},
      {"sales",
       "id,item_id,phone_id,quantity,unit_price,total,cost,profit,payment,seller_id,note,returned,returned_at,"
       "created_by,created_at,debt_id,invoice_id"},
      {"withdrawals", "id,person_id,amount,note,created_by,created_at"},
      {"expenses", "id,category,amount,note,created_by,created_at"},
      {"day_closes", "day,opening_cash,expected,counted,difference,note,audit_head,created_by,created_at"},
      {"sale_returns", "id,sale_id,quantity,amount,cost,refund,reason,created_by,created_at"},
      {"debt_adjustments",
       "id,debt_id,kind,amount,description,reason,sale_id,return_id,voided,void_reason,created_by,created_at"},
      {"customer_credits", "id,customer_id,amount,payment_id,note,created_by,created_at"},
      {"idempotency", "key,path,status,body,created_at"},
      {"role_permissions", "role,perm"},
      {"sale_invoices",
       "id,payment,total,paid_now,customer_id,debt_id,payment_id,seller_id,note,created_by,created_at"},
      {"approvals", "id,token_hash,perm,approver_id,requester_id,created_at,expires_at,used_at,used_by"},
  };
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  // The loop visits the tables listed above, so by itself it would overlook a table missing from
  // the map. Equal sizes close that gap.
  ASSERT_EQ(table_names(*conn).size(), columns.size());
  for (const auto& [table, expected] : columns) {
    SCOPED_TRACE(table);
    // The subquery hands over the names by cid, so the joined text follows the declared column
    // order. With the real order id, name, active, version, people gives "id,name,active,version".
    auto listed = conn->one<std::string>("SELECT group_concat(name, ',') FROM (SELECT name FROM pragma_table_info(?1) "
                                         "ORDER BY cid)",
                                         table);
    ASSERT_TRUE(listed) << listed.error().describe();
    EXPECT_EQ(*listed, expected);
    auto flags = conn->row_json("SELECT strict, wr FROM pragma_table_list(?1)", table);
    ASSERT_TRUE(flags) << flags.error().describe();
    // idempotency is the one table without STRICT, and the constraint tests store the word
    // 'pending' in its status column to show it.
    EXPECT_EQ(flags->at("strict"), table == "idempotency" ? 0 : 1);
    // role_permissions is the one table declared WITHOUT ROWID; its two columns role and perm
    // together are unique.
    EXPECT_EQ(flags->at("wr"), table == "role_permissions" ? 1 : 0);
  }
}

// The rebuilds rename a new table into the old name; a reference left on
// the temporary name would point at nothing.
TEST_F(NewDatabase, EveryReferenceNamesAnExistingTablesId) {
  // SQLite accepts a reference to a table that does not exist when it is declared, and complains
  // at a later write. Creating the schema without an error therefore proves nothing about the
  // names, and each one has to be looked up.
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  const auto tables = table_names(*conn);
  std::size_t references = 0;
  for (const std::string& table : tables) {
    for (const Json& fk : rows(*conn, "SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('" + table + "')")) {
      SCOPED_TRACE(table + "." + fk.at("from").get<std::string>());
      EXPECT_TRUE(tables.contains(fk.at("table").get<std::string>())) << fk.dump();
      // SQLite reports a null `to` when a reference leaves out the parent column, so this also
      // requires the scripts to write (id) explicitly.
      EXPECT_EQ(fk.at("to"), "id");
      ++references;
    }
  }
  // Guards against an empty pass: if the listing gave no references at all, the loop would check
  // nothing and the test would succeed.
  EXPECT_GT(references, 0u);
}

// ---------------------------------------------------------------------------
// What the schema refuses and accepts, each case on a new database with a
// few rows to point at.

struct ConstraintCase {
  // Also becomes the gtest case name, so it has to be unique within the suite and made of letters,
  // digits and underscores.
  std::string name;
  std::string sql;
  std::string refusal;  // a part of SQLite's message; empty: accepted
  // Runs after refused statements too, where it shows that the row kept its old value. The result
  // is read as text, which is why counting queries append || '' to turn the number into a string.
  std::string check = {};  // a query whose one value must then be `expected`
  std::string expected = {};
};

// gtest finds this by argument-dependent lookup when it prints a parameter. Without it, a failure
// would show the struct as raw bytes.
void PrintTo(const ConstraintCase& c, std::ostream* os) { *os << c.name; }

// DbFolder already derives from ::testing::Test, so the parameter comes in through
// WithParamInterface. TestWithParam would bring in a second Test base.
class SchemaConstraint : public DbFolder, public ::testing::WithParamInterface<ConstraintCase> {};

// These rows go in through open_database's connection with foreign keys on, so a row must come
// after those it points at: customer 1 before debt 1, for example. The cases below rely on the ids
// being 1, on the person being 'Ali' and on the item's quantity defaulting to 0.
constexpr std::string_view kBaseRows = R"sql(
INSERT INTO audit_log (seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash)
  VALUES (1, '2026-01-05T10:00:00+03:00', 'admin', 'counter', 'demo.seed', 'shop', '1', NULL, NULL, '00', 'h1');
INSERT INTO users (id, username, display_name, role, password_hash, created_at)
  VALUES (1, 'Admin', 'المدير', 'admin', 'x', '2026-01-05T10:00:00+03:00');
INSERT INTO people (id, name) VALUES (1, 'Ali');
INSERT INTO customers (id, name, created_at) VALUES (1, 'كريم', '2026-01-05T10:00:00+03:00');
INSERT INTO items (id, category, name, unit, created_at)
  VALUES (1, 'accessory', 'Case', 'piece', '2026-01-05T10:00:00+03:00');
INSERT INTO phones (id, imei, brand, model, condition, cost, price_min, price_max, created_by, created_at)
  VALUES (1, '356938035643809', 'Samsung', 'A55', 'new', 300000, 350000, 400000, 1, '2026-01-05T10:00:00+03:00');
INSERT INTO debts (id, customer_id, kind, total, down_payment, monthly, alert_day, due_day, first_year,
                   first_month, created_by, created_at)
  VALUES (1, 1, 'phone', 600000, 0, 50000, 1, 5, 2026, 2, 1, '2026-01-05T10:00:00+03:00');
)sql";

// The prefixes here fix the column order once, and each case appends its own bracketed values. For
// a sale, the first two values are item_id and phone_id, exactly one of which may be non-null.
constexpr std::string_view kSale = "INSERT INTO sales (item_id, phone_id, quantity, unit_price, total, cost, profit, "
                                   "payment, created_by, created_at) VALUES ";
// Takes fourteen values. The accepted cases show the two shapes: plan 'open' with the five values
// from monthly to first_month NULL and skipped_months empty, or plan 'installments' with those
// five filled and due_date NULL.
constexpr std::string_view kDebt = "INSERT INTO debts (customer_id, kind, total, down_payment, plan, monthly, "
                                   "alert_day, due_day, first_year, first_month, due_date, skipped_months, "
                                   "created_by, created_at) VALUES ";
constexpr std::string_view kAdjustment =
    "INSERT INTO debt_adjustments (debt_id, kind, amount, created_by, created_at) VALUES ";
// Contains its own SQL quotes, because it is pasted into the statement text and not bound as a
// parameter.
constexpr std::string_view kNow = "'2026-01-06T10:00:00+03:00'";

// Joins constants and literals into a string that the case can own. The views are read during the
// call, so nothing has to outlive it.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (auto p : parts) out += p;
  return out;
}

// Each case gets a new database, so a statement that succeeds cannot influence the next case. The
// base rows must be accepted before the tested statement runs, otherwise a refusal could come from
// a missing parent row and not from the rule under test.
TEST_P(SchemaConstraint, IsEnforced) {
  const ConstraintCase& c = GetParam();
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  exec_ok(*conn, kBaseRows);

  auto done = conn->exec(c.sql);
  if (c.refusal.empty()) {
    EXPECT_TRUE(done) << done.error().describe();
  } else {
    ASSERT_FALSE(done) << "accepted: " << c.sql;
    // The code shows that a constraint refused the statement and not, say, a syntax error; the
    // message then tells which constraint. Without the message check, a CHECK case could pass
    // because of an unrelated UNIQUE or NOT NULL rule.
    EXPECT_EQ(done.error().code, SQLITE_CONSTRAINT) << done.error().describe();
    EXPECT_NE(done.error().message.find(c.refusal), std::string::npos) << done.error().message;
  }
  // Not limited to accepted statements: after the refused audit update, for instance, the actor
  // must still read admin.
  if (!c.check.empty()) {
    auto value = conn->one<std::string>(c.check);
    ASSERT_TRUE(value) << value.error().describe();
    EXPECT_EQ(*value, c.expected);
  }
}

// Many cases come in pairs that differ in one respect, so that a refusal can be pinned on that
// respect: an adjustment of -500 is accepted as a correction and refused as a discount. In
// ViewerAccountAccepted, "00011-" reads must_change_password 0, failed_logins 0, failed_pins 0,
// version 1, active 1 and no pin_hash. The coalesce is needed because joining a NULL with || would
// make the whole text NULL. Account names ignore case, while names of people and items do not.
INSTANTIATE_TEST_SUITE_P(
    Schema, SchemaConstraint,
    ::testing::Values(
        ConstraintCase{"AuditUpdateRefused", "UPDATE audit_log SET actor = 'mallory' WHERE seq = 1",
                       "audit_log is append-only", "SELECT actor FROM audit_log WHERE seq = 1", "admin"},
        ConstraintCase{"AuditDeleteRefused", "DELETE FROM audit_log WHERE seq = 1", "audit_log is append-only",
                       "SELECT count(*) || '' FROM audit_log", "1"},
        ConstraintCase{"AuditInsertAccepted",
                       "INSERT INTO audit_log (at, actor, device, action, entity, entity_id, prev_hash, hash) "
                       "VALUES ('t', 'admin', 'd', 'a.b', 'e', '2', 'h1', 'h2')",
                       "", "SELECT group_concat(seq) FROM audit_log", "1,2"},
        ConstraintCase{"AuditHashRepeatedRefused",
                       "INSERT INTO audit_log (at, actor, device, action, entity, entity_id, prev_hash, hash) "
                       "VALUES ('t', 'admin', 'd', 'a.b', 'e', '2', 'h1', 'h1')",
                       "UNIQUE constraint failed: audit_log.hash"},
        ConstraintCase{"UserNameDifferingOnlyInCaseRefused",
                       cat({"INSERT INTO users (username, display_name, role, password_hash, created_at) "
                            "VALUES ('aDMIN', 'x', 'employee', 'x', ",
                            kNow, ")"}),
                       "UNIQUE constraint failed: users.username"},
        ConstraintCase{"UnknownRoleRefused",
                       cat({"INSERT INTO users (username, display_name, role, password_hash, created_at) "
                            "VALUES ('boss', 'x', 'manager', 'x', ",
                            kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"ViewerAccountAccepted",
                       cat({"INSERT INTO users (username, display_name, role, password_hash, created_at) "
                            "VALUES ('guest', 'x', 'viewer', 'x', ",
                            kNow, ")"}),
                       "",
                       "SELECT must_change_password || failed_logins || failed_pins || version || active || "
                       "coalesce(pin_hash, '-') FROM users WHERE username = 'guest'",
                       "00011-"},
        ConstraintCase{"PeopleDifferingInCaseAccepted", "INSERT INTO people (name) VALUES ('ali'), ('ALI')", "",
                       "SELECT count(*) || '' FROM people", "3"},
        ConstraintCase{"SamePersonTwiceRefused", "INSERT INTO people (name) VALUES ('Ali')",
                       "UNIQUE constraint failed: people.name"},
        ConstraintCase{"ItemNamesDifferingInCaseAccepted",
                       cat({"INSERT INTO items (category, name, unit, created_at) VALUES ('accessory', 'CASE', "
                            "'piece', ",
                            kNow, ")"}),
                       ""},
        ConstraintCase{"SameItemNameInOneCategoryRefused",
                       cat({"INSERT INTO items (category, name, unit, created_at) VALUES ('accessory', 'Case', "
                            "'piece', ",
                            kNow, ")"}),
                       "UNIQUE constraint failed: items.category, items.name"},
        ConstraintCase{"SameItemNameInAnotherCategoryAccepted",
                       cat({"INSERT INTO items (category, name, unit, created_at) VALUES ('box', 'Case', 'piece', ",
                            kNow, ")"}),
                       ""},
        ConstraintCase{"SaleOfItemAndPhoneRefused", cat({kSale, "(1, 1, 1, 5000, 5000, 0, 5000, 'cash', 1, ", kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"SaleOfNothingRefused",
                       cat({kSale, "(NULL, NULL, 1, 5000, 5000, 0, 5000, 'cash', 1, ", kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"SaleOfPhoneAccepted",
                       cat({kSale, "(NULL, 1, 1, 380000, 380000, 300000, 80000, 'credit', 1, ", kNow, ")"}), ""},
        ConstraintCase{"SaleNamingMissingItemRefused",
                       cat({kSale, "(42, NULL, 1, 5000, 5000, 0, 5000, 'cash', 1, ", kNow, ")"}),
                       "FOREIGN KEY constraint failed"},
        ConstraintCase{"OpenDebtWithMonthlyRefused",
                       cat({kDebt, "(1, 'x', 1000, 0, 'open', 100, NULL, NULL, NULL, NULL, NULL, '', 1, ", kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"OpenDebtWithSkippedMonthsRefused",
                       cat({kDebt, "(1, 'x', 1000, 0, 'open', NULL, NULL, NULL, NULL, NULL, NULL, '2026-02', 1, ",
                            kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"OpenDebtWithDueDateAccepted",
                       cat({kDebt, "(1, 'x', 1000, 0, 'open', NULL, NULL, NULL, NULL, NULL, '2026-03-01', '', 1, ",
                            kNow, ")"}),
                       ""},
        ConstraintCase{"InstalmentDebtWithDueDateRefused",
                       cat({kDebt, "(1, 'x', 1000, 0, 'installments', 100, 1, 5, 2026, 2, '2026-03-01', '', 1, ",
                            kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"InstalmentDebtMissingFirstMonthRefused",
                       cat({kDebt, "(1, 'x', 1000, 0, 'installments', 100, 1, 5, 2026, NULL, NULL, '', 1, ", kNow,
                            ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"InstalmentDebtWithSkippedMonthsAccepted",
                       cat({kDebt, "(1, 'x', 1000, 0, 'installments', 100, 1, 5, 2026, 2, NULL, '2026-03', 1, ",
                            kNow, ")"}),
                       ""},
        ConstraintCase{"NegativeCorrectionAccepted", cat({kAdjustment, "(1, 'correction', -500, 1, ", kNow, ")"}),
                       ""},
        ConstraintCase{"NegativeDiscountRefused", cat({kAdjustment, "(1, 'discount', -500, 1, ", kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"ZeroCorrectionRefused", cat({kAdjustment, "(1, 'correction', 0, 1, ", kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"ZeroAdditionRefused", cat({kAdjustment, "(1, 'addition', 0, 1, ", kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"ZeroCustomerCreditRefused",
                       cat({"INSERT INTO customer_credits (customer_id, amount, created_by, created_at) VALUES "
                            "(1, 0, 1, ",
                            kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"NegativeCustomerCreditAccepted",
                       cat({"INSERT INTO customer_credits (customer_id, amount, created_by, created_at) VALUES "
                            "(1, -2500, 1, ",
                            kNow, ")"}),
                       ""},
        ConstraintCase{"PhoneMaxBelowMinRefused",
                       cat({"INSERT INTO phones (imei, brand, model, condition, cost, price_min, price_max, "
                            "created_by, created_at) VALUES ('490154203237518', 'Apple', '13', 'used', 1, 500, "
                            "499, 1, ",
                            kNow, ")"}),
                       "CHECK constraint failed"},
        ConstraintCase{"NegativeItemQuantityRefused", "UPDATE items SET quantity = -1 WHERE id = 1",
                       "CHECK constraint failed", "SELECT quantity || '' FROM items WHERE id = 1", "0"},
        ConstraintCase{"AdminInRolePermissionsRefused",
                       "INSERT INTO role_permissions (role, perm) VALUES ('admin', 'write')",
                       "CHECK constraint failed"},
        ConstraintCase{"RolePermissionTwiceRefused",
                       "INSERT INTO role_permissions (role, perm) VALUES ('supervisor', 'write')",
                       "UNIQUE constraint failed: role_permissions.role, role_permissions.perm"},
        ConstraintCase{"WordInIntegerColumnRefused", "UPDATE items SET quantity = 'ten' WHERE id = 1",
                       "cannot store TEXT value in INTEGER column items.quantity"},
        ConstraintCase{"NumberTextStoredAsInteger", "UPDATE items SET quantity = '12' WHERE id = 1", "",
                       "SELECT typeof(quantity) || ':' || quantity FROM items WHERE id = 1", "integer:12"},
        ConstraintCase{"NumberInTextColumnStoredAsText",
                       "INSERT INTO meta (key, value) VALUES ('shop_phone', 7701234567)", "",
                       "SELECT typeof(value) FROM meta WHERE key = 'shop_phone'", "text"},
        ConstraintCase{"SessionOfMissingUserRefused",
                       "INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) "
                       "VALUES ('t', 9, 'd', 'a', 'b')",
                       "FOREIGN KEY constraint failed"},
        ConstraintCase{"DeletingReferencedCustomerRefused", "DELETE FROM customers WHERE id = 1",
                       "FOREIGN KEY constraint failed"},
        ConstraintCase{"IdempotencyAcceptsAnyType",
                       "INSERT INTO idempotency (key, path, status, body, created_at) VALUES ('k', '/p', 'pending', "
                       "NULL, 't')",
                       ""}),
    [](const ::testing::TestParamInfo<ConstraintCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// Upgrades from every earlier version.

class UpgradeFrom : public DbFolder, public ::testing::WithParamInterface<std::int64_t> {};

// Takes a seeded database at version k through open_database and checks three things: the
// connection and file are sound, the schema equals that of a new file, and the old contents
// survived. The seeds differ by version, so the checks at the end depend on k.
TEST_P(UpgradeFrom, KeepsEveryRowAndEndsWithTheNewSchema) {
  const std::int64_t k = GetParam();
  make_database_at(db_path(), k);
  Json before;
  {
    // The block closes this connection before the upgrade begins, so it cannot stand in the way of
    // the exclusive transaction.
    auto conn = raw_open(db_path());
    before = contents_of(conn);
  }

  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ(integer(*conn, "PRAGMA user_version"), KNOWN_SCHEMA_VERSION);
  EXPECT_EQ(integer(*conn, "PRAGMA foreign_keys"), 1);
  EXPECT_FALSE(conn->in_transaction());
  EXPECT_EQ(conn->one<std::string>("PRAGMA integrity_check"), "ok");
  // migrate has already made this check before its COMMIT; repeating it here tests the file as it
  // was committed.
  EXPECT_EQ(integer(*conn, "SELECT count(*) FROM pragma_foreign_key_check"), 0);
  // The strongest check of the scripts: a database upgraded from version k must match a new one
  // down to the stored CREATE text, columns, flags and references.
  EXPECT_EQ(schema_of(*conn), fresh_schema());

  // Every old row is still there with every old value; rows only gain columns.
  const Json after = contents_of(*conn);
  // Walks the old tables, so tables that the upgrade adds are not looked at here, nor are the rows
  // that it puts into them. For k = 0 there are no old tables and the loop does nothing.
  for (const auto& [table, old_rows] : before.items()) {
    SCOPED_TRACE(table);
    ASSERT_TRUE(after.contains(table));
    const Json& new_rows = after.at(table);
    // An ASSERT, since the loop below uses one index for both arrays and must not run past the
    // shorter one.
    ASSERT_EQ(new_rows.size(), old_rows.size());
    for (std::size_t i = 0; i < old_rows.size(); ++i) {
      for (const auto& [column, value] : old_rows[i].items()) {
        // value() gives the filler text when the column is gone, so a dropped column shows up as a
        // named mismatch and not as an exception.
        EXPECT_EQ(new_rows[i].value(column, Json("<missing>")), value) << "row " << i << " column " << column;
      }
    }
  }

  // New columns take their defaults on old rows.
  if (k >= 2) {
    // DISTINCT folds accounts 1 and 2 into one row if both hold the defaults; any difference would
    // give a second row. Account 3, seeded from version 5, is left out because it is stored with a
    // changed-password flag of 1 and two failed logins.
    EXPECT_EQ(rows(*conn, "SELECT DISTINCT must_change_password, failed_logins, locked_until, password_changed_at, "
                          "pin_hash, failed_pins FROM users WHERE id IN (1, 2)"),
              Json::parse(R"([{"must_change_password":0,"failed_logins":0,"locked_until":null,
                               "password_changed_at":null,"pin_hash":null,"failed_pins":0}])"));
    // From version 6 the seeds include sale 5, which belongs to invoice 1. The older sales must
    // stay without an invoice.
    EXPECT_EQ(integer(*conn, "SELECT count(*) FROM sales WHERE invoice_id IS NOT NULL"), k >= 6 ? 1 : 0);
  }
  // Versions 2 and 3 have these tables with rows but without a version column, so the upgrade has
  // to fill in 1. From version 4 the seeds set higher values for customer 1 and account 2, and the
  // row comparison above covers those.
  if (k >= 2 && k < 4) {
    for (std::string_view table : {"customers", "items", "phones", "users", "people"}) {
      EXPECT_EQ(integer(*conn, "SELECT count(*) FROM " + std::string(table) + " WHERE version <> 1"), 0) << table;
    }
  }
  if (k < 5) {
    // The nine default rows: one for employee, eight for supervisor.
    EXPECT_EQ(integer(*conn, "SELECT count(*) FROM role_permissions"), 9);
  } else {
    // From version 5 the seeds add a viewer row and delete the employee's 'write' row, so the
    // total is 9 - 1 + 1 = 9 again and would not tell the edited set from the default one. The
    // viewer row does.
    EXPECT_EQ(integer(*conn, "SELECT count(*) FROM role_permissions WHERE role = 'viewer'"), 1)
        << "a role's edited permissions are not seeded again";
  }
}

// The end of Range is exclusive, so this covers 0 up to KNOWN_SCHEMA_VERSION - 1, and a new schema
// version adds its case without a change here. Version 0 stands for the empty file.
INSTANTIATE_TEST_SUITE_P(Versions, UpgradeFrom, ::testing::Range<std::int64_t>(0, KNOWN_SCHEMA_VERSION),
                         [](const ::testing::TestParamInfo<std::int64_t>& info) {
                           // Names the cases Version0, Version1 and so on, so that a failure shows
                           // the starting version directly.
                           return "Version" + std::to_string(info.param);
                         });

using OldDatabase = DbFolder;

// A sale marked as returned becomes a sale_returns row for its full quantity, total and cost. Sale
// 1, for example, gives 2 pieces, 10000 and 4000, dated by its returned_at; sale 4 has no such
// time and takes its created_at. A cash sale is refunded as 'cash', a credit one as 'legacy'. The
// new row's created_by is the sale's created_by and not its seller: sale 2 was sold by 1 and
// recorded by 2, and the return shows 2.
TEST_F(OldDatabase, Version2WholeSaleReturnsBecomeSaleReturnsOnTheirDays) {
  make_database_at(db_path(), 2);
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  // Sale 1 cash, sale 2 credit, sale 3 never returned, sale 4 returned
  // before return times were recorded (its own day then).
  EXPECT_EQ(rows(*conn,
                 "SELECT sale_id, quantity, amount, cost, refund, reason, created_by, created_at "
                 "FROM sale_returns ORDER BY id"),
            Json::parse(R"([
              {"sale_id":1,"quantity":2,"amount":10000,"cost":4000,"refund":"cash","reason":"","created_by":1,
               "created_at":"2026-01-07T15:30:00+03:00"},
              {"sale_id":2,"quantity":1,"amount":380000,"cost":300000,"refund":"legacy","reason":"","created_by":2,
               "created_at":"2026-01-09T09:15:00+03:00"},
              {"sale_id":4,"quantity":1,"amount":5000,"cost":2000,"refund":"cash","reason":"","created_by":1,
               "created_at":"2026-01-10T10:00:00+03:00"}])"));
  // The upgrade links no old sale to a debt, not even credit sale 2.
  EXPECT_EQ(integer(*conn, "SELECT count(*) FROM sales WHERE debt_id IS NOT NULL"), 0);
}

// Each old payment takes its own id as receipt number. A voided one is numbered too and stays
// voided, as payment 2 shows with number 2.
TEST_F(OldDatabase, Version2PaymentsBecomeTheirOwnCashReceipts) {
  make_database_at(db_path(), 2);
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ(rows(*conn, "SELECT id, receipt_no, kind, source, voided FROM payments ORDER BY id"),
            Json::parse(R"([{"id":1,"receipt_no":1,"kind":"payment","source":"cash","voided":0},
                            {"id":2,"receipt_no":2,"kind":"payment","source":"cash","voided":1}])"));
}

// Version 2 has no plan column, so the rebuild must fill in 'installments' and leave due_date null
// and skipped_months empty. That combination is what the new CHECK demands of a debt with a
// monthly amount, so the existing schedule is kept as it was.
TEST_F(OldDatabase, Version2DebtsBecomeInstalmentDebts) {
  make_database_at(db_path(), 2);
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  EXPECT_EQ(rows(*conn, "SELECT id, plan, monthly, due_date, skipped_months FROM debts"),
            Json::parse(R"([{"id":1,"plan":"installments","monthly":50000,"due_date":null,"skipped_months":""}])"));
  // The rebuilt table still refuses what its CHECK forbids.
  EXPECT_FALSE(conn->exec("UPDATE debts SET due_date = '2026-03-01' WHERE id = 1"));
}

// Starts at version 4, where the accounts already have a version column. Account 2 is at version 2
// through its seed's UPDATE, so a rebuild that reset the column to 1 would show here.
TEST_F(OldDatabase, Version4AccountsKeepRoleAndPasswordWithCountersCleared) {
  make_database_at(db_path(), 4);
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  // The expected text is joined from three pieces to place kHash1 in the middle; a raw string
  // literal cannot refer to a constant.
  EXPECT_EQ(rows(*conn,
                 "SELECT id, username, role, password_hash, active, version, must_change_password, failed_logins "
                 "FROM users ORDER BY id"),
            Json::parse(std::string(R"([{"id":1,"username":"Admin","role":"admin","password_hash":")") +
                        std::string(kHash1) +
                        R"(","active":1,"version":1,"must_change_password":0,"failed_logins":0},
                {"id":2,"username":"sara","role":"employee",
                 "password_hash":"$argon2id$v=19$m=19456,t=2,p=1$b3RoZXJzYWx0$aGFzaDJoYXNoMmhhc2gy",
                 "active":0,"version":2,"must_change_password":0,"failed_logins":0}])"));
  // The rebuilt table takes the new roles and still ignores case in names.
  EXPECT_TRUE(conn->exec("UPDATE users SET role = 'supervisor' WHERE id = 2"));
  // The other values would be accepted for a new account, as the guest case above shows, which
  // leaves the clash between 'SARA' and the stored 'sara' as the reason for refusal.
  EXPECT_FALSE(conn->exec("INSERT INTO users (username, display_name, role, password_hash, created_at) "
                          "VALUES ('SARA', 'x', 'viewer', 'x', 't')"));
  // Sessions still point at their account after the rebuild.
  EXPECT_FALSE(conn->exec("DELETE FROM users WHERE id = 1"));
}

// ---------------------------------------------------------------------------
// Upgrades that fail leave everything as it was.

struct BrokenCase {
  // Used as the gtest case name, with the same limits as in ConstraintCase.
  std::string name;
  std::string bad_rows;  // written with foreign keys off, as an old build could
  // Tells apart the two ways to fail: Sql when a statement in a script is refused midway,
  // BrokenReferences when the scripts all ran but the check before COMMIT found dangling rows.
  DbError::Kind kind;
  std::int64_t broken_rows;  // BrokenReferences only
  std::string text;          // a part of the error text
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

class FailedUpgrade : public DbFolder, public ::testing::WithParamInterface<BrokenCase> {};

// Compares the file before and after two failed upgrades. The first calls migrate directly, so the
// connection can still be examined after the failure; the second goes through open_database, which
// hands back an error and no connection.
TEST_P(FailedUpgrade, KeepsOldVersionTablesAndRowsAndTurnsForeignKeysBackOn) {
  const BrokenCase& c = GetParam();
  make_database_at(db_path(), 2, c.bad_rows);
  Json schema_before;
  Json rows_before;
  {
    auto conn = raw_open(db_path());
    // Taken through a separate connection after the bad rows are in, so the later comparison
    // covers those rows as well.
    schema_before = schema_of(conn);
    rows_before = contents_of(conn);
  }

  {
    auto conn = raw_open(db_path());
    ASSERT_TRUE(init_connection(conn));
    // `existed` is true and the version is 2, so migrate first writes a backup and then starts the
    // scripts. The failure looked for here must come from the scripts or the reference check.
    auto migrated = migrate(conn, true, backups_dir());
    ASSERT_FALSE(migrated) << "the upgrade went through";
    EXPECT_EQ(migrated.error().kind, c.kind) << migrated.error().text();
    if (c.kind == DbError::Kind::BrokenReferences) {
      EXPECT_EQ(migrated.error().found, c.broken_rows);
    }
    EXPECT_NE(migrated.error().text().find(c.text), std::string::npos) << migrated.error().text();
    EXPECT_FALSE(conn.in_transaction());
    EXPECT_EQ(integer(conn, "PRAGMA foreign_keys"), 1);
    // user_version is written inside the transaction, after each script, so the rollback must
    // bring back 2 even though later versions had been set.
    EXPECT_EQ(integer(conn, "PRAGMA user_version"), 2);
  }

  // open_database reports the same failure.
  auto reopened = open_database(db_path(), backups_dir());
  // The first failure left the file at version 2, so this attempt runs the same scripts over the
  // same rows and meets the same error.
  ASSERT_FALSE(reopened);
  EXPECT_EQ(reopened.error().kind, c.kind);

  // A new connection reads what is really in the file, independent of the state of the one that
  // failed.
  auto conn = raw_open(db_path());
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 2);
  EXPECT_EQ(schema_of(conn), schema_before);
  EXPECT_EQ(contents_of(conn), rows_before);
}

// The first case stores two sessions of account 99, and the reference check reports both, so found
// is 2. The second stores one debt of customer 99 in a table that gets rebuilt, and found is 1.
// The third is a returned sale with total 0 and cost -1: version 2 stores it, but a CHECK met
// during the scripts refuses it, so the upgrade stops before the reference check.
INSTANTIATE_TEST_SUITE_P(
    Version2, FailedUpgrade,
    ::testing::Values(
        BrokenCase{"SessionsOfMissingAccount",
                   "INSERT INTO sessions (token_hash, user_id, device, created_at, last_seen) "
                   "VALUES ('a1', 99, 'd', 't', 't'), ('a2', 99, 'd', 't', 't')",
                   DbError::Kind::BrokenReferences, 2, "leave 2 rows pointing at missing rows; nothing was changed"},
        BrokenCase{"RebuiltDebtOfMissingCustomer",
                   "INSERT INTO debts (customer_id, kind, total, down_payment, monthly, alert_day, due_day, "
                   "first_year, first_month, created_by, created_at) VALUES (99, 'x', 100, 0, 10, 1, 1, 2026, 1, 1, 't')",
                   DbError::Kind::BrokenReferences, 1, "leave 1 rows"},
        BrokenCase{"ReturnedSaleThatNoReturnRowAccepts",
                   "INSERT INTO sales (item_id, quantity, unit_price, total, cost, profit, payment, returned, "
                   "returned_at, created_by, created_at) VALUES (1, 1, 0, 0, -1, 1, 'cash', 1, 't', 1, 't')",
                   DbError::Kind::Sql, 0, "CHECK constraint failed"}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// Another process holding the write lock makes BEGIN EXCLUSIVE fail; the
// foreign keys switched off for the upgrade must not stay off.
TEST_F(OldDatabase, LockedByAnotherConnectionFailsAndTurnsForeignKeysBackOn) {
  // Version 3 still has scripts to run; at the known version migrate would return before it asked
  // for a lock.
  make_database_at(db_path(), 3);
  auto holder = raw_open(db_path());
  auto held = testing::BareTransaction::begin(holder);
  ASSERT_TRUE(held);

  auto conn = raw_open(db_path());
  ASSERT_TRUE(init_connection(conn));
  // Has to follow init_connection, which sets the timeout. With 0, BEGIN EXCLUSIVE reports
  // SQLITE_BUSY at once and the test does not sit through the normal wait.
  sqlite3_busy_timeout(conn.handle(), 0);
  auto migrated = migrate(conn, true, backups_dir());
  ASSERT_FALSE(migrated);
  EXPECT_EQ(migrated.error().kind, DbError::Kind::Sql);
  EXPECT_EQ(migrated.error().sqlite.code, SQLITE_BUSY) << migrated.error().text();
  EXPECT_EQ(integer(conn, "PRAGMA foreign_keys"), 1);
  // BEGIN itself failed, so run_scripts returned without a transaction to roll back, and migrate
  // went on to switch foreign keys on again.
  EXPECT_FALSE(conn.in_transaction());

  // Ends the other connection's transaction first, so the version is read with no lock in the way.
  ASSERT_TRUE(held->rollback());
  EXPECT_EQ(integer(conn, "PRAGMA user_version"), 3);
}

// ---------------------------------------------------------------------------
// Databases that need no upgrade, or cannot have one, are left byte for byte.

struct UntouchedCase {
  std::string name;
  // The user_version written into an otherwise current database.
  std::int64_t version;
  std::string error;  // a part of the error text; empty: opens
};

void PrintTo(const UntouchedCase& c, std::ostream* os) { *os << c.name; }

class UntouchedDatabase : public DbFolder, public ::testing::WithParamInterface<UntouchedCase> {};

// Builds a complete current database, changes nothing but its version number, and opens it again.
// Whether the second opening succeeds or is refused, the file must not change by a single byte.
TEST_P(UntouchedDatabase, KeepsItsBytes) {
  const UntouchedCase& c = GetParam();
  {
    auto conn = open_database(db_path(), backups_dir());
    ASSERT_TRUE(conn) << conn.error().text();
    exec_ok(*conn, kBaseRows);
    // The tables keep their current shape whatever number is written, so it is the number alone
    // that decides how the second opening goes.
    exec_ok(*conn, "PRAGMA user_version = " + std::to_string(c.version));
  }
  // When the last connection to a WAL database closes, SQLite moves the log into the main file and
  // deletes it. A log still present here would mean that the bytes read next lack some of the
  // data.
  ASSERT_FALSE(fs::exists(db_path().string() + "-wal")) << "the file should be complete on its own";
  const std::string bytes = file_bytes(db_path());

  {
    // The block closes this connection too, so the bytes compared afterwards include anything that
    // closing might write.
    auto conn = open_database(db_path(), backups_dir());
    if (c.error.empty()) {
      ASSERT_TRUE(conn) << conn.error().text();
      EXPECT_EQ(integer(*conn, "PRAGMA user_version"), c.version);
    } else {
      ASSERT_FALSE(conn);
      EXPECT_NE(conn.error().text().find(c.error), std::string::npos) << conn.error().text();
      // The two refusals come from different places. A newer version is turned away by
      // open_database before it touches the journal mode; a negative one gets as far as migrate,
      // which reports it as a plain Sql error, so found and known are checked for the newer case
      // alone.
      if (c.version > KNOWN_SCHEMA_VERSION) {
        EXPECT_EQ(conn.error().kind, DbError::Kind::TooNew);
        EXPECT_EQ(conn.error().found, c.version);
        EXPECT_EQ(conn.error().known, KNOWN_SCHEMA_VERSION);
      }
    }
  }
  EXPECT_EQ(file_bytes(db_path()), bytes);
  // Each of the three cases leaves migrate, or open_database before it, ahead of the backup step.
  EXPECT_FALSE(fs::exists(backups_dir()));
}

// The numbers in the expected text are built from KNOWN_SCHEMA_VERSION, so these cases stay right
// when the schema moves on.
INSTANTIATE_TEST_SUITE_P(
    Versions, UntouchedDatabase,
    ::testing::Values(UntouchedCase{"Current", KNOWN_SCHEMA_VERSION, ""},
                      UntouchedCase{"Newer", KNOWN_SCHEMA_VERSION + 1,
                                    "newer version (schema " + std::to_string(KNOWN_SCHEMA_VERSION + 1) +
                                        ", this program knows " + std::to_string(KNOWN_SCHEMA_VERSION) + ")"},
                      UntouchedCase{"Negative", -1, "unknown schema version -1"}),
    [](const ::testing::TestParamInfo<UntouchedCase>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// The start-up prune of idempotency keys.

using IdempotencyPrune = DbFolder;

// Old keys go, finished or not; a claim without an answer goes at any age,
// since no request of an earlier process can still be running.
TEST_F(IdempotencyPrune, DeletesKeysOlderThan30DaysAndEveryClaimWithoutAnAnswer) {
  // With `now` at noon on 10 March 2026, 30 days back is noon on 8 February. 'old-finished' lies
  // one second before that and goes. 'boundary' equals the cutoff and stays, because the
  // comparison is a strict less-than. 'young-pending' is one hour old but has a NULL status, so
  // the second DELETE takes it.
  auto conn = open_database(db_path(), backups_dir());
  ASSERT_TRUE(conn) << conn.error().text();
  exec_ok(*conn, R"sql(
INSERT INTO idempotency (key, path, status, body, created_at) VALUES
  ('old-finished', '/api/sales', 200, '{}', '2026-02-08T11:59:59+03:00'),
  ('old-pending', '/api/sales', NULL, NULL, '2026-02-08T11:59:59.999+03:00'),
  ('boundary', '/api/sales', 200, '{}', '2026-02-08T12:00:00+03:00'),
  ('young-finished', '/api/sales', 200, '{}', '2026-02-09T08:00:00+03:00'),
  ('young-pending', '/api/sales', NULL, NULL, '2026-03-10T11:00:00+03:00');
)sql");
  // A fixed time keeps the cutoff exact. It has the same offset and form as the stored times,
  // which matters because they are compared as text: 11:59:59.999 sorts before 12:00:00 at the
  // hour digits, fraction or not.
  auto now = parse_rfc3339("2026-03-10T12:00:00+03:00");
  ASSERT_TRUE(now);

  auto pruned = prune_idempotency(*conn, *now);
  ASSERT_TRUE(pruned) << pruned.error().text();
  // The alias is there because names() reads a column called `name`.
  EXPECT_EQ(names(*conn, "SELECT key AS name FROM idempotency"),
            (std::set<std::string>{"boundary", "young-finished"}));
}

}  // namespace
}  // namespace dremo
