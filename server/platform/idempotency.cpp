#include "platform/idempotency.h"

#include <algorithm>
#include <array>

#include "platform/auth.h"

namespace dremo {

namespace {

constexpr std::size_t kMaxStoredBody = 1'048'576;

Result<void> release_claim(const ServerState& state, std::string_view key) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  auto done = (*c)->execute("DELETE FROM idempotency WHERE key = ?1 AND status IS NULL", key);
  if (!done) return std::unexpected(from_sqlite_error(done.error()));
  return {};
}

}  // namespace

bool idempotency_exempt(std::string_view method, std::string_view path) {
  static constexpr std::array<std::string_view, 6> kExempt = {
      "/api/setup", "/api/login", "/api/login/pin", "/api/recover", "/api/approvals", "/api/admin/recovery-code"};
  return method == "POST" && std::ranges::find(kExempt, path) != kExempt.end();
}

bool valid_idempotency_key(std::string_view key) {
  return key.size() >= 8 && key.size() <= 100 && visible_ascii(key);
}

Result<IdempotencyClaim> idempotency_begin(const ServerState& state, std::string_view key, std::string_view path) {
  std::string now = state.clock->now().rfc3339();
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  auto inserted = (*c)->execute("INSERT OR IGNORE INTO idempotency (key, path, created_at) VALUES (?1, ?2, ?3)", key,
                                path, now);
  if (!inserted) return std::unexpected(from_sqlite_error(inserted.error()));
  if (*inserted == 1) return Proceed{};

  auto found = (*c)->one_row<std::string, std::optional<std::int64_t>, std::optional<std::string>>(
      "SELECT path, status, body FROM idempotency WHERE key = ?1", key);
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  auto& [stored_path, status, body] = *found;
  if (stored_path != path) {
    return std::unexpected(
        ApiError::bad_request("مفتاح العملية استُعمل لعملية أخرى؛ أعد فتح النموذج وحاول من جديد"));
  }
  if (!status || !body) {
    return std::unexpected(ApiError::conflict("العملية نفسها قيد الحفظ الآن؛ انتظر لحظة ثم حدّث الصفحة"));
  }
  if (*status < 0 || *status > 65535) {
    return std::unexpected(ApiError::internal("database: stored idempotency status out of range"));
  }
  unsigned code = static_cast<unsigned>(*status);
  return Replay{code >= 100 && code <= 999 ? code : 200u, std::move(*body)};
}

Result<void> store_idempotency_answer(sql::Connection& conn, std::string_view key, unsigned status,
                                      std::string_view body) {
  if (body.size() > kMaxStoredBody) return std::unexpected(ApiError::internal("idempotency body: length limit exceeded"));
  auto done = conn.execute("UPDATE idempotency SET status = ?1, body = ?2 WHERE key = ?3",
                           static_cast<std::int64_t>(status), sql::valid_utf8(body), key);
  if (!done) return std::unexpected(from_sqlite_error(done.error()));
  return {};
}

Result<void> idempotency_finish(const ServerState& state, std::string_view key, unsigned status,
                                std::string_view body) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  return store_idempotency_answer(**c, key, status, body);
}

boost::asio::awaitable<Response> idempotency_middleware(const ServerState& state, Request& request,
                                                        std::string_view scope,
                                                        const std::function<boost::asio::awaitable<Response>()>& next) {
  if (idempotency_exempt(request.method, request.path)) co_return co_await next();
  auto header = request.header("idempotency-key");
  if (!header) co_return co_await next();
  if (request.method != "POST" || !valid_idempotency_key(*header)) {
    co_return into_response(ApiError::bad_request("مفتاح العملية (Idempotency-Key) غير صالح"));
  }
  std::string key = std::string(scope) + std::string(*header);

  auto claim = idempotency_begin(state, key, request.path);
  if (!claim) co_return into_response(claim.error());
  if (auto* replay = std::get_if<Replay>(&*claim)) {
    Response response;
    response.status = replay->status;
    response.headers.emplace_back("content-type", "application/json");
    response.headers.emplace_back("idempotent-replay", "true");
    response.body = std::move(replay->body);
    co_return response;
  }

  auto abandoned = request.abandoned;
  request.idempotency_key = key;
  Response response = co_await next();
  if (abandoned->load()) co_return response;  // nobody is waiting; the claim stays as it is
  if (request.answer_stored) co_return response;  // stored with the write itself

  if (response.status >= 200 && response.status <= 299) {
    if (response.body.size() > kMaxStoredBody) {
      co_return into_response(ApiError::internal("idempotency body: length limit exceeded"));
    }
    if (auto stored = idempotency_finish(state, key, response.status, response.body); !stored) {
      co_return into_response(stored.error());
    }
    co_return response;
  }
  if (auto released = release_claim(state, key); !released) co_return into_response(released.error());
  co_return response;
}

}  // namespace dremo
