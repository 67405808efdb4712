#include "platform/write.h"

#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/idempotency.h"

namespace dremo {

namespace {

// One write, start to end, on the calling (blocking-pool) thread.
Response run_write(const ServerState& state, Request& request, const WriteJob& job, WriteOptions options) {
  auto c = options.clock_guard ? write_conn(state) : conn(state);
  if (!c) return into_response(c.error());
  auto txn = begin_immediate(*c);
  if (!txn) return into_response(from_sqlite_error(txn.error()));

  WriteTx tx{**c, state};
  auto answer = job(tx);
  if (!answer) return into_response(answer.error());  // the transaction rolls back as it is released
  Response response = json_response(*answer);
  if (options.roll_back) return response;  // released uncommitted: rolled back

  const bool keyed = !request.idempotency_key.empty();
  if (keyed) {
    if (auto stored = store_idempotency_answer(**c, request.idempotency_key, response.status, response.body);
        !stored) {
      return into_response(stored.error());
    }
  }
  if (auto done = txn->commit(); !done) return into_response(from_sqlite_error(done.error()));
  request.answer_stored = keyed;
  return response;
}

Response run_read(const ServerState& state, const ReadJob& job) {
  auto c = conn(state);
  if (!c) return into_response(c.error());
  auto answer = job(**c);
  if (!answer) return into_response(answer.error());
  return json_response(*answer);
}

}  // namespace

boost::asio::awaitable<Response> run_write_job(const ServerState& state, Request& request, const WriteJob& job,
                                               WriteOptions options) {
  auto work = [&] { return run_write(state, request, job, options); };
  co_return co_await run_blocking(request, work);
}

boost::asio::awaitable<Response> run_read_job(const ServerState& state, Request& request, const ReadJob& job) {
  auto work = [&] { return run_read(state, job); };
  co_return co_await run_blocking(request, work);
}

}  // namespace dremo
