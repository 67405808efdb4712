#include "platform/write.h"

#include <algorithm>
#include <atomic>
#include <future>

#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/idempotency.h"
#include "platform/log.h"
#include "platform/test_hooks.h"
#include "platform/writer.h"

namespace dremo {

using ConnJob = std::function<Result<void>(sql::Connection&)>;

struct WriterAccess {
  static Writer& of(const ServerState& state) { return *state.db.writer; }

  template <typename F>
  static boost::asio::awaitable<std::invoke_result_t<F&, sql::Connection&>> run(const ServerState& state,
                                                                               const Request& request, F& job) {
    co_return co_await of(state).run(request, job);
  }

  template <typename F>
  static boost::asio::awaitable<std::invoke_result_t<F&, sql::Connection&>> run_and_resume_here(
      const ServerState& state, const Request& request, F& job) {
    co_return co_await of(state).run_and_resume_here(request, job);
  }

  static void post(Writer& writer, std::function<void(sql::Connection&)> job) { writer.post(std::move(job)); }

  // Around every COMMIT: odd while it is under way.
  static void bump_commits(Writer& writer) { writer.commits_.fetch_add(1, std::memory_order_seq_cst); }
};

namespace test_hooks {
bool (*shard_opened)(std::size_t shard) = nullptr;
}  // namespace test_hooks

namespace {

// The pooled read the job on this thread runs in.
thread_local ReadSnapshot::OnThread t_read;

// Extra connections are taken only while this many more stay idle, for the
// reads that come meanwhile (a till's lookups).
constexpr std::size_t kKeepIdle = 4;

// A deferred BEGIN takes its snapshot at the first read: this one.
bool pin_snapshot(sql::Connection& conn) {
  if (!conn.one<std::int64_t>("PRAGMA schema_version")) return false;
  return sqlite3_txn_state(conn.handle(), "main") == SQLITE_TXN_READ;
}

}  // namespace

ReadSnapshot::ReadSnapshot(ReadSnapshot&& other) noexcept
    : conn_(other.conn_),
      open_(std::exchange(other.open_, false)),
      on_thread_(std::exchange(other.on_thread_, false)),
      outer_(other.outer_) {}

ReadSnapshot::~ReadSnapshot() {
  if (on_thread_) t_read = outer_;
  if (!open_ || !conn_->in_transaction()) return;
  // Nothing was written, so COMMIT only ends the snapshot.
  if (!conn_->exec("COMMIT")) (void)conn_->exec("ROLLBACK");
}

sql::SqlResult<ReadSnapshot> begin_read(sql::Connection& conn) {
  if (conn.in_transaction()) return ReadSnapshot(&conn, false);
  if (auto begun = conn.exec("BEGIN"); !begun) return std::unexpected(begun.error());
  return ReadSnapshot(&conn, true);
}

sql::SqlResult<ReadSnapshot> begin_pooled_read(const Db& db, sql::Connection& conn) {
  if (conn.in_transaction()) return ReadSnapshot(&conn, false);
  // Read before the snapshot is taken, at the job's first statement.
  const std::uint64_t commits = db.writer->commits();
  auto read = begin_read(conn);
  if (!read) return read;
  read->on_thread_ = true;
  read->outer_ = std::exchange(t_read, ReadSnapshot::OnThread{&conn, &db, commits});
  return read;
}

SharedSnapshot::~SharedSnapshot() { drop_extra(); }

void SharedSnapshot::drop_extra() {
  reads_.clear();
  extra_.clear();
  conns_.resize(std::min<std::size_t>(conns_.size(), 1));
}

// Why the snapshots are the same: every commit of this process runs in
// in_transaction below, on the writer, between two steps of the writer's
// count, and no other process writes the data folder (the server holds
// dremo.lock). The count was read before the job's snapshot was taken and
// is read again after every further connection has taken its own; when
// both readings are the same even number, no COMMIT ran or was under way
// at any moment in between, so every snapshot taken in between holds the
// same last commit. Otherwise the job reads on its own connection alone:
// its snapshot is already taken (it found what to read through it), so
// trying again could not bring the others back to it.
SharedSnapshot share_snapshot(sql::Connection& conn, std::size_t most) {
  SharedSnapshot shared;
  shared.conns_.push_back(&conn);
  const ReadSnapshot::OnThread read = t_read;
  if (most <= 1 || read.conn != &conn || read.commits % 2 != 0) return shared;
  const Writer& writer = *read.db->writer;
  if (!pin_snapshot(conn) || writer.commits() != read.commits) return shared;
  shared.extra_.reserve(most - 1);
  shared.reads_.reserve(most - 1);
  for (std::size_t i = 1; i < most; ++i) {
    auto extra = db_try_checkout(*read.db, kKeepIdle);
    if (!extra) break;
    auto begun = begin_read(**extra);
    if (!begun || !pin_snapshot(**extra)) break;
    shared.extra_.push_back(std::move(*extra));
    shared.reads_.push_back(std::move(*begun));
    if (test_hooks::shard_opened && !test_hooks::shard_opened(i)) {
      shared.reads_.pop_back();
      shared.extra_.pop_back();
      break;
    }
  }
  if (writer.commits() != read.commits) {
    shared.drop_extra();
    return shared;
  }
  for (DbConn& extra : shared.extra_) shared.conns_.push_back(&extra.get());
  return shared;
}

namespace {

// The one place a write transaction begins and ends. On the writer thread,
// with its connection: BEGIN IMMEDIATE, then the clock guard when `guard_at`
// is given (423 while the clock is distrusted), then `job`. COMMIT when the
// job succeeds and `keep` holds; otherwise ROLLBACK, so an error anywhere
// (the job's, its answer's, the commit's) changes nothing.
// REQUIRES: on the writer thread; `db` is the writer's connection.
Result<void> in_transaction(Writer& writer, sql::Connection& db, std::optional<LocalTime> guard_at, bool keep,
                            const ConnJob& job) {
  if (auto begun = db.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(from_sqlite_error(begun.error()));
  auto outcome = [&]() -> Result<void> {
    if (guard_at) {
      auto clock = guard_clock(db, *guard_at);
      if (!clock) return std::unexpected(from_db_error(clock.error()));
      if (!clock->ok()) return std::unexpected(ApiError::clock_locked());
    }
    return job(db);
  };
  Result<void> done;
  try {
    done = outcome();
  } catch (...) {
    (void)db.exec("ROLLBACK");
    throw;
  }
  if (done && keep) {
    WriterAccess::bump_commits(writer);
    auto committed = db.exec("COMMIT");
    WriterAccess::bump_commits(writer);
    if (committed) return {};
    done = std::unexpected(from_sqlite_error(committed.error()));
  }
  if (db.in_transaction()) (void)db.exec("ROLLBACK");
  return done;
}

std::optional<LocalTime> guard_time(const ServerState& state, WriteOptions options) {
  if (!options.clock_guard) return std::nullopt;
  return state.clock->now();
}

// The refusal that stands in for a write a request no longer waits for.
ApiError abandoned_write() { return ApiError::internal("request abandoned before its write"); }

// One write, start to end, on the writer thread and its connection.
Response run_write(const ServerState& state, Request& request, const WriteJob& job, WriteOptions options,
                   sql::Connection& db) {
  // Given up on while it waited its turn: nobody reads the answer, and the
  // write must not happen behind the 503 the client already has.
  if (request.abandoned->load()) return empty_response(503);

  const bool keyed = !request.idempotency_key.empty() && !options.roll_back;
  Response response;
  bool abandoned = false;
  auto work = [&](sql::Connection& c) -> Result<void> {
    WriteTx tx{c, state};
    auto answer = job(tx);
    if (!answer) return std::unexpected(answer.error());
    response = json_response(*answer);
    if (keyed) {
      if (auto stored = store_idempotency_answer(c, request.idempotency_key, request.path, state.clock->now(),
                                                 response.status, response.body);
          !stored) {
        return stored;
      }
    }
    if (request.abandoned->load()) {
      abandoned = true;
      return std::unexpected(abandoned_write());
    }
    return {};
  };
  auto done = in_transaction(WriterAccess::of(state), db, guard_time(state, options), !options.roll_back, work);
  if (abandoned) return empty_response(503);
  if (!done) return into_response(done.error());
  request.answer_stored = keyed;
  return response;
}

Response run_read(const ServerState& state, const ReadJob& job) {
  auto c = conn(state);
  if (!c) return into_response(c.error());
  auto snapshot = begin_pooled_read(state.db, **c);
  if (!snapshot) return into_response(from_sqlite_error(snapshot.error()));
  auto answer = job(**c);
  if (!answer) return into_response(answer.error());
  return json_response(*answer);
}

}  // namespace

boost::asio::awaitable<Response> run_write_job(const ServerState& state, Request& request, const WriteJob& job,
                                               WriteOptions options) {
  // A request runs only once it has arrived whole: a route that takes no
  // body reaches here without having looked at it.
  if (auto refused = body_refusal(request)) co_return std::move(*refused);
  auto work = [&](sql::Connection& db) { return run_write(state, request, job, options, db); };
  // From the pool, the answer goes from the writer to the event loop
  // directly (one thread wake-up less); from an event loop it comes back
  // there as any writer job does.
  if (blocking_pool().get_executor().running_in_this_thread()) {
    co_return co_await WriterAccess::run_and_resume_here(state, request, work);
  }
  co_return co_await WriterAccess::run(state, request, work);
}

boost::asio::awaitable<Response> run_read_job(const ServerState& state, Request& request, const ReadJob& job) {
  auto work = [&] { return run_read(state, job); };
  co_return co_await run_blocking(request, work);
}

boost::asio::awaitable<Result<void>> run_write_step(const ServerState& state, const Request& request,
                                                    const StepJob& job, WriteOptions options) {
  if (!request.idempotency_key.empty()) {
    co_return std::unexpected(ApiError::internal("a keyed write must store its answer with it"));
  }
  auto work = [&](sql::Connection& db) -> Result<void> {
    if (request.abandoned->load()) return std::unexpected(abandoned_write());
    auto step = [&](sql::Connection& c) -> Result<void> {
      WriteTx tx{c, state};
      if (auto done = job(tx); !done) return done;
      if (request.abandoned->load()) return std::unexpected(ApiError::internal("request abandoned during its write"));
      return {};
    };
    return in_transaction(WriterAccess::of(state), db, guard_time(state, options), true, step);
  };
  co_return co_await WriterAccess::run(state, request, work);
}

void post_write(const ServerState& state, std::function<Result<void>(sql::Connection&)> job) {
  Writer& writer = WriterAccess::of(state);
  WriterAccess::post(writer, [&writer, job = std::move(job)](sql::Connection& db) {
    if (auto done = in_transaction(writer, db, std::nullopt, true, job); !done) {
      log::error("dremo_platform::writer", "write not stored", {log::text("error", done.error().text())});
    }
  });
}

boost::asio::awaitable<void> after_posted_writes(const ServerState& state, const Request& request) {
  auto nothing = [](sql::Connection&) { return true; };
  co_await WriterAccess::run(state, request, nothing);
}

boost::asio::awaitable<Result<void>> store_answer_alone(const ServerState& state, const Request& request,
                                                        std::string_view key, const Response& response) {
  auto store = [&](sql::Connection& db) -> Result<void> {
    return store_idempotency_answer(db, key, request.path, state.clock->now(), response.status, response.body);
  };
  auto work = [&](sql::Connection& db) { return in_transaction(WriterAccess::of(state), db, std::nullopt, true, store); };
  co_return co_await WriterAccess::run(state, request, work);
}

Result<void> write_now(const Db& db, const ConnJob& job) {
  std::promise<Result<void>> finished;
  auto outcome = finished.get_future();
  WriterAccess::post(*db.writer, [&](sql::Connection& c) {
    try {
      finished.set_value(in_transaction(*db.writer, c, std::nullopt, true, job));
    } catch (...) {
      finished.set_exception(std::current_exception());
    }
  });
  return outcome.get();
}

}  // namespace dremo
