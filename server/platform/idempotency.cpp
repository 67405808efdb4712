#include "platform/idempotency.h"

#include <algorithm>
#include <optional>

#include "platform/auth.h"
#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/writer.h"

namespace dremo {

namespace {

constexpr std::size_t kMaxStoredBody = 1'048'576;

struct Stored {
  std::string path;
  std::optional<std::int64_t> status;
  std::optional<std::string> body;
};

Result<std::optional<Stored>> find_stored(const ServerState& state, const std::string& key) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  auto found = (*c)->optional_row<std::string, std::optional<std::int64_t>, std::optional<std::string>>(
      "SELECT path, status, body FROM idempotency WHERE key = ?1", key);
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  if (!*found) return std::optional<Stored>{};
  auto& [path, status, body] = **found;
  return std::optional<Stored>(Stored{std::move(path), status, std::move(body)});
}

ApiError in_progress() { return ApiError::conflict("العملية نفسها قيد الحفظ الآن؛ انتظر لحظة ثم حدّث الصفحة"); }

// The answer a request with an already stored key gets.
Response replay_of(const Stored& stored, std::string_view path) {
  if (stored.path != path) {
    return into_response(ApiError::bad_request("مفتاح العملية استُعمل لعملية أخرى؛ أعد فتح النموذج وحاول من جديد"));
  }
  if (!stored.status || !stored.body) return into_response(in_progress());
  if (*stored.status < 0 || *stored.status > 65535) {
    return into_response(ApiError::internal("database: stored idempotency status out of range"));
  }
  unsigned code = static_cast<unsigned>(*stored.status);
  Response response;
  response.status = code >= 100 && code <= 999 ? code : 200u;
  response.headers.emplace_back("content-type", "application/json");
  response.headers.emplace_back("idempotent-replay", "true");
  response.body = *stored.body;
  return response;
}

}  // namespace

bool valid_idempotency_key(std::string_view key) {
  return key.size() >= 8 && key.size() <= 100 && visible_ascii(key);
}

Result<void> store_idempotency_answer(sql::Connection& conn, std::string_view key, std::string_view path,
                                      const LocalTime& now, unsigned status, std::string_view body) {
  if (body.size() > kMaxStoredBody) return std::unexpected(ApiError::internal("idempotency body: length limit exceeded"));
  auto done = conn.execute(
      "INSERT INTO idempotency (key, path, created_at, status, body) VALUES (?1, ?2, ?3, ?4, ?5)\n"
      "ON CONFLICT(key) DO UPDATE SET status = excluded.status, body = excluded.body",
      key, path, now.rfc3339(), static_cast<std::int64_t>(status), sql::valid_utf8(body));
  if (!done) return std::unexpected(from_sqlite_error(done.error()));
  return {};
}

boost::asio::awaitable<Response> idempotency_middleware(const ServerState& state, Request& request,
                                                        std::string_view scope,
                                                        const std::function<boost::asio::awaitable<Response>()>& next) {
  auto header = request.header("idempotency-key");
  if (!header) co_return co_await next();
  if (request.method != "POST" || !valid_idempotency_key(*header)) {
    co_return into_response(ApiError::bad_request("مفتاح العملية (Idempotency-Key) غير صالح"));
  }
  std::string key = std::string(scope) + std::string(*header);

  Writer& writer = *state.db.writer;
  if (!writer.hold_key(key)) co_return into_response(in_progress());
  HeldKey held(writer, key);  // released when this request is done, also when it unwinds

  // Read after the key is held: an earlier request with it has committed
  // its answer before letting the key go.
  auto lookup = [&] { return find_stored(state, key); };
  auto stored = co_await run_blocking(request, lookup);
  if (!stored) co_return into_response(stored.error());
  if (*stored) co_return replay_of(**stored, request.path);

  auto abandoned = request.abandoned;
  request.idempotency_key = key;
  Response response = co_await next();
  if (abandoned->load()) co_return response;      // nobody is waiting
  if (request.answer_stored) co_return response;  // stored with the write itself
  if (response.status < 200 || response.status > 299) co_return response;

  // A 2xx answer without a write of the template: stored on its own.
  if (response.body.size() > kMaxStoredBody) {
    co_return into_response(ApiError::internal("idempotency body: length limit exceeded"));
  }
  auto finish = [&](sql::Connection& db) -> Result<void> {
    auto txn = begin_immediate_on(db, writer.gate());
    if (!txn) return std::unexpected(from_sqlite_error(txn.error()));
    if (auto done = store_idempotency_answer(db, key, request.path, state.clock->now(), response.status,
                                             response.body);
        !done) {
      return done;
    }
    if (auto done = txn->commit(); !done) return std::unexpected(from_sqlite_error(done.error()));
    return {};
  };
  auto finished = co_await writer.run(request, finish);
  if (!finished) co_return into_response(finished.error());
  co_return response;
}

}  // namespace dremo
