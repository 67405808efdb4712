// Phones, one row per device under its IMEI: registration, the list with
// its search, and the edit of specifications and prices.
#include <string>

#include "platform/audit.h"
#include "platform/db.h"
#include "platform/utf8.h"
#include "platform/write.h"
#include "stock/handlers.h"
#include "stock/stock.h"

namespace dremo::stock {

namespace {

// Registers, lists and edits phones. Handlers parse the request, apply the rules that need no
// database, and pass a job to `in_read` or `in_write`; a writing job also audits what it did. On
// registration the IMEI is reduced to bare digits first, and that form is both looked up and
// stored, so the same number typed with dashes or spaces is still found as a duplicate. The edit
// sets only the specs and the price range, leaving IMEI, brand, model and cost as registered.
constexpr std::string_view kPhoneById = "SELECT * FROM phones WHERE id = ?1";
constexpr std::string_view kImeiText = "رقم IMEI يجب أن يكون 15 رقمًا";

struct NewPhone {
  std::string imei;
  std::string brand;
  std::string model;
  std::optional<std::string> specs;
  std::string condition;
  std::int64_t cost = 0;
  std::int64_t price_min = 0;
  std::int64_t price_max = 0;
  std::optional<std::string> seller_name;
  std::optional<std::string> seller_phone;
  std::optional<bool> opening;
};

struct UpdatePhone {
  std::optional<std::string> specs;
  std::int64_t price_min = 0;
  std::int64_t price_max = 0;
  std::optional<std::int64_t> version;
};

// Has two layers: the outer result fails when the query does, and the inner optional is empty when
// no phone has this IMEI. Pass the normalized digits, since the match is exact.
Result<std::optional<std::int64_t>> find_phone_by_imei(sql::Connection& conn, std::string_view imei) {
  return checked(conn.optional<std::int64_t>("SELECT id FROM phones WHERE imei = ?1", imei));
}

// The registration's texts once checked.
struct CheckedPhone {
  std::string imei;
  std::string brand;
  std::string model;
  std::string seller_name;
  bool opening = false;
};

// Returns the cleaned texts that `create` stores. Condition, cost and prices are only checked
// here, and `create` takes them from the original record.
Result<CheckedPhone> check_new(const NewPhone& phone) {
  auto imei = normalize_imei(phone.imei);
  if (!imei) return std::unexpected(ApiError::bad_request(std::string(kImeiText)));
  auto brand = required_text(phone.brand, "الشركة");
  if (!brand) return std::unexpected(brand.error());
  auto model = required_text(phone.model, "الموديل");
  if (!model) return std::unexpected(model.error());
  const bool opening = phone.opening.value_or(false);
  // Trimmed before the test below, so a name made only of spaces counts as missing.
  std::string seller_name = trim_space(phone.seller_name.value_or(""));
  if (phone.condition == "used") {
    // Opening stock was in the shop already; nobody sold it to us now.
    if (!opening && seller_name.empty()) {
      return std::unexpected(ApiError::bad_request("اسم البائع مطلوب عند شراء جهاز مستعمل"));
    }
  } else if (phone.condition != "new") {
    return std::unexpected(ApiError::bad_request("اختر جديد أو مستعمل"));
  }
  // A negative `price_max` is caught too, being below a `price_min` that is at least 0. Equal
  // prices pass: 900 to 900 is accepted, 900 to 850 is refused. The cost is not compared with the
  // range.
  if (phone.cost < 0 || phone.price_min < 0 || phone.price_max < phone.price_min) {
    return std::unexpected(ApiError::bad_request("تحقق من الأسعار: أقل سعر يجب ألا يتجاوز أعلى سعر"));
  }
  return CheckedPhone{std::move(*imei), std::move(*brand), std::move(*model), std::move(seller_name), opening};
}

Result<Json> create(WriteTx& tx, const CurrentUser& user, const NewPhone& phone, const CheckedPhone& checked_phone) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;
  // Bound by position, so the names must follow the field order of `CheckedPhone`; swapping two of
  // its strings there would still compile and store them in the wrong columns.
  const auto& [imei, brand, model, seller_name, opening] = checked_phone;

  // Under the write lock, so of two registrations of one IMEI the second
  // sees the first.
  auto existing = find_phone_by_imei(db, imei);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::unexpected(ApiError::conflict("IMEI مسجّل مسبقًا"));

  auto inserted = checked(db.execute(
      "INSERT INTO phones (imei, brand, model, specs, condition, cost, price_min, price_max, seller_name, "
      "seller_phone, opening, created_by, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      imei, brand, model, trim_space(phone.specs.value_or("")), phone.condition, phone.cost, phone.price_min,
      phone.price_max, seller_name, trim_space(phone.seller_phone.value_or("")), opening, user.id,
      state.clock->now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t id = db.last_insert_rowid();
  // Read back rather than built from the input, so the answer includes columns the INSERT does not
  // set, such as `status` and `version`.
  auto row = query_one_json(db, kPhoneById, id);
  if (!row) return row;
  if (auto logged = audit(db, state.clock->now(), user, "phone.create", "phone", id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  return row;
}

Result<Json> list(sql::Connection& db, const std::optional<std::string>& status,
                  const std::optional<std::string>& q) {
  // Without a status only phones in stock are listed; `all` lifts the filter, and a status that no
  // row has gives an empty list. The search pattern is bound once and tried on IMEI, brand and
  // model.
  return query_json(db,
                    "SELECT id, imei, brand, model, specs, condition, cost, price_min, price_max, status, "
                    "seller_name, seller_phone, opening, created_at, version\n"
                    "FROM phones WHERE (?1 = 'all' OR status = ?1) AND (imei LIKE ?2 ESCAPE '\\' OR "
                    "brand LIKE ?2 ESCAPE '\\' OR model LIKE ?2 ESCAPE '\\')\n"
                    "ORDER BY created_at DESC",
                    status.value_or("in_stock"), sql::contains_pattern(trim_space(q.value_or(""))));
}

Result<Json> update(WriteTx& tx, const CurrentUser& user, std::int64_t id, const UpdatePhone& edit) {
  const ServerState& state = tx.state;
  sql::Connection& db = tx.db;

  auto before = query_one_json(db, kPhoneById, id);
  if (!before) return before;
  // Placed ahead of the UPDATE so that a version refusal leaves specs and prices as they were.
  if (auto bumped = bump_version(db, "phones", id, edit.version); !bumped) return std::unexpected(bumped.error());
  // Specs are replaced, not merged: leaving them out of the edit stores an empty text.
  auto changed = checked(db.execute("UPDATE phones SET specs = ?1, price_min = ?2, price_max = ?3 WHERE id = ?4",
                                    trim_space(edit.specs.value_or("")), edit.price_min, edit.price_max, id));
  if (!changed) return std::unexpected(changed.error());
  auto after = query_one_json(db, kPhoneById, id);
  if (!after) return after;
  if (auto logged = audit(db, state.clock->now(), user, "phone.update", "phone", id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  return after;
}

}  // namespace

// Goes byte by byte, and decodes a whole character only where the byte is neither a digit, a dash
// nor ASCII white space. For example "35-209900 176148 1" gives "352099001761481", which has 15
// digits and passes.
std::optional<std::string> normalize_imei(std::string_view typed) {
  std::string digits;
  for (std::size_t i = 0; i < typed.size();) {
    const char c = typed[i];
    if (c >= '0' && c <= '9') {
      digits += c;
      ++i;
    } else if (c == '-' || c == ' ' || (c >= '\t' && c <= '\r')) {
      ++i;
    } else {
      // Anything kept that is not an ASCII digit makes the IMEI invalid, so
      // only white space may pass here.
      char32_t cp = 0;
      // A length of zero is refused first; besides marking text that cannot be decoded, it would
      // leave `i` where it is and the loop would never end.
      std::size_t len = utf8::decode_at(typed, i, cp);
      if (len == 0 || !utf8::is_white_space(cp)) return std::nullopt;
      i += len;
    }
    // Stops at the eighteenth digit, so an overlong input is not read to its end.
    if (digits.size() > 17) return std::nullopt;
  }
  if (digits.size() < 14) return std::nullopt;
  return digits;
}

boost::asio::awaitable<Response> list_phones(const ServerState& state, Request& request, CurrentUser&) {
  auto query = Query::parse(request.query, {"status", "q"});
  if (!query) co_return std::move(query.error());
  auto status = query->text("status");
  auto q = query->text("q");
  auto job = [&](sql::Connection& db) { return list(db, status, q); };
  co_return co_await in_read(state, request, job);
}

boost::asio::awaitable<Response> create_phone(const ServerState& state, Request& request, CurrentUser& user) {
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  auto phone = r.done(NewPhone{
      .imei = r.text("imei"),
      .brand = r.text("brand"),
      .model = r.text("model"),
      .specs = r.opt_text("specs"),
      .condition = r.text("condition"),
      .cost = r.integer("cost"),
      .price_min = r.integer("price_min"),
      .price_max = r.integer("price_max"),
      .seller_name = r.opt_text("seller_name"),
      .seller_phone = r.opt_text("seller_phone"),
      .opening = r.opt_boolean("opening"),
  });
  if (!phone) co_return std::move(phone.error());
  // Runs before a write begins, so a registration that breaks these rules never starts one. A
  // duplicate IMEI can only be judged inside the write.
  auto checked_phone = check_new(*phone);
  if (!checked_phone) co_return into_response(checked_phone.error());

  auto job = [&](WriteTx& tx) { return create(tx, user, *phone, *checked_phone); };
  co_return co_await in_write(state, request, job);
}

// Checks run in the order path id, body, permission, prices, and the first failure is the answer.
// Whether the phone exists is found out only inside the write.
boost::asio::awaitable<Response> update_phone(const ServerState& state, Request& request, CurrentUser& user) {
  auto id = path_id(request);
  if (!id) co_return std::move(id.error());
  auto body = Body::read(request);
  if (!body) co_return std::move(body.error());
  FieldReader r(*body);
  auto edit = r.done(UpdatePhone{
      .specs = r.opt_text("specs"),
      .price_min = r.integer("price_min"),
      .price_max = r.integer("price_max"),
      .version = r.opt_integer("version"),
  });
  if (!edit) co_return std::move(edit.error());
  // A plain refusal: managing stock is not lent by a manager's approval.
  if (!has_perm(user, Permission::StockManage)) co_return into_response(ApiError::forbidden());
  // The same range rule as on registration, without the cost, which this edit does not carry.
  if (edit->price_min < 0 || edit->price_max < edit->price_min) {
    co_return into_response(ApiError::bad_request("تحقق من الأسعار"));
  }

  auto job = [&](WriteTx& tx) { return update(tx, user, *id, *edit); };
  co_return co_await in_write(state, request, job);
}

}  // namespace dremo::stock
