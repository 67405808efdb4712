// The one way a request reads or writes the database. A write handler reads
// its body, checks what needs no database, and hands the rest to `in_write`
// as a job; everything around the job (the write connection, the clock
// guard, the writer queue, BEGIN IMMEDIATE, the stored idempotency answer,
// COMMIT or ROLLBACK, error mapping) happens here and nowhere else. So do
// the read snapshots: every transaction of the server's own begins and
// ends in write.cpp (the schema's migrations keep their own).
//
//   auto job = [&](WriteTx& tx) -> Result<Json> {
//     auto item = load_item(tx.db, id);             // REQUIRES: inside the write
//     if (!item) return std::unexpected(item.error());
//     ...
//     return item_json(tx.db, id);                  // the answer, built before COMMIT
//   };
//   co_return co_await in_write(state, request, job);
//
// The job is a named object: GCC 12 destroys a class-type temporary held
// across a co_await twice, so the templates take an lvalue and refuse a
// temporary at compile time.
#pragma once

#include <utility>  // before Asio: GCC 12 with Boost 1.74 misses std::exchange otherwise

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/error.h"
#include "platform/http.h"
#include "platform/sqlite.h"
#include "platform/state.h"
#include "platform/writer.h"

namespace dremo {

// One snapshot for a read made of several statements: while it is held,
// every statement on the connection sees the database as it stood at the
// first of them, so a list or a page never mixes rows from before and after
// a write that lands in between. A deferred transaction on a reading
// connection: it takes no write lock and waits for no writer. Where the
// connection is already inside a transaction, that one is the snapshot.
class ReadSnapshot {
 public:
  ReadSnapshot(ReadSnapshot&& other) noexcept;
  ReadSnapshot& operator=(ReadSnapshot&&) = delete;
  ~ReadSnapshot();

  // The read a pooled read job runs in on this thread, for share_snapshot.
  struct OnThread {
    sql::Connection* conn = nullptr;
    const Db* db = nullptr;
    std::uint64_t commits = 0;  // the writer's count before the read began
  };

 private:
  friend sql::SqlResult<ReadSnapshot> begin_read(sql::Connection& conn);
  friend sql::SqlResult<ReadSnapshot> begin_pooled_read(const Db& db, sql::Connection& conn);
  ReadSnapshot(sql::Connection* conn, bool open) : conn_(conn), open_(open) {}
  sql::Connection* conn_;
  bool open_;
  bool on_thread_ = false;  // this read is the thread's, `outer_` the one before it
  OnThread outer_;
};

sql::SqlResult<ReadSnapshot> begin_read(sql::Connection& conn);

// begin_read on a connection of `db`'s pool, for a read job: while the
// snapshot lasts, the job may read beside it on further connections of the
// pool (share_snapshot).
sql::SqlResult<ReadSnapshot> begin_pooled_read(const Db& db, sql::Connection& conn);

// Further connections holding the very snapshot of a read job's own,
// each in a read transaction of its own that ends with this object.
class SharedSnapshot {
 public:
  SharedSnapshot(SharedSnapshot&&) noexcept = default;
  SharedSnapshot& operator=(SharedSnapshot&&) = delete;
  ~SharedSnapshot();

  // The connections, the job's own first.
  std::size_t size() const { return conns_.size(); }
  sql::Connection& operator[](std::size_t i) const { return *conns_[i]; }

 private:
  friend SharedSnapshot share_snapshot(sql::Connection& conn, std::size_t most);
  SharedSnapshot() = default;
  void drop_extra();
  std::vector<sql::Connection*> conns_;
  std::vector<DbConn> extra_;
  std::vector<ReadSnapshot> reads_;  // on extra_, ended before they go back
};

// `conn` and up to `most` - 1 further connections that see exactly what
// `conn` sees, for reading one long table in parts at the same time. Never
// waits: a connection is added only when the pool has one idle at once
// (and keeps a few idle for other reads), and only when no write has been
// committed since the job's read began. Otherwise, or outside a pooled
// read job (begin_pooled_read), `conn` alone.
SharedSnapshot share_snapshot(sql::Connection& conn, std::size_t most);

// What a write job works on: the write connection, inside the transaction
// the template began. It lives only as long as the job runs; the job never
// begins, commits or rolls back.
struct WriteTx {
  sql::Connection& db;
  const ServerState& state;
};

struct WriteOptions {
  // Writes that must work while the clock is distrusted (the clock
  // confirmation itself, sign-in) skip the guard; all others answer 423.
  bool clock_guard = true;
  // Previews: the job runs exactly as the real write would, then everything
  // it wrote is rolled back. Its answer is not stored with the write; the
  // idempotency layer stores it on its own.
  bool roll_back = false;
};

using WriteJob = std::function<Result<Json>(WriteTx&)>;
using ReadJob = std::function<Result<Json>(sql::Connection&)>;

// Runs `job` as one write transaction and answers 200 with its JSON, or the
// mapped error. The answer is built inside the transaction and, for a
// request that carries an idempotency key, stored under that key before
// COMMIT, so a crash keeps both or neither. Any error (the job's, the
// answer's, the commit's) rolls everything back. The calling event-loop
// thread is never blocked while the job waits for its turn.
boost::asio::awaitable<Response> run_write_job(const ServerState& state, Request& request, const WriteJob& job,
                                               WriteOptions options);

// Runs `job` on a reading connection off the event loop, all of it on one
// snapshot (begin_read), and answers 200 with its JSON, or the mapped
// error. Reads never wait for writers.
boost::asio::awaitable<Response> run_read_job(const ServerState& state, Request& request, const ReadJob& job);

// The job of a write step: runs inside the transaction; an error rolls back.
using StepJob = std::function<Result<void>(WriteTx&)>;

// Runs `job` as one write transaction on the writer, committed when it
// succeeds. Refuses a request that carries an idempotency key before
// writing anything: a keyed write answers through `in_write`, which stores
// its answer before COMMIT, so an effect never stands without its answer.
boost::asio::awaitable<Result<void>> run_write_step(const ServerState& state, const Request& request,
                                                    const StepJob& job, WriteOptions options);

// A write handed over without waiting for it (the session touch, the
// clock's advance seen by a read): `job` runs in a write transaction of its
// own, without the clock guard, committed when it succeeds; failures are
// logged.
void post_write(const ServerState& state, std::function<Result<void>(sql::Connection&)> job);

// Resumes once every write handed over before the call has run.
boost::asio::awaitable<void> after_posted_writes(const ServerState& state, const Request& request);

// The answer of a keyed request that answered 2xx without a write of its
// own, stored under its key in a transaction of its own (the key layer).
boost::asio::awaitable<Result<void>> store_answer_alone(const ServerState& state, const Request& request,
                                                        std::string_view key, const Response& response);

// Runs `job` in one write transaction on the writer, without the clock
// guard, and blocks the calling thread until it is done. For start-up
// (demo data) and test set-up only, never on an event-loop thread.
Result<void> write_now(const Db& db, const std::function<Result<void>(sql::Connection&)>& job);

template <typename F>
boost::asio::awaitable<Response> in_write(const ServerState& state, Request& request, F& job,
                                          WriteOptions options = {}) {
  WriteJob named = std::ref(job);
  co_return co_await run_write_job(state, request, named, options);
}

// A write whose result the handler needs before it answers (a refused
// sign-in's count, a security event before the refusal): `job` returns any
// Result<T>; it runs in one transaction exactly as in `in_write`, committed
// when it succeeds, rolled back otherwise, and its result is handed back.
// Nothing is stored under an idempotency key: the answer is not known yet,
// so only routes the key layer leaves alone may use it (see run_write_step).
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&, WriteTx&>> in_write_step(const ServerState& state, const Request& request,
                                                                          F& job, WriteOptions options = {}) {
  using R = std::invoke_result_t<F&, WriteTx&>;
  std::optional<R> out;
  StepJob step = [&](WriteTx& tx) -> Result<void> {
    out.emplace(job(tx));
    if (!*out) return std::unexpected(out->error());
    return {};
  };
  auto done = co_await run_write_step(state, request, step, options);
  if (!done) co_return std::unexpected(done.error());
  co_return std::move(*out);
}

// A read whose result the handler needs before it answers: `job` returns
// any Result<T> and runs on a reading connection off the event loop, on
// one snapshot.
template <typename F>
boost::asio::awaitable<std::invoke_result_t<F&, sql::Connection&>> in_read_step(const ServerState& state,
                                                                                 const Request& request, F& job) {
  using R = std::invoke_result_t<F&, sql::Connection&>;
  auto work = [&]() -> R {
    auto c = conn(state);
    if (!c) return std::unexpected(c.error());
    auto snapshot = begin_pooled_read(state.db, **c);
    if (!snapshot) return std::unexpected(from_sqlite_error(snapshot.error()));
    return job(**c);
  };
  co_return co_await run_blocking(request, work);
}

template <typename F>
boost::asio::awaitable<Response> in_read(const ServerState& state, Request& request, F& job) {
  ReadJob named = std::ref(job);
  co_return co_await run_read_job(state, request, named);
}

}  // namespace dremo
