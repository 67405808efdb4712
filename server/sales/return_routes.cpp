// The three return routes: a partial (or full) return, a whole return, and
// a preview that runs the same return and rolls it back. Returning needs
// `sales.return`, which a manager's approval can grant for one request.
#include "customers/customers.h"
#include "platform/db.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "sales/internal.h"

namespace dremo::sales {

namespace {

struct ReturnBody {
  std::optional<std::int64_t> quantity;
  std::string reason;
  std::optional<std::string> excess;
};

Input<ReturnBody> read_return_body(const Request& request) {
  auto body = Body::read_object_or_array(request, "ReturnBody", {"quantity", "reason", "excess"});
  if (!body) return std::unexpected(std::move(body.error()));
  FieldReader r(*body);
  return r.done(ReturnBody{
      .quantity = r.opt_integer("quantity"),
      .reason = r.text("reason"),
      .excess = r.opt_text("excess"),
  });
}

Input<ReturnBody> read_whole_return_body(const Request& request) {
  auto body = Body::read_object_or_array(request, "WholeReturnBody", {"reason", "excess"});
  if (!body) return std::unexpected(std::move(body.error()));
  FieldReader r(*body);
  return r.done(ReturnBody{.quantity = std::nullopt, .reason = r.text("reason"), .excess = r.opt_text("excess")});
}

// The real return of both apply routes; `sale_only` answers just the sale row.
boost::asio::awaitable<Response> run_return(const ServerState& state, Request& request, CurrentUser& user,
                                            std::int64_t sale_id, const ReturnBody& body, bool sale_only) {
  if (auto allowed = require_perm(user, Permission::SalesReturn); !allowed) {
    co_return into_response(allowed.error());
  }
  auto reason = required_text(body.reason, "سبب الإرجاع");
  if (!reason) co_return into_response(reason.error());
  const ReturnRequest rq{
      .sale_id = sale_id, .quantity = body.quantity, .reason = *reason, .excess = body.excess, .preview = false};
  auto job = [&](WriteTx& tx) -> Result<Json> {
    auto outcome = apply_return(tx.db, *tx.state.clock, user, rq);
    if (!outcome || !sale_only) return outcome;
    return std::move((*outcome)["sale"]);
  };
  co_return co_await in_write(state, request, job);
}

// Either apply route: the path, the route's body, then the return.
boost::asio::awaitable<Response> apply_route(const ServerState& state, Request& request, CurrentUser& user,
                                             Input<ReturnBody> (*read_body)(const Request&), bool sale_only) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = read_body(request);
  if (!body) co_return std::move(body.error());
  co_return co_await run_return(state, request, user, *id, *body, sale_only);
}

}  // namespace

boost::asio::awaitable<Response> return_sale(const ServerState& state, Request& request, CurrentUser& user) {
  co_return co_await apply_route(state, request, user, read_return_body, false);
}

boost::asio::awaitable<Response> return_whole_sale(const ServerState& state, Request& request, CurrentUser& user) {
  co_return co_await apply_route(state, request, user, read_whole_return_body, true);
}

boost::asio::awaitable<Response> preview_return(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = read_return_body(request);
  if (!body) co_return std::move(body.error());
  if (auto allowed = require_perm(user, Permission::SalesReturn); !allowed) {
    co_return into_response(allowed.error());
  }
  // The preview asks for no reason: an empty one is passed as empty.
  const ReturnRequest rq{
      .sale_id = *id, .quantity = body->quantity, .reason = trim_space(body->reason), .excess = body->excess, .preview = true};
  auto job = [&](WriteTx& tx) { return apply_return(tx.db, *tx.state.clock, user, rq); };
  const WriteOptions trial{.roll_back = true};
  co_return co_await in_write(state, request, job, trial);
}

}  // namespace dremo::sales
