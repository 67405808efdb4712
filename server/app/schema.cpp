#include "app/schema.h"

namespace dremo {

namespace {

// 1: settings and the append-only audit trail.
constexpr std::string_view kScript1 = R"sql(
CREATE TABLE meta (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
) STRICT;

CREATE TABLE audit_log (
  seq INTEGER PRIMARY KEY,
  at TEXT NOT NULL,
  actor TEXT NOT NULL,
  device TEXT NOT NULL,
  action TEXT NOT NULL,
  entity TEXT NOT NULL,
  entity_id TEXT NOT NULL,
  before TEXT,
  after TEXT,
  prev_hash TEXT NOT NULL,
  hash TEXT NOT NULL UNIQUE
) STRICT;

CREATE TRIGGER audit_log_no_update BEFORE UPDATE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is append-only');
END;

CREATE TRIGGER audit_log_no_delete BEFORE DELETE ON audit_log
BEGIN
  SELECT RAISE(ABORT, 'audit_log is append-only');
END;
)sql";

// 2: the shop's records in their first shapes.
constexpr std::string_view kScript2 = R"sql(
CREATE TABLE users (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  display_name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('admin', 'employee')),
  password_hash TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE sessions (
  token_hash TEXT PRIMARY KEY,
  user_id INTEGER NOT NULL REFERENCES users (id),
  device TEXT NOT NULL,
  created_at TEXT NOT NULL,
  last_seen TEXT NOT NULL
) STRICT;

CREATE TABLE people (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  active INTEGER NOT NULL DEFAULT 1
) STRICT;

CREATE TABLE customers (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  phone TEXT NOT NULL DEFAULT '',
  notes TEXT NOT NULL DEFAULT '',
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX customers_name ON customers (name);
CREATE INDEX customers_phone ON customers (phone);

CREATE TABLE debts (
  id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers (id),
  kind TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  total INTEGER NOT NULL CHECK (total > 0),
  down_payment INTEGER NOT NULL CHECK (down_payment >= 0),
  monthly INTEGER NOT NULL CHECK (monthly > 0),
  alert_day INTEGER NOT NULL,
  due_day INTEGER NOT NULL,
  first_year INTEGER NOT NULL,
  first_month INTEGER NOT NULL,
  giver_id INTEGER REFERENCES people (id),
  opening INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  cancelled INTEGER NOT NULL DEFAULT 0,
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX debts_customer ON debts (customer_id);

CREATE TABLE payments (
  id INTEGER PRIMARY KEY,
  debt_id INTEGER NOT NULL REFERENCES debts (id),
  amount INTEGER NOT NULL CHECK (amount > 0),
  received_by INTEGER REFERENCES people (id),
  opening INTEGER NOT NULL DEFAULT 0,
  note TEXT NOT NULL DEFAULT '',
  voided INTEGER NOT NULL DEFAULT 0,
  void_reason TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX payments_debt ON payments (debt_id);

CREATE TABLE items (
  id INTEGER PRIMARY KEY,
  category TEXT NOT NULL CHECK (category IN ('accessory', 'perfume', 'watch', 'box', 'other')),
  name TEXT NOT NULL,
  unit TEXT NOT NULL CHECK (unit IN ('piece', 'gram', 'ml')),
  quantity INTEGER NOT NULL DEFAULT 0 CHECK (quantity >= 0),
  unit_cost INTEGER NOT NULL DEFAULT 0 CHECK (unit_cost >= 0),
  sale_price INTEGER NOT NULL DEFAULT 0 CHECK (sale_price >= 0),
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  UNIQUE (category, name)
) STRICT;

CREATE TABLE stock_moves (
  id INTEGER PRIMARY KEY,
  item_id INTEGER NOT NULL REFERENCES items (id),
  kind TEXT NOT NULL CHECK (kind IN ('opening', 'purchase', 'sale', 'return', 'adjust')),
  quantity INTEGER NOT NULL,
  unit_cost INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX stock_moves_item ON stock_moves (item_id);

CREATE TABLE phones (
  id INTEGER PRIMARY KEY,
  imei TEXT NOT NULL UNIQUE,
  brand TEXT NOT NULL,
  model TEXT NOT NULL,
  specs TEXT NOT NULL DEFAULT '',
  condition TEXT NOT NULL CHECK (condition IN ('new', 'used')),
  cost INTEGER NOT NULL CHECK (cost >= 0),
  price_min INTEGER NOT NULL CHECK (price_min >= 0),
  price_max INTEGER NOT NULL CHECK (price_max >= price_min),
  status TEXT NOT NULL DEFAULT 'in_stock' CHECK (status IN ('in_stock', 'sold')),
  seller_name TEXT NOT NULL DEFAULT '',
  seller_phone TEXT NOT NULL DEFAULT '',
  opening INTEGER NOT NULL DEFAULT 0,
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE sales (
  id INTEGER PRIMARY KEY,
  item_id INTEGER REFERENCES items (id),
  phone_id INTEGER REFERENCES phones (id),
  quantity INTEGER NOT NULL CHECK (quantity > 0),
  unit_price INTEGER NOT NULL CHECK (unit_price >= 0),
  total INTEGER NOT NULL,
  cost INTEGER NOT NULL,
  profit INTEGER NOT NULL,
  payment TEXT NOT NULL CHECK (payment IN ('cash', 'credit')),
  seller_id INTEGER REFERENCES people (id),
  note TEXT NOT NULL DEFAULT '',
  returned INTEGER NOT NULL DEFAULT 0,
  returned_at TEXT,
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL,
  CHECK ((item_id IS NULL) <> (phone_id IS NULL))
) STRICT;
CREATE INDEX sales_created ON sales (created_at);

CREATE TABLE withdrawals (
  id INTEGER PRIMARY KEY,
  person_id INTEGER NOT NULL REFERENCES people (id),
  amount INTEGER NOT NULL CHECK (amount > 0),
  note TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE expenses (
  id INTEGER PRIMARY KEY,
  category TEXT NOT NULL,
  amount INTEGER NOT NULL CHECK (amount > 0),
  note TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;

CREATE TABLE day_closes (
  day TEXT PRIMARY KEY,
  opening_cash INTEGER NOT NULL,
  expected INTEGER NOT NULL,
  counted INTEGER NOT NULL,
  difference INTEGER NOT NULL,
  note TEXT NOT NULL DEFAULT '',
  audit_head TEXT NOT NULL,
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;
)sql";

// 3: debts on account, partial returns, debt adjustments, receipts and
// customer credit. The old whole-sale returns become sale_returns rows on
// their own days, so days already closed keep their expected cash.
constexpr std::string_view kScript3 = R"sql(
CREATE TABLE debts_new (
  id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers (id),
  kind TEXT NOT NULL,
  description TEXT NOT NULL DEFAULT '',
  total INTEGER NOT NULL CHECK (total > 0),
  down_payment INTEGER NOT NULL CHECK (down_payment >= 0),
  plan TEXT NOT NULL DEFAULT 'installments' CHECK (plan IN ('installments', 'open')),
  monthly INTEGER CHECK (monthly > 0),
  alert_day INTEGER,
  due_day INTEGER,
  first_year INTEGER,
  first_month INTEGER,
  due_date TEXT,
  skipped_months TEXT NOT NULL DEFAULT '',
  giver_id INTEGER REFERENCES people (id),
  opening INTEGER NOT NULL DEFAULT 0,
  notes TEXT NOT NULL DEFAULT '',
  cancelled INTEGER NOT NULL DEFAULT 0,
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL,
  CHECK (
    (plan = 'installments' AND monthly IS NOT NULL AND alert_day IS NOT NULL AND due_day IS NOT NULL
      AND first_year IS NOT NULL AND first_month IS NOT NULL AND due_date IS NULL)
    OR (plan = 'open' AND monthly IS NULL AND alert_day IS NULL AND due_day IS NULL
      AND first_year IS NULL AND first_month IS NULL AND skipped_months = '')
  )
) STRICT;
INSERT INTO debts_new (id, customer_id, kind, description, total, down_payment, plan, monthly, alert_day,
                       due_day, first_year, first_month, due_date, giver_id, opening, notes, cancelled,
                       created_by, created_at)
  SELECT id, customer_id, kind, description, total, down_payment, 'installments', monthly, alert_day,
         due_day, first_year, first_month, NULL, giver_id, opening, notes, cancelled, created_by, created_at
  FROM debts;
DROP TABLE debts;
ALTER TABLE debts_new RENAME TO debts;
CREATE INDEX debts_customer ON debts (customer_id);

ALTER TABLE sales ADD COLUMN debt_id INTEGER REFERENCES debts (id);

CREATE TABLE sale_returns (
  id INTEGER PRIMARY KEY,
  sale_id INTEGER NOT NULL REFERENCES sales (id),
  quantity INTEGER NOT NULL CHECK (quantity > 0),
  amount INTEGER NOT NULL CHECK (amount >= 0),
  cost INTEGER NOT NULL CHECK (cost >= 0),
  refund TEXT NOT NULL CHECK (refund IN ('cash', 'debt', 'legacy')),
  reason TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX sale_returns_sale ON sale_returns (sale_id);
INSERT INTO sale_returns (sale_id, quantity, amount, cost, refund, reason, created_by, created_at)
  SELECT id, quantity, total, cost, CASE WHEN payment = 'cash' THEN 'cash' ELSE 'legacy' END, '',
         created_by, COALESCE(returned_at, created_at)
  FROM sales
  WHERE returned = 1
  ORDER BY id;

CREATE TABLE debt_adjustments (
  id INTEGER PRIMARY KEY,
  debt_id INTEGER NOT NULL REFERENCES debts (id),
  kind TEXT NOT NULL CHECK (kind IN ('addition', 'return', 'discount', 'correction')),
  amount INTEGER NOT NULL CHECK (amount <> 0),
  description TEXT NOT NULL DEFAULT '',
  reason TEXT NOT NULL DEFAULT '',
  sale_id INTEGER REFERENCES sales (id),
  return_id INTEGER REFERENCES sale_returns (id),
  voided INTEGER NOT NULL DEFAULT 0,
  void_reason TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL,
  CHECK (kind = 'correction' OR amount > 0)
) STRICT;
CREATE INDEX debt_adjustments_debt ON debt_adjustments (debt_id);

ALTER TABLE payments ADD COLUMN kind TEXT NOT NULL DEFAULT 'payment' CHECK (kind IN ('payment', 'refund'));
ALTER TABLE payments ADD COLUMN source TEXT NOT NULL DEFAULT 'cash' CHECK (source IN ('cash', 'credit'));
ALTER TABLE payments ADD COLUMN receipt_no INTEGER;
UPDATE payments SET receipt_no = id;

CREATE TABLE customer_credits (
  id INTEGER PRIMARY KEY,
  customer_id INTEGER NOT NULL REFERENCES customers (id),
  amount INTEGER NOT NULL CHECK (amount <> 0),
  payment_id INTEGER REFERENCES payments (id),
  note TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;
CREATE INDEX customer_credits_customer ON customer_credits (customer_id);
)sql";

// 4: edit versions for the records several computers edit, and the
// idempotency cache (deliberately not STRICT).
constexpr std::string_view kScript4 = R"sql(
ALTER TABLE customers ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE items ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE phones ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE users ADD COLUMN version INTEGER NOT NULL DEFAULT 1;
ALTER TABLE people ADD COLUMN version INTEGER NOT NULL DEFAULT 1;

CREATE TABLE idempotency (
  key TEXT PRIMARY KEY,
  path TEXT NOT NULL,
  status INTEGER,
  body TEXT,
  created_at TEXT NOT NULL
);
CREATE INDEX idempotency_created ON idempotency (created_at);
)sql";

// 5: four roles and the sign-in safety fields. The role CHECK can only
// change by rebuilding the table; accounts keep their id, role and password.
constexpr std::string_view kScript5 = R"sql(
CREATE TABLE users_new (
  id INTEGER PRIMARY KEY,
  username TEXT NOT NULL UNIQUE COLLATE NOCASE,
  display_name TEXT NOT NULL,
  role TEXT NOT NULL CHECK (role IN ('admin', 'supervisor', 'employee', 'viewer')),
  password_hash TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  created_at TEXT NOT NULL,
  version INTEGER NOT NULL DEFAULT 1,
  must_change_password INTEGER NOT NULL DEFAULT 0,
  failed_logins INTEGER NOT NULL DEFAULT 0,
  locked_until TEXT,
  password_changed_at TEXT
) STRICT;
INSERT INTO users_new (id, username, display_name, role, password_hash, active, created_at, version)
  SELECT id, username, display_name, role, password_hash, active, created_at, version
  FROM users;
DROP TABLE users;
ALTER TABLE users_new RENAME TO users;

CREATE TABLE role_permissions (
  role TEXT NOT NULL CHECK (role IN ('supervisor', 'employee', 'viewer')),
  perm TEXT NOT NULL,
  PRIMARY KEY (role, perm)
) STRICT, WITHOUT ROWID;
INSERT INTO role_permissions (role, perm) VALUES
  ('supervisor', 'write'),
  ('supervisor', 'debts.void'),
  ('supervisor', 'debts.adjust'),
  ('supervisor', 'sales.return'),
  ('supervisor', 'stock.manage'),
  ('supervisor', 'people.manage'),
  ('supervisor', 'backups'),
  ('supervisor', 'audit.view'),
  ('employee', 'write');
)sql";

// 6: multi-line invoices; earlier sales keep no invoice.
constexpr std::string_view kScript6 = R"sql(
CREATE TABLE sale_invoices (
  id INTEGER PRIMARY KEY,
  payment TEXT NOT NULL CHECK (payment IN ('cash', 'credit')),
  total INTEGER NOT NULL CHECK (total >= 0),
  paid_now INTEGER NOT NULL DEFAULT 0 CHECK (paid_now >= 0),
  customer_id INTEGER REFERENCES customers (id),
  debt_id INTEGER REFERENCES debts (id),
  payment_id INTEGER REFERENCES payments (id),
  seller_id INTEGER REFERENCES people (id),
  note TEXT NOT NULL DEFAULT '',
  created_by INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL
) STRICT;
ALTER TABLE sales ADD COLUMN invoice_id INTEGER REFERENCES sale_invoices (id);
CREATE INDEX sales_invoice ON sales (invoice_id) WHERE invoice_id IS NOT NULL;
)sql";

// 7: PINs and one-time manager approvals.
constexpr std::string_view kScript7 = R"sql(
ALTER TABLE users ADD COLUMN pin_hash TEXT;
ALTER TABLE users ADD COLUMN failed_pins INTEGER NOT NULL DEFAULT 0;

CREATE TABLE approvals (
  id INTEGER PRIMARY KEY,
  token_hash TEXT NOT NULL UNIQUE,
  perm TEXT NOT NULL,
  approver_id INTEGER NOT NULL REFERENCES users (id),
  requester_id INTEGER NOT NULL REFERENCES users (id),
  created_at TEXT NOT NULL,
  expires_at TEXT NOT NULL,
  used_at TEXT,
  used_by TEXT
) STRICT;
)sql";

// 8: lookups the day close makes on long books: when a payment was voided
// or a debt cancelled (the first such audit line), which were voided or
// cancelled around a time, and payments and debts by the time they were
// recorded.
constexpr std::string_view kScript8 = R"sql(
CREATE INDEX audit_log_action_entity ON audit_log (action, entity_id, at);
CREATE INDEX audit_log_action_at ON audit_log (action, at);
CREATE INDEX payments_created ON payments (created_at);
CREATE INDEX debts_created ON debts (created_at);
)sql";

// 9: the cash book's sums over a stretch of time (a close window, a month)
// on long books: returns, expenses and withdrawals by the time they were
// recorded.
constexpr std::string_view kScript9 = R"sql(
CREATE INDEX sale_returns_created ON sale_returns (created_at);
CREATE INDEX expenses_created ON expenses (created_at);
CREATE INDEX withdrawals_created ON withdrawals (created_at);
)sql";

}  // namespace

// The position is the version a script starts from: MIGRATIONS[4] is kScript5 and takes a database
// from version 4 to 5, so a new script goes at the end and the order must not change.
// KNOWN_SCHEMA_VERSION fixes the size, so raise it together with the list. A tenth script with the
// constant still 9 does not compile, but a constant of 10 with nine scripts does, leaving an empty
// last entry. The extern declaration in the included header gives this constexpr array external
// linkage; without it the name would be private here and users elsewhere would fail to link. The
// views point at literals that live for the whole program.
constexpr std::array<std::string_view, KNOWN_SCHEMA_VERSION> MIGRATIONS = {
    kScript1, kScript2, kScript3, kScript4, kScript5, kScript6, kScript7, kScript8, kScript9,
};

}  // namespace dremo
