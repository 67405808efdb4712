#include "platform/auth.h"

#include <algorithm>

#include "platform/blocking.h"
#include "platform/crypto.h"
#include "platform/write.h"

namespace dremo {

bool visible_ascii(std::string_view bytes) {
  return std::ranges::all_of(bytes, [](char c) {
    auto b = static_cast<unsigned char>(c);
    return b == 0x09 || (b >= 0x20 && b <= 0x7E);
  });
}

std::optional<std::string> bearer_token(const Request& request) {
  auto value = request.header("authorization");
  if (!value || !visible_ascii(*value) || !value->starts_with("Bearer ")) return std::nullopt;
  return std::string(value->substr(7));
}

bool password_change_allows(std::string_view path) {
  return path == "/api/me" || path.starts_with("/api/me/") || path.starts_with("/api/sessions") ||
         path == "/api/reminders/export";
}

std::optional<std::string> approval_header(const Request& request) {
  auto value = request.header("x-approval");
  if (!value) return std::nullopt;
  return std::string(*value);
}

Result<std::string> approval_token_text(std::string_view header_bytes) {
  if (!visible_ascii(header_bytes)) return std::unexpected(ApiError::bad_request("رمز الموافقة غير صالح"));
  return std::string(header_bytes);
}

Result<void> approval_lookup(sql::Connection& conn, CurrentUser& user, std::string_view token, const LocalTime& now) {
  auto found = conn.optional_row<std::int64_t, std::string, std::string, std::optional<std::string>, std::string>(
      "SELECT a.id, a.perm, a.expires_at, a.used_at, u.username FROM approvals a\n"
      "JOIN users u ON u.id = a.approver_id WHERE a.token_hash = ?1 AND a.requester_id = ?2",
      sha256_hex(token), user.id);
  if (!found) return std::unexpected(from_sqlite_error(found.error()));
  if (!*found) return std::unexpected(ApiError::bad_request("رمز الموافقة غير صالح؛ اطلب موافقة جديدة"));
  auto& [id, perm, expires_at, used_at, approver] = **found;
  if (used_at) return std::unexpected(ApiError::bad_request("هذه الموافقة استُعملت؛ اطلب موافقة جديدة"));
  auto expires = parse_rfc3339(expires_at);
  if (!expires || !(now.instant < expires->instant)) {
    return std::unexpected(ApiError::bad_request("انتهت مهلة الموافقة (دقيقتان)؛ اطلب موافقة جديدة"));
  }
  auto permission = parse_perm(perm);
  if (!permission) return std::unexpected(ApiError::forbidden());
  if (std::ranges::find(user.perms, *permission) == user.perms.end()) user.perms.push_back(*permission);
  user.active_approval = Approval{approver, random_hex(16), id};
  return {};
}

namespace {

// `wrote` is set when the check handed a write to the writer (the touch of
// this use, an expired session's removal).
Result<CurrentUser> check_session(const Request& request, const ServerState& state, const std::string& token,
                                  bool& wrote, const AfterSessionCheck& then) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  LocalTime now = state.clock->now();
  auto resolved = state.session_resolver->resolve_session(**c, token, now);
  if (!resolved) return std::unexpected(resolved.error());
  if (resolved->write_back) {
    post_write(state, [write = std::move(resolved->write_back)](sql::Connection& db) -> Result<void> {
      write(db);
      return {};
    });
    wrote = true;
  }
  if (!resolved->user) return std::unexpected(ApiError::unauthorized());
  CurrentUser user = std::move(*resolved->user);

  std::string_view path = request.path.empty() ? std::string_view("/") : std::string_view(request.path);
  bool allowed = password_change_allows(path);
  if (!allowed && user.must_change_password) return std::unexpected(ApiError::password_change_required());
  if (!allowed && request.method != "GET" && !has_perm(user, Permission::Write)) {
    return std::unexpected(ApiError::forbidden());
  }

  auto header = approval_header(request);
  if (!header) {
    if (then) then(**c, user);
    return user;
  }
  auto approval_token = approval_token_text(*header);
  if (!approval_token) return std::unexpected(approval_token.error());
  if (auto attached = approval_lookup(**c, user, *approval_token, now); !attached) {
    return std::unexpected(attached.error());
  }
  if (then) then(**c, user);
  return user;
}

}  // namespace

boost::asio::awaitable<Result<CurrentUser>> authenticate_request(const Request& request, const ServerState& state,
                                                                 const AfterSessionCheck& then) {
  auto token = bearer_token(request);
  if (!token) co_return std::unexpected(ApiError::unauthorized());
  bool wrote = false;
  auto work = [&] { return check_session(request, state, *token, wrote, then); };
  auto user = co_await run_blocking(request, work);
  if (wrote) {
    // The request goes on only once what the check wrote is stored: a next
    // request read before the touch lands would judge the session by the
    // old time and could end it as idle while it is in use, and a 401 for
    // an expired session must mean its row is gone. The writer runs jobs in
    // order, so waiting for the writes posted so far returns once it is stored.
    co_await after_posted_writes(state, request);
  }
  co_return user;
}

}  // namespace dremo
