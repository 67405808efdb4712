/*
 * Fills a database that has no accounts with a sample shop taken from constant tables, and words
 * the outcome as one line for start-up. seed_demo counts the users, draws and hashes the
 * passwords, then hands write_now a closure that counts again and does the inserts. Later rows use
 * the ids of earlier ones, so accounts and people go in before debts, and a customer before its
 * debt. DemoLoaded carries out the plain passwords of two accounts; the others are lost when
 * seed_demo returns.
 */
#include "app/demo.h"

#include <fmt/format.h>
#include <sodium.h>

#include <array>

#include "platform/audit.h"
#include "platform/crypto.h"
#include "platform/db.h"
#include "platform/write.h"
#include "stock/stock.h"
#include "team/team.h"

namespace dremo {

namespace {

// The display name is not held here: it comes from kDemoStaffNames at the same index. With letters
// 5, the admin gets a password of 8 characters.
struct DemoAccount {
  const char* username;
  const char* role;
  int letters;  // the password: this many letters, then three digits
};

// In the order of kDemoStaffNames, which are also the shop's people.
constexpr std::array<DemoAccount, kDemoStaffNames.size()> kAccounts = {{
    {"admin", "admin", 5},
    {"zainab", "employee", 8},
    {"hussein", "employee", 6},
    {"mariam", "employee", 4},
    {"mustafa", "employee", 7},
}};

// months_back sets first_year and first_month, counted back from the current month. paid becomes a
// single payment row, or none when it is zero.
struct DemoDebt {
  const char* customer;
  const char* phone;
  const char* kind;
  std::int64_t total, down_payment, monthly;
  int months_back;
  std::int64_t paid;
  int alert_day, due_day;
};

// The rows show different states of repayment. The first owes 1'200'000 - 200'000 = 1'000'000 and
// has paid 300'000, three months at 100'000. The second started two months back but has paid one
// month's 25'000. The fourth has paid its whole 300'000 - 100'000 = 200'000, and the last starts
// this month with nothing paid.
constexpr std::array<DemoDebt, 5> kDebts = {{
    {"علي حسين", "07701234561", "موبايل", 1'200'000, 200'000, 100'000, 3, 300'000, 25, 27},
    {"فاطمة جاسم", "07801234562", "عطور", 150'000, 50'000, 25'000, 2, 25'000, 10, 15},
    {"كرار عباس", "07501234563", "إكسسوارات", 90'000, 0, 30'000, 1, 0, 25, 27},
    {"نور الهدى", "07711234564", "ساعات", 300'000, 100'000, 50'000, 4, 200'000, 10, 15},
    {"سجاد محمد", "07821234565", "موبايل", 800'000, 300'000, 125'000, 0, 0, 25, 27},
}};

// quantity is counted in unit, so 250 with gram means 250 grams.
struct DemoItem {
  const char* category;
  const char* name;
  const char* unit;
  std::int64_t quantity, unit_cost, sale_price;
};

constexpr std::array<DemoItem, 7> kItems = {{
    {"accessory", "شاحن سامسونج 25W", "piece", 15, 8'000, 15'000},
    {"accessory", "واير تايب سي", "piece", 30, 1'000, 3'000},
    {"accessory", "سماعة بلوتوث", "piece", 8, 12'000, 25'000},
    {"perfume", "عود ملكي (زيت)", "gram", 250, 1'000, 2'500},
    {"perfume", "مسك أبيض (زيت)", "gram", 180, 700, 2'000},
    {"box", "علبة عطر 30 مل", "piece", 40, 1'500, 0},
    {"watch", "ساعة كاسيو رجالي", "piece", 5, 35'000, 60'000},
}};

struct DemoPhone {
  const char* imei;
  const char* brand;
  const char* model;
  const char* specs;
  const char* condition;
  std::int64_t cost, price_min, price_max;
  const char* seller_name;
};

// The used phone names its seller; the two new ones store an empty string, not null. price_min
// stays above cost in each row, as 470'000 over 420'000 in the first.
constexpr std::array<DemoPhone, 3> kPhones = {{
    {"356789012345671", "Samsung", "Galaxy A55", "8GB/256GB أزرق", "new", 420'000, 470'000, 500'000, ""},
    {"356789012345672", "Apple", "iPhone 13", "128GB أسود", "used", 520'000, 590'000, 630'000, "عباس فاضل"},
    {"356789012345673", "Xiaomi", "Redmi Note 13", "8GB/128GB", "new", 230'000, 260'000, 280'000, ""},
}};

// Lower-case Latin letters then three digits, from the system's generator.
std::string demo_password(int letters) {
  // libsodium has to be initialised before its generator is used. randombytes_uniform excludes its
  // upper bound and favours no value, so 26 yields a to z and 10 yields 0 to 9.
  ensure_sodium();
  std::string out;
  for (int i = 0; i < letters; ++i) out.push_back(static_cast<char>('a' + randombytes_uniform(26)));
  for (int i = 0; i < 3; ++i) out.push_back(static_cast<char>('0' + randombytes_uniform(10)));
  return out;
}

std::string day_text(date::year_month_day d) {
  return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(d.year()), static_cast<unsigned>(d.month()),
                     static_cast<unsigned>(d.day()));
}

}  // namespace

namespace {

Result<std::int64_t> count_users(sql::Connection& conn) {
  return checked(conn.one<std::int64_t>("SELECT count(*) FROM users"));
}

}  // namespace

Result<DemoOutcome> seed_demo(const Db& db, date::year_month_day today) {
  {
    // This early count saves the hashing when accounts already exist. The block ends the
    // checkout's life before the hashing and the write begin.
    auto reading = db_checkout(db);
    if (!reading) return std::unexpected(from_db_error(reading.error()));
    auto users = count_users(**reading);
    if (!users) return std::unexpected(users.error());
    if (*users > 0) return DemoNotEmpty{};
  }

  // Hash before the write transaction: hashing is slow and needs no lock.
  std::array<std::string, kAccounts.size()> passwords;
  std::array<std::string, kAccounts.size()> hashes;
  // Index i ties an account to its password and its hash; the insert loop and the returned logins
  // rely on it.
  for (std::size_t i = 0; i < kAccounts.size(); ++i) {
    passwords[i] = demo_password(kAccounts[i].letters);
    auto hashed = hash_password(passwords[i]);
    if (!hashed) return std::unexpected(hashed.error());
    hashes[i] = std::move(*hashed);
  }

  // The closure returns only success or an error, so this flag carries the third outcome, accounts
  // found under the lock, out to seed_demo.
  bool not_empty = false;
  auto seed = [&](sql::Connection& conn) -> Result<void> {
    // Checked again under the write lock: nothing else may have made an
    // account meanwhile.
    auto users = count_users(conn);
    if (!users) return std::unexpected(users.error());
    if (*users > 0) {
      not_empty = true;
      return {};
    }
    // The offset is written out, so the machine's time zone has no effect. The dereference below
    // relies on this text being valid RFC 3339.
    const std::string seed_time = day_text(today) + "T10:00:00+03:00";
    // The opening stock is signed by the first account at the seed's time.
    const LocalTime seeded_at = *parse_rfc3339(seed_time);
    // Only the id is set. The seed counts on account ids starting at 1, in the order of kAccounts;
    // the literal created_by values 1 and 2 further down do too.
    CurrentUser owner;
    owner.id = 1;
    auto run = [&](auto&&... args) -> Result<std::int64_t> { return checked(conn.execute(args...)); };

    // An upsert, because meta may already hold this key even when there are no accounts.
    if (auto r = run("INSERT INTO meta (key, value) VALUES ('shop_name', 'Dremo Vevud (تجريبي)') ON CONFLICT(key) DO "
                     "UPDATE SET value = excluded.value");
        !r) {
      return std::unexpected(r.error());
    }
    if (auto r = run("INSERT INTO meta (key, value) VALUES ('sample_staff', 'kept') ON CONFLICT(key) DO UPDATE SET "
                     "value = excluded.value");
        !r) {
      return std::unexpected(r.error());
    }
    for (std::size_t i = 0; i < kAccounts.size(); ++i) {
      const auto& a = kAccounts[i];
      if (auto r = run("INSERT INTO users (username, display_name, role, password_hash, created_at) VALUES (?1, ?2, ?3, "
                       "?4, ?5)",
                       a.username, kDemoStaffNames[i], a.role, hashes[i], seed_time);
          !r) {
        return std::unexpected(r.error());
      }
    }
    for (std::string_view name : kDemoStaffNames) {
      if (auto r = run("INSERT INTO people (name) VALUES (?1)", name); !r) return std::unexpected(r.error());
    }

    // Counting months back from day 1 always lands on a real date; from the 31st it could give a
    // day the month lacks.
    date::year_month_day base = today.year() / today.month() / date::day{1};
    for (std::size_t k = 0; k < kDebts.size(); ++k) {
      const auto& d = kDebts[k];
      if (auto r = run("INSERT INTO customers (name, phone, created_at) VALUES (?1, ?2, ?3)", d.customer, d.phone,
                       seed_time);
          !r) {
        return std::unexpected(r.error());
      }
      std::int64_t customer_id = conn.last_insert_rowid();
      date::year_month_day start = base - date::months{d.months_back};
      // The debt is made five days before its first month begins. For a day in March and
      // months_back 3, start is 1 December and made is 26 November.
      date::year_month_day made{date::sys_days(start) - date::days{5}};
      std::string debt_time = day_text(made) + "T12:00:00+03:00";
      // giver_id is k + 1, so the first debt goes to the first name in kDemoStaffNames, counting
      // on people ids starting at 1.
      if (auto r = run("INSERT INTO debts (customer_id, kind, total, down_payment, monthly, alert_day, due_day, "
                       "first_year, first_month, giver_id, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                       "?8, ?9, ?10, 1, ?11)",
                       customer_id, d.kind, d.total, d.down_payment, d.monthly, d.alert_day, d.due_day,
                       static_cast<int>(start.year()), static_cast<int>(static_cast<unsigned>(start.month())),
                       static_cast<std::int64_t>(k + 1), debt_time);
          !r) {
        return std::unexpected(r.error());
      }
      std::int64_t debt_id = conn.last_insert_rowid();
      if (d.paid > 0) {
        if (auto r = run("INSERT INTO payments (debt_id, amount, received_by, created_by, created_at) VALUES (?1, ?2, 2, "
                         "2, ?3)",
                         debt_id, d.paid, debt_time);
            !r) {
          return std::unexpected(r.error());
        }
        // The receipt number is the row's own id, known only after the insert, hence a second
        // statement.
        if (auto r = run("UPDATE payments SET receipt_no = id WHERE id = ?1", conn.last_insert_rowid()); !r) {
          return std::unexpected(r.error());
        }
      }
    }

    for (const auto& item : kItems) {
      // The row starts at quantity 0; the real count goes through open_stock, with the owner and
      // time set above.
      if (auto r = run("INSERT INTO items (category, name, unit, quantity, unit_cost, sale_price, created_at) VALUES "
                       "(?1, ?2, ?3, 0, ?4, ?5, ?6)",
                       item.category, item.name, item.unit, item.unit_cost, item.sale_price, seed_time);
          !r) {
        return std::unexpected(r.error());
      }
      if (auto opened = open_stock(conn, seeded_at, owner, conn.last_insert_rowid(), item.quantity, item.unit_cost);
          !opened) {
        return std::unexpected(opened.error());
      }
    }

    for (const auto& p : kPhones) {
      if (auto r = run("INSERT INTO phones (imei, brand, model, specs, condition, cost, price_min, price_max, "
                       "seller_name, created_by, created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, ?10)",
                       p.imei, p.brand, p.model, p.specs, p.condition, p.cost, p.price_min, p.price_max, p.seller_name,
                       seed_time);
          !r) {
        return std::unexpected(r.error());
      }
    }

    // The entry is built by hand because no signed-in user is acting. It is the closure's last
    // step, so a failure here still fails the whole seed.
    AuditEntry entry;
    entry.at = seed_time;
    entry.actor = "system";
    entry.device = "demo";
    entry.action = "demo.seed";
    entry.entity = "system";
    entry.entity_id = "0";
    entry.after = R"({"note":"بيانات تجريبية"})";
    if (auto appended = append_audit(conn, std::move(entry)); !appended) {
      return std::unexpected(from_db_error(appended.error()));
    }
    return {};
  };
  if (auto seeded = write_now(db, seed); !seeded) return std::unexpected(seeded.error());
  if (not_empty) return DemoNotEmpty{};

  // Index 0 is the admin and index 3 an employee, so reordering kAccounts changes which logins are
  // shown.
  return DemoLoaded{kAccounts[0].username, passwords[0], kAccounts[3].username, passwords[3]};
}

std::string demo_outcome_line(const Result<DemoOutcome>& outcome) {
  if (!outcome) {
    // Indexed by the numeric value of the error's kind, so the names must keep the order of that
    // enum, and a new kind needs its name at the matching place.
    static constexpr std::array<const char*, 10> kNames = {
        "BadRequest", "Unauthorized", "Forbidden",  "NeedsApproval", "PasswordChangeRequired",
        "TooManyAttempts", "NotFound", "Conflict", "ClockLocked",   "Internal"};
    const ApiError& e = outcome.error();
    const char* name = kNames[static_cast<std::size_t>(e.kind())];
    if (e.text().empty()) return fmt::format("demo seed failed: {}", name);
    return fmt::format("demo seed failed: {}(\"{}\")", name, e.text());
  }
  if (std::holds_alternative<DemoNotEmpty>(*outcome)) {
    return "Database is not empty; demo data not loaded. Its demo passwords were printed once, when they were "
           "loaded; for new ones, stop the server and start it with --demo on an empty data folder (delete this "
           "one, or point DREMO_DATA_DIR at a new one).";
  }
  const auto& loaded = std::get<DemoLoaded>(*outcome);
  return fmt::format("Demo data loaded. Manager: {} / {}  Employee: {} / {}", loaded.manager_username,
                     loaded.manager_password, loaded.employee_username, loaded.employee_password);
}

}  // namespace dremo
