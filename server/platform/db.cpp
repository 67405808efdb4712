/*
 * Keeps a bounded set of SQLite connections that threads borrow and return, and offers small
 * operations on meta values and versioned rows. Worker threads open the pooled connections; a
 * borrower that finds none idle raises a request counter and waits. A borrowed connection travels
 * in a DbConn, which keeps the pool alive and returns the connection when destroyed. The counters
 * and the idle list share one mutex, released while connections are opened, checked or swept.
 * Opening the pool starts the workers, waits for a full idle list, then gives the writer a
 * connection outside the pool's count.
 */
#include "platform/db.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "platform/log.h"
#include "platform/utf8.h"
#include "platform/writer.h"

namespace dremo {

using Steady = std::chrono::steady_clock;

sql::SqlResult<void> init_connection(sql::Connection& conn) {
  // The busy timeout goes first: the pragmas read the schema, and a
  // connection opened while another one recovers the WAL would otherwise
  // fail at once with "database is locked".
  int rc = sqlite3_busy_timeout(conn.handle(), 5'000);
  if (rc != SQLITE_OK) return std::unexpected(conn.last_error(rc));
  if (auto r = conn.exec("PRAGMA synchronous = FULL;"); !r) return r;
  if (auto r = conn.exec("PRAGMA foreign_keys = ON;"); !r) return r;
  return {};
}

// A place moves from requested_ to opening_ to total_, and the sum of the three never passes
// max_size. Instances must be owned by a shared_ptr, because take_idle hands shared_from_this() to
// each DbConn.
class Pool : public std::enable_shared_from_this<Pool> {
 public:
  Pool(std::string path, PoolSettings settings) : path_(std::move(path)), settings_(settings) {}

  ~Pool() {
    {
      // The lock ends with this block, before the joins: a worker needs mutex_ to see stopping_
      // and leave its loop.
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : workers_) t.join();
  }

  void start() {
    next_sweep_ = Steady::now() + settings_.sweep_every;
    for (std::size_t i = 0; i < settings_.workers; ++i) workers_.emplace_back([this] { work(); });
  }

  // Counts idle connections, not open ones, so it belongs to startup: a connection checked out
  // meanwhile would keep the list from filling.
  DbResult<void> fill() {
    auto deadline = Steady::now() + settings_.checkout_wait;
    std::unique_lock lock(mutex_);
    // A failed open is asked for again until the deadline.
    while (idle_.size() < settings_.max_size) {
      // A failed open has already left the counters, so its place is free to be asked for again
      // here. With max_size 8, 5 open and 2 opening, one more is requested.
      request_up_to_max();
      if (Steady::now() >= deadline) return std::unexpected(DbError::pool(timeout_text()));
      available_.wait_until(lock, std::min(deadline, Steady::now() + std::chrono::milliseconds(100)));
    }
    return {};
  }

  DbResult<DbConn> checkout() {
    auto deadline = Steady::now() + settings_.checkout_wait;
    std::unique_lock lock(mutex_);
    while (true) {
      while (idle_.empty()) {
        ask_for_one();
        // A timeout alone is not a failure: a connection may have come back just as the deadline
        // passed, so the list is looked at once more.
        if (available_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty()) {
          return std::unexpected(DbError::pool(timeout_text()));
        }
      }
      if (auto taken = take_idle(lock)) return std::move(*taken);
    }
  }

  std::optional<DbConn> try_checkout(std::size_t keep_idle) {
    std::unique_lock lock(mutex_);
    // With keep_idle 2 and three idle, one is taken and two stay; with two idle, nothing is taken
    // and nothing new is requested.
    while (idle_.size() > keep_idle) {
      if (auto taken = take_idle(lock)) return std::move(*taken);
    }
    if (idle_.empty()) ask_for_one();
    return std::nullopt;
  }

  // `opened` comes back unchanged, so max_lifetime runs from the opening, while max_idle starts
  // afresh with each return.
  void give_back(std::unique_ptr<sql::Connection> conn, Steady::time_point opened) {
    {
      std::lock_guard lock(mutex_);
      idle_.push_back({std::move(conn), opened, Steady::now()});
    }
    available_.notify_one();
  }



 private:
  struct Idle {
    std::unique_ptr<sql::Connection> conn;
    Steady::time_point opened;
    Steady::time_point returned;
  };

  // REQUIRES: mutex_ held.
  void ask_for_one() {
    // Connections still on their way count too: with max_size 8, 6 open, 1 opening and 1
    // requested, nothing is added.
    if (total_ + opening_ + requested_ < settings_.max_size) {
      ++requested_;
      work_.notify_one();
    }
  }

  // The most recently returned idle connection, once it passes its check;
  // one that fails is closed and a new one asked for.
  // REQUIRES: `lock` holds mutex_ and idle_ is not empty; held again on return.
  std::optional<DbConn> take_idle(std::unique_lock<std::mutex>& lock) {
    // Taking from the back lets surplus connections at the front stay unused long enough to reach
    // max_idle.
    Idle slot = std::move(idle_.back());
    idle_.pop_back();
    // The check runs unlocked so that other threads can use the pool meanwhile. total_ still
    // counts this connection, so nobody can open another in its place.
    lock.unlock();
    auto test = slot.conn->exec("SELECT 1;");
    if (test) {
      lock.lock();
      return DbConn(shared_from_this(), std::move(slot.conn), slot.opened, path_);
    }
    log::error("dremo_platform::pool", "connection failed its check and was closed",
               {log::text("error", test.error().describe())});
    // Closed before its place is given up, so a replacement never pushes the open connections past
    // max_size. The place then goes from total_ to requested_ under one lock, and no other caller
    // can claim it in between.
    slot.conn.reset();
    lock.lock();
    --total_;
    ++requested_;
    work_.notify_one();
    return std::nullopt;
  }

  // REQUIRES: mutex_ held.
  void request_up_to_max() {
    while (total_ + opening_ + requested_ < settings_.max_size) ++requested_;
    work_.notify_all();
  }

  // REQUIRES: mutex_ held.
  std::string timeout_text() const {
    std::string text = "timed out waiting for connection";
    if (last_error_) text += ": " + *last_error_;
    return text;
  }

  void work() {
    std::unique_lock lock(mutex_);
    while (!stopping_) {
      // requested_ is read before any wait, so a notification sent while all workers were busy is
      // not lost. Pending opens also come before a due sweep, because borrowers may be waiting for
      // them.
      if (requested_ > 0) {
        --requested_;
        ++opening_;
        lock.unlock();
        auto opened = open_one();
        lock.lock();
        --opening_;
        if (opened) {
          ++total_;
          idle_.push_back({std::move(*opened), Steady::now(), Steady::now()});
          available_.notify_one();
        } else {
          // The worker does not retry by itself. Waking all waiters lets those still within their
          // deadline ask again, and the stored text explains the timeout to those that give up.
          last_error_ = opened.error();
          available_.notify_all();
        }
        continue;
      }
      if (Steady::now() >= next_sweep_) {
        sweep();
        continue;
      }
      work_.wait_until(lock, next_sweep_);
    }
  }

  // REQUIRES: mutex_ held.
  void sweep() {
    auto now = Steady::now();
    // Set before the mutex is released below, so a second worker does not start the same sweep.
    next_sweep_ = now + settings_.sweep_every;
    std::vector<std::unique_ptr<sql::Connection>> expired;
    for (auto it = idle_.begin(); it != idle_.end();) {
      // Either limit is enough: with the default settings, a connection returned a second ago
      // still goes once it has been open for 1,800 seconds.
      if (now - it->opened >= settings_.max_lifetime || now - it->returned >= settings_.max_idle) {
        expired.push_back(std::move(it->conn));
        it = idle_.erase(it);
        --total_;
      } else {
        ++it;
      }
    }
    if (!expired.empty()) request_up_to_max();
    // The connections are closed without the mutex so that borrowers are not held up. The
    // unique_lock in work() still regards itself as the owner, so the mutex must be locked again
    // before returning.
    mutex_.unlock();
    expired.clear();
    mutex_.lock();
  }

  std::expected<std::unique_ptr<sql::Connection>, std::string> open_one() {
    auto conn = sql::Connection::open(path_);
    if (!conn) return std::unexpected(conn.error().describe());
    if (auto init = init_connection(*conn); !init) return std::unexpected(init.error().describe());
    return std::make_unique<sql::Connection>(std::move(*conn));
  }

  std::string path_;
  PoolSettings settings_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::condition_variable work_;
  std::vector<Idle> idle_;  // the most recently returned last
  std::size_t total_ = 0;   // open connections, idle or checked out
  std::size_t opening_ = 0;
  std::size_t requested_ = 0;
  std::optional<std::string> last_error_;
  bool stopping_ = false;
  Steady::time_point next_sweep_;
  std::vector<std::thread> workers_;
};

DbConn::DbConn(std::shared_ptr<Pool> pool, std::unique_ptr<sql::Connection> conn, Steady::time_point opened,
               std::string db_path)
    : pool_(std::move(pool)), conn_(std::move(conn)), opened_(opened), db_path_(std::move(db_path)) {}

DbConn::~DbConn() { give_back(); }

DbConn& DbConn::operator=(DbConn&& other) noexcept {
  if (this != &other) {
    // Must come before the moves: overwriting conn_ would close the old connection while the pool
    // still counted it in total_.
    give_back();
    pool_ = std::move(other.pool_);
    conn_ = std::move(other.conn_);
    opened_ = other.opened_;
    db_path_ = std::move(other.db_path_);
  }
  return *this;
}

void DbConn::give_back() {
  // A moved-from DbConn has a null conn_, so its destructor returns nothing to the pool.
  if (!conn_) return;
  // Ends the transaction before the connection goes back, so the next borrower does not start
  // inside it.
  if (conn_->in_transaction()) (void)conn_->exec("ROLLBACK");
  pool_->give_back(std::move(conn_), opened_);
}

DbResult<Db> Db::open_pool(std::string db_path, PoolSettings settings) {
  auto pool = std::make_shared<Pool>(db_path, settings);
  pool->start();
  if (auto filled = pool->fill(); !filled) return std::unexpected(filled.error());
  // The writer's connection is opened directly, so it takes none of the max_size places.
  auto conn = sql::Connection::open(db_path);
  if (!conn) return std::unexpected(DbError::pool(conn.error().describe()));
  if (auto init = init_connection(*conn); !init) return std::unexpected(DbError::pool(init.error().describe()));
  auto writer = std::make_shared<Writer>(std::make_unique<sql::Connection>(std::move(*conn)), pool);
  return Db{std::move(db_path), std::move(pool), std::move(writer)};
}

DbResult<DbConn> db_checkout(const Db& db) { return db.pool->checkout(); }

std::optional<DbConn> db_try_checkout(const Db& db, std::size_t keep_idle) { return db.pool->try_checkout(keep_idle); }

Result<std::optional<std::string>> meta_get(sql::Connection& conn, std::string_view key) {
  auto stmt = conn.prepare("SELECT value FROM meta WHERE key = ?1");
  if (!stmt) return std::unexpected(from_sqlite_error(stmt.error()));
  if (auto bound = stmt->bind(1, key); !bound) return std::unexpected(from_sqlite_error(bound.error()));
  auto more = stmt->step();
  if (!more) return std::unexpected(from_sqlite_error(more.error()));
  // A missing key is a success holding an empty optional, which callers can tell apart from a
  // database error and from a stored empty string.
  if (!*more) return std::optional<std::string>{};
  auto value = stmt->row().text(0);
  if (!value) return std::unexpected(ApiError::internal("database: " + value.error().describe()));
  return std::optional<std::string>(std::move(*value));
}

Result<void> meta_set(sql::Connection& conn, std::string_view key, std::string_view value) {
  // `excluded.value` is the value the insert tried to write, so one statement both creates and
  // replaces a key.
  auto done = conn.execute("INSERT INTO meta (key, value) VALUES (?1, ?2)\nON CONFLICT(key) DO UPDATE SET value = excluded.value",
                           key, value);
  if (!done) return std::unexpected(from_sqlite_error(done.error()));
  return {};
}

sql::SqlResult<std::int64_t> schema_version(sql::Connection& conn) {
  return conn.one<std::int64_t>("PRAGMA user_version");
}

Result<std::string> required_text(std::string_view text, std::string_view label) {
  // Callers get the trimmed text back and should keep that: " a " yields "a", while blanks alone
  // are refused.
  std::string kept = trim_space(text);
  if (kept.empty()) return std::unexpected(ApiError::bad_request(fmt::format("{} مطلوب", label)));
  return kept;
}

Result<void> bump_version(sql::Connection& conn, std::string_view table, std::int64_t id,
                          std::optional<std::int64_t> expected) {
  // SQL parameters cannot stand for table names, so the table is formatted into the text while the
  // id is bound.
  auto stored = conn.one<std::int64_t>(fmt::format("SELECT version FROM {} WHERE id = ?1", table), id);
  if (!stored) return std::unexpected(from_sqlite_error(stored.error()));
  // With 4 stored, an expected 3 is a conflict; an expected 4, or none at all, takes the version
  // to 5.
  if (expected && *expected != *stored) {
    return std::unexpected(
        ApiError::conflict("حفظ جهاز آخر تعديلًا على هذا السجل للتو؛ أعد فتحه لترى التعديل ثم احفظ من جديد"));
  }
  auto bumped = conn.execute(fmt::format("UPDATE {} SET version = version + 1 WHERE id = ?1", table), id);
  if (!bumped) return std::unexpected(from_sqlite_error(bumped.error()));
  return {};
}

}  // namespace dremo
