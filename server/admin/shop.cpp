// The shop's name and phone, two rows of `meta`: read by every signed-in
// user, changed by a manager with an audit line holding both values before
// and after.
#include "admin/handlers.h"
#include "platform/audit.h"
#include "platform/body.h"
#include "platform/db.h"
#include "platform/rows.h"
#include "platform/utf8.h"
#include "platform/write.h"

namespace dremo::admin {

namespace {

struct ShopBody {
  std::string name;
  std::string phone;
};

// Always one row: a shop that never set them gets the defaults.
Result<Json> load_shop_settings(sql::Connection& db) {
  return query_one_json(db,
                        "SELECT coalesce((SELECT value FROM meta WHERE key = 'shop_name'), 'Dremo Vevud') AS name,\n"
                        "       coalesce((SELECT value FROM meta WHERE key = 'shop_phone'), '') AS phone");
}

Result<Json> store_shop(WriteTx& tx, const CurrentUser& user, const std::string& name, const std::string& phone) {
  auto before = load_shop_settings(tx.db);
  if (!before) return before;
  if (auto stored = meta_set(tx.db, "shop_name", name); !stored) return std::unexpected(stored.error());
  if (auto stored = meta_set(tx.db, "shop_phone", phone); !stored) return std::unexpected(stored.error());
  auto after = load_shop_settings(tx.db);
  if (!after) return after;
  if (auto logged = audit(tx.db, tx.state.clock->now(), user, "shop.update", "shop", 0, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  return after;
}

}  // namespace

awaitable<Response> get_shop(const ServerState& state, Request& request, CurrentUser&) {
  auto job = [&](sql::Connection& db) { return load_shop_settings(db); };
  co_return co_await in_read(state, request, job);
}

awaitable<Response> update_shop(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  // `phone` may be left out, but a null phone does not fit the record.
  auto shop = r.done(ShopBody{
      .name = r.text("name"),
      .phone = r.text_or("phone", ""),
  });
  if (!shop) co_return std::move(shop.error());

  if (!has_perm(user, Permission::System)) co_return into_response(ApiError::forbidden());
  auto name = required_text(shop->name, "اسم المحل");
  if (!name) co_return into_response(name.error());
  const std::string phone = trim_space(shop->phone);

  auto job = [&](WriteTx& tx) { return store_shop(tx, user, *name, phone); };
  co_return co_await in_write(state, request, job);
}

}  // namespace dremo::admin
