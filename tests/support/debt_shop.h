// A synthetic shop's customers and debts in one SQL batch, for tests and
// benchmarks that need many: plans of 3 to 10 instalments or on account,
// every 50th debt cancelled.
#pragma once

#include <cstdint>
#include <string>

#include <fmt/format.h>

namespace dremo::testing {

// `customers` customers and `debts` debts, the debts made by user `user`.
inline std::string debt_shop_sql(int customers, int debts, std::int64_t user) {
  return fmt::format(R"sql(
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {customers})
INSERT INTO customers (name, phone, notes, created_at)
  SELECT 'زبون ' || i, '0770' || printf('%07d', i), '', '2025-01-01T10:00:00+03:00' FROM n;
WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < {debts})
INSERT INTO debts (customer_id, kind, description, total, down_payment, plan, monthly, alert_day, due_day,
                   first_year, first_month, due_date, cancelled, created_by, created_at)
  SELECT (i % {customers}) + 1,
         CASE i % 4 WHEN 0 THEN 'هاتف' WHEN 1 THEN 'عطر' WHEN 2 THEN 'ساعة' ELSE 'إكسسوار' END,
         'وصف ' || i, 100000 + (i % 50) * 10000, (i % 4) * 10000,
         CASE WHEN i % 10 < 7 THEN 'installments' ELSE 'open' END,
         CASE WHEN i % 10 < 7 THEN 20000 + (i % 8) * 5000 END,
         CASE WHEN i % 10 < 7 THEN 1 + i % 10 END,
         CASE WHEN i % 10 < 7 THEN 15 + i % 10 END,
         CASE WHEN i % 10 < 7 THEN 2025 + i % 2 END,
         CASE WHEN i % 10 < 7 THEN 1 + i % 12 END,
         CASE WHEN i % 10 >= 7 THEN printf('2026-%02d-28', 1 + i % 12) END,
         CASE WHEN i % 50 = 0 THEN 1 ELSE 0 END,
         {user}, printf('2025-%02d-%02dT10:00:00+03:00', 1 + i % 12, 1 + i % 28)
  FROM n;
)sql",
                     fmt::arg("customers", customers), fmt::arg("debts", debts), fmt::arg("user", user));
}

}  // namespace dremo::testing
