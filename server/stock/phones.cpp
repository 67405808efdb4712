// Phones, one row per device under its IMEI: registration, the list with
// its search, and the edit of specifications and prices.
#include <string>

#include "platform/audit.h"
#include "platform/db.h"
#include "stock/handlers.h"
#include "stock/stock.h"

namespace dremo::stock {

namespace {

constexpr std::string_view kPhoneById = "SELECT * FROM phones WHERE id = ?1";
constexpr std::string_view kImeiText = "رقم IMEI يجب أن يكون 15 رقمًا";

// The code points with the Unicode White_Space property above ASCII.
bool is_wide_space(char32_t c) {
  return c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 sequence at `i`; gives its length, or 0 for bytes that
// are not valid UTF-8 (such a sequence is never white space).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& out) {
  auto c = static_cast<unsigned char>(s[i]);
  std::size_t len = (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  char32_t cp = len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    auto cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[len]) return 0;  // an over-long form of an ASCII space is not a space
  out = cp;
  return len;
}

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

Result<std::optional<std::int64_t>> find_phone_by_imei(sql::Connection& conn, std::string_view imei) {
  return checked(conn.optional<std::int64_t>("SELECT id FROM phones WHERE imei = ?1", imei));
}

Result<Json> create(const ServerState& state, const CurrentUser& user, const NewPhone& phone) {
  auto imei = normalize_imei(phone.imei);
  if (!imei) return std::unexpected(ApiError::bad_request(std::string(kImeiText)));
  auto brand = required_text(phone.brand, "الشركة");
  if (!brand) return std::unexpected(brand.error());
  auto model = required_text(phone.model, "الموديل");
  if (!model) return std::unexpected(model.error());
  const bool opening = phone.opening.value_or(false);
  const std::string seller_name = trimmed(phone.seller_name.value_or(""));
  if (phone.condition == "used") {
    // Opening stock was in the shop already; nobody sold it to us now.
    if (!opening && seller_name.empty()) {
      return std::unexpected(ApiError::bad_request("اسم البائع مطلوب عند شراء جهاز مستعمل"));
    }
  } else if (phone.condition != "new") {
    return std::unexpected(ApiError::bad_request("اختر جديد أو مستعمل"));
  }
  if (phone.cost < 0 || phone.price_min < 0 || phone.price_max < phone.price_min) {
    return std::unexpected(ApiError::bad_request("تحقق من الأسعار: أقل سعر يجب ألا يتجاوز أعلى سعر"));
  }

  auto c = write_conn(state);
  if (!c) return std::unexpected(c.error());
  auto tx = checked(begin_immediate(*c));
  if (!tx) return std::unexpected(tx.error());
  sql::Connection& db = **c;

  // Under the write lock, so of two registrations of one IMEI the second
  // sees the first.
  auto existing = find_phone_by_imei(db, *imei);
  if (!existing) return std::unexpected(existing.error());
  if (*existing) return std::unexpected(ApiError::conflict("IMEI مسجّل مسبقًا"));

  auto inserted = checked(db.execute(
      "INSERT INTO phones (imei, brand, model, specs, condition, cost, price_min, price_max, seller_name, "
      "seller_phone, opening, created_by, created_at)\n"
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
      *imei, *brand, *model, trimmed(phone.specs.value_or("")), phone.condition, phone.cost, phone.price_min,
      phone.price_max, seller_name, trimmed(phone.seller_phone.value_or("")), opening, user.id,
      state.clock->now().rfc3339()));
  if (!inserted) return std::unexpected(inserted.error());
  const std::int64_t id = db.last_insert_rowid();
  auto row = query_one_json(db, kPhoneById, id);
  if (!row) return row;
  if (auto logged = audit(db, *state.clock, user, "phone.create", "phone", id, std::nullopt, *row); !logged) {
    return std::unexpected(logged.error());
  }
  if (auto done = checked(tx->commit()); !done) return std::unexpected(done.error());
  return row;
}

Result<Json> list(const ServerState& state, const std::optional<std::string>& status,
                  const std::optional<std::string>& q) {
  auto c = conn(state);
  if (!c) return std::unexpected(c.error());
  return query_json(**c,
                    "SELECT id, imei, brand, model, specs, condition, cost, price_min, price_max, status, "
                    "seller_name, seller_phone, opening, created_at\n"
                    "FROM phones WHERE (?1 = 'all' OR status = ?1) AND (imei LIKE ?2 ESCAPE '\\' OR "
                    "brand LIKE ?2 ESCAPE '\\' OR model LIKE ?2 ESCAPE '\\')\n"
                    "ORDER BY created_at DESC",
                    status.value_or("in_stock"), sql::contains_pattern(trimmed(q.value_or(""))));
}

Result<Json> update(const ServerState& state, const CurrentUser& user, std::int64_t id, const UpdatePhone& edit) {
  // A plain refusal: managing stock is not lent by a manager's approval.
  if (!has_perm(user, Permission::StockManage)) return std::unexpected(ApiError::forbidden());
  if (edit.price_min < 0 || edit.price_max < edit.price_min) {
    return std::unexpected(ApiError::bad_request("تحقق من الأسعار"));
  }

  auto c = write_conn(state);
  if (!c) return std::unexpected(c.error());
  auto tx = checked(begin_immediate(*c));
  if (!tx) return std::unexpected(tx.error());
  sql::Connection& db = **c;

  auto before = query_one_json(db, kPhoneById, id);
  if (!before) return before;
  if (auto bumped = bump_version(db, "phones", id, edit.version); !bumped) return std::unexpected(bumped.error());
  auto changed = checked(db.execute("UPDATE phones SET specs = ?1, price_min = ?2, price_max = ?3 WHERE id = ?4",
                                    trimmed(edit.specs.value_or("")), edit.price_min, edit.price_max, id));
  if (!changed) return std::unexpected(changed.error());
  auto after = query_one_json(db, kPhoneById, id);
  if (!after) return after;
  if (auto logged = audit(db, *state.clock, user, "phone.update", "phone", id, *before, *after); !logged) {
    return std::unexpected(logged.error());
  }
  if (auto done = checked(tx->commit()); !done) return std::unexpected(done.error());
  return after;
}

}  // namespace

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
      std::size_t len = decode_at(typed, i, cp);
      if (len == 0 || !is_wide_space(cp)) return std::nullopt;
      i += len;
    }
    if (digits.size() > 17) return std::nullopt;
  }
  if (digits.size() < 14) return std::nullopt;
  return digits;
}

Response list_phones(const ServerState& state, const Request& request) {
  auto query = Query::parse(request.query, {"status", "q"});
  if (!query) return std::move(query.error());
  return respond(list(state, query->text("status"), query->text("q")));
}

Response create_phone(const ServerState& state, const CurrentUser& user, const Request& request) {
  auto body = Body::read(request);
  if (!body) return std::move(body.error());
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
  if (!phone) return std::move(phone.error());
  return respond(create(state, user, *phone));
}

Response update_phone(const ServerState& state, const CurrentUser& user, const Request& request) {
  auto id = path_id(request);
  if (!id) return std::move(id.error());
  auto body = Body::read(request);
  if (!body) return std::move(body.error());
  FieldReader r(*body);
  auto edit = r.done(UpdatePhone{
      .specs = r.opt_text("specs"),
      .price_min = r.integer("price_min"),
      .price_max = r.integer("price_max"),
      .version = r.opt_integer("version"),
  });
  if (!edit) return std::move(edit.error());
  return respond(update(state, user, *id, *edit));
}

}  // namespace dremo::stock
