#include "platform/write.h"

#include <future>

#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/idempotency.h"
#include "platform/log.h"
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
};

ReadSnapshot::ReadSnapshot(ReadSnapshot&& other) noexcept
    : conn_(other.conn_), open_(std::exchange(other.open_, false)) {}

ReadSnapshot::~ReadSnapshot() {
  if (!open_ || !conn_->in_transaction()) return;
  // Nothing was written, so COMMIT only ends the snapshot.
  if (!conn_->exec("COMMIT")) (void)conn_->exec("ROLLBACK");
}

sql::SqlResult<ReadSnapshot> begin_read(sql::Connection& conn) {
  if (conn.in_transaction()) return ReadSnapshot(&conn, false);
  if (auto begun = conn.exec("BEGIN"); !begun) return std::unexpected(begun.error());
  return ReadSnapshot(&conn, true);
}

namespace {

// The one place a write transaction begins and ends. On the writer thread,
// with its connection: BEGIN IMMEDIATE, then the clock guard when `guard_at`
// is given (423 while the clock is distrusted), then `job`. COMMIT when the
// job succeeds and `keep` holds; otherwise ROLLBACK, so an error anywhere
// (the job's, its answer's, the commit's) changes nothing.
// REQUIRES: on the writer thread; `db` is the writer's connection.
Result<void> in_transaction(sql::Connection& db, std::optional<LocalTime> guard_at, bool keep, const ConnJob& job) {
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
    if (auto committed = db.exec("COMMIT"); committed) return {};
    else done = std::unexpected(from_sqlite_error(committed.error()));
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
  auto done = in_transaction(db, guard_time(state, options), !options.roll_back, work);
  if (abandoned) return empty_response(503);
  if (!done) return into_response(done.error());
  request.answer_stored = keyed;
  return response;
}

Response run_read(const ServerState& state, const ReadJob& job) {
  auto c = conn(state);
  if (!c) return into_response(c.error());
  auto snapshot = begin_read(**c);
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
    return in_transaction(db, guard_time(state, options), true, step);
  };
  co_return co_await WriterAccess::run(state, request, work);
}

void post_write(const ServerState& state, std::function<Result<void>(sql::Connection&)> job) {
  WriterAccess::post(WriterAccess::of(state), [job = std::move(job)](sql::Connection& db) {
    if (auto done = in_transaction(db, std::nullopt, true, job); !done) {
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
  auto work = [&](sql::Connection& db) { return in_transaction(db, std::nullopt, true, store); };
  co_return co_await WriterAccess::run(state, request, work);
}

Result<void> write_now(const Db& db, const ConnJob& job) {
  std::promise<Result<void>> finished;
  auto outcome = finished.get_future();
  WriterAccess::post(*db.writer, [&](sql::Connection& c) {
    try {
      finished.set_value(in_transaction(c, std::nullopt, true, job));
    } catch (...) {
      finished.set_exception(std::current_exception());
    }
  });
  return outcome.get();
}

}  // namespace dremo
