/*
 * Control runs in two stages that share a KeyClaim. The first, off the event loop, takes the key
 * in the writer and then looks up its row; the second sends the answer that stage left in the
 * claim, or runs the handler and stores a 2xx result. The claim also owns the hold on the key, so
 * it has to live until the second stage ends: dropped sooner, it would let a repeat in before the
 * answer is stored.
 */
#include "platform/idempotency.h"

#include <algorithm>
#include <optional>

#include "platform/auth.h"
#include "platform/blocking.h"
#include "platform/db.h"
#include "platform/write.h"
#include "platform/writer.h"

namespace dremo {

namespace {

constexpr std::size_t kMaxStoredBody = 1'048'576;

// A row whose status or body is null counts as still in progress in replay_of, so both are
// optional here.
struct Stored {
  std::string path;
  std::optional<std::int64_t> status;
  std::optional<std::string> body;
};

// Keeps three results apart: an error when the query fails, an empty optional when no row has the
// key, and otherwise the row. Only the second lets the handler run.
Result<std::optional<Stored>> find_stored(sql::Connection& conn, const std::string& key) {
  auto found = conn.optional_row<std::string, std::optional<std::int64_t>, std::optional<std::string>>(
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
  // A stored 204 is replayed as 204; a number that passed the range test without having three
  // digits, such as 0 or 1000, goes out as 200.
  response.status = code >= 100 && code <= 999 ? code : 200u;
  response.headers.emplace_back("content-type", "application/json");
  response.headers.emplace_back("idempotent-replay", "true");
  response.body = *stored.body;
  return response;
}

}  // namespace

bool valid_idempotency_key(std::string_view key) {
  // Measures the client's part alone. claim_key puts the scope in front afterwards, so a 100-byte
  // key under "u17:" is stored as 104 bytes.
  return key.size() >= 8 && key.size() <= 100 && visible_ascii(key);
}

Result<void> store_idempotency_answer(sql::Connection& conn, std::string_view key, std::string_view path,
                                      const LocalTime& now, unsigned status, std::string_view body) {
  if (body.size() > kMaxStoredBody) return std::unexpected(ApiError::internal("idempotency body: length limit exceeded"));
  // A conflict replaces status and body but keeps the first path and created_at, so replay_of goes
  // on comparing with the path first stored.
  auto done = conn.execute(
      "INSERT INTO idempotency (key, path, created_at, status, body) VALUES (?1, ?2, ?3, ?4, ?5)\n"
      "ON CONFLICT(key) DO UPDATE SET status = excluded.status, body = excluded.body",
      key, path, now.rfc3339(), static_cast<std::int64_t>(status), sql::valid_utf8(body));
  if (!done) return std::unexpected(from_sqlite_error(done.error()));
  return {};
}

void claim_key(sql::Connection& conn, const ServerState& state, const Request& request, std::string_view scope,
               KeyClaim& claim) {
  auto header = request.header("idempotency-key");
  if (!header) return;
  if (request.method != "POST" || !valid_idempotency_key(*header)) {
    claim.answer = into_response(ApiError::bad_request("مفتاح العملية (Idempotency-Key) غير صالح"));
    return;
  }
  std::string key = std::string(scope) + std::string(*header);
  Writer& writer = *state.db.writer;
  // A request refused here leaves claim.held null, so its end cannot release the key that the
  // running request still holds.
  if (!writer.hold_key(key)) {
    claim.answer = into_response(in_progress());
    return;
  }
  // Released when the request is done, also when it unwinds.
  claim.held = std::make_unique<HeldKey>(writer, key);
  // Moved only now, because HeldKey is built from the same string above.
  claim.key = std::move(key);

  // Read after the key is held: an earlier request with it has committed
  // its answer before letting the key go.
  auto stored = find_stored(conn, claim.key);
  // A failed lookup also sets an answer: running the handler without knowing whether it already
  // ran could save the operation twice.
  if (!stored) {
    claim.answer = into_response(stored.error());
  } else if (*stored) {
    claim.answer = replay_of(**stored, request.path);
  }
}

boost::asio::awaitable<Response> with_claimed_key(const ServerState& state, Request& request, KeyClaim& claim,
                                                  const std::function<boost::asio::awaitable<Response>()>& next) {
  if (claim.answer) co_return std::move(*claim.answer);
  if (claim.key.empty()) co_return co_await next();
  const std::string key = claim.key;

  auto abandoned = request.abandoned;
  request.idempotency_key = key;
  Response response = co_await next();
  if (abandoned->load()) co_return response;      // nobody is waiting
  if (request.answer_stored) co_return response;  // stored with the write itself
  // A 422, say, is returned without being stored, so sending the same key again can run the
  // handler afresh.
  if (response.status < 200 || response.status > 299) co_return response;

  // A 2xx answer without a write of the template: stored on its own.
  if (response.body.size() > kMaxStoredBody) {
    co_return into_response(ApiError::internal("idempotency body: length limit exceeded"));
  }
  // Awaited before the response is returned; if storing fails, the client gets that error in place
  // of the handler's answer.
  auto finished = co_await store_answer_alone(state, request, key, response);
  if (!finished) co_return into_response(finished.error());
  co_return response;
}

boost::asio::awaitable<Response> idempotency_middleware(const ServerState& state, Request& request,
                                                        std::string_view scope,
                                                        const std::function<boost::asio::awaitable<Response>()>& next) {
  KeyClaim claim;
  if (request.header("idempotency-key")) {
    auto lookup = [&]() -> Result<void> {
      auto c = conn(state);
      if (!c) return std::unexpected(c.error());
      claim_key(**c, state, request, scope, claim);
      return {};
    };
    auto looked = co_await run_blocking(request, lookup);
    if (!looked) co_return into_response(looked.error());
  }
  co_return co_await with_claimed_key(state, request, claim, next);
}

}  // namespace dremo
