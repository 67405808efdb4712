#include "platform/write.h"

#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/idempotency.h"
#include "platform/writer.h"

namespace dremo {

Result<Transaction> begin_write(sql::Connection& db, const ServerState& state, WriteOptions options) {
  auto txn = begin_immediate_on(db, state.db.writer->gate());
  if (!txn) return std::unexpected(from_sqlite_error(txn.error()));
  if (options.clock_guard) {
    auto clock = guard_clock(db, state.clock->now());
    if (!clock) return std::unexpected(from_db_error(clock.error()));
    if (!clock->ok()) return std::unexpected(ApiError::clock_locked());  // rolled back as it is released
  }
  return std::move(*txn);
}

namespace {

// One write, start to end, on the writer thread and its connection.
Response run_write(const ServerState& state, Request& request, const WriteJob& job, WriteOptions options,
                   sql::Connection& db) {
  // Given up on while it waited its turn: nobody reads the answer, and the
  // write must not happen behind the 503 the client already has.
  if (request.abandoned->load()) return empty_response(503);

  auto txn = begin_write(db, state, options);
  if (!txn) return into_response(txn.error());

  WriteTx tx{db, state};
  auto answer = job(tx);
  if (!answer) return into_response(answer.error());  // the transaction rolls back as it is released
  Response response = json_response(*answer);
  if (options.roll_back) return response;  // released uncommitted: rolled back

  const bool keyed = !request.idempotency_key.empty();
  if (keyed) {
    if (auto stored = store_idempotency_answer(db, request.idempotency_key, request.path, state.clock->now(),
                                               response.status, response.body);
        !stored) {
      return into_response(stored.error());
    }
  }
  if (request.abandoned->load()) return empty_response(503);  // rolled back as it is released
  if (auto done = txn->commit(); !done) return into_response(from_sqlite_error(done.error()));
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
  co_return co_await state.db.writer->run(request, work);
}

boost::asio::awaitable<Response> run_read_job(const ServerState& state, Request& request, const ReadJob& job) {
  auto work = [&] { return run_read(state, job); };
  co_return co_await run_blocking(request, work);
}

}  // namespace dremo
