#include "platform/audit.h"

#include <sodium.h>

#include <array>
#include <utility>

#include "platform/state.h"

namespace dremo {

namespace {

// Every SQL text below is kept byte for byte, line breaks and blanks
// included: the statement cache is keyed by the text.
constexpr std::string_view kNewestLine =
    "SELECT seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash\n"
    "             FROM audit_log ORDER BY seq DESC LIMIT 1";
constexpr std::string_view kEveryLine =
    "SELECT seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash\n"
    "             FROM audit_log ORDER BY seq";
constexpr std::string_view kInsertLine =
    "INSERT INTO audit_log (seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kUseApproval =
    "UPDATE approvals SET used_at = ?1, used_by = ?2\n"
    "             WHERE id = ?3 AND (used_by IS NULL OR used_by = ?2)";
constexpr std::string_view kAuditLogExists = "SELECT count(*) > 0 FROM sqlite_schema WHERE name = 'audit_log'";

const std::string kApprovalUsed = "هذه الموافقة استُعملت؛ اطلب موافقة جديدة";

// Feeds length-prefixed parts to SHA-256 without building the message.
class PartHasher {
 public:
  PartHasher() {
    // Idempotent and thread-safe; libsodium wants it before first use.
    static const int ready = sodium_init();
    (void)ready;
    crypto_hash_sha256_init(&state_);
  }

  void part(std::string_view bytes) {
    length(bytes.size());
    raw(bytes);
  }

  void part(std::int64_t number) {
    length(8);
    big_endian(static_cast<std::uint64_t>(number));
  }

  void optional_part(const std::optional<std::string>& text) {
    length(1);
    raw(text ? std::string_view("\x01", 1) : std::string_view("\x00", 1));
    if (text) part(*text);
  }

  std::string hex() {
    std::array<unsigned char, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256_final(&state_, digest.data());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out(digest.size() * 2, '0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
      out[2 * i] = kDigits[digest[i] >> 4];
      out[2 * i + 1] = kDigits[digest[i] & 0x0f];
    }
    return out;
  }

 private:
  void length(std::uint64_t n) { big_endian(n); }

  void big_endian(std::uint64_t n) {
    std::array<unsigned char, 8> bytes{};
    for (int i = 7; i >= 0; --i) {
      bytes[static_cast<std::size_t>(i)] = static_cast<unsigned char>(n & 0xff);
      n >>= 8;
    }
    crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
  }

  void raw(std::string_view bytes) {
    crypto_hash_sha256_update(&state_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  }

  crypto_hash_sha256_state state_{};
};

// No white space, keys in byte order (our Json keeps them sorted), UTF-8
// as it is. Invalid UTF-8 is replaced rather than thrown.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::unexpected<DbError> sql_failure(sql::SqliteError e) { return std::unexpected(DbError::from_sql(std::move(e))); }

}  // namespace

std::string audit_hash(std::string_view prev_hash, std::int64_t seq, const AuditEntry& entry) {
  PartHasher h;
  h.part(AUDIT_HASH_TAG);
  h.part(prev_hash);
  h.part(seq);
  h.part(entry.at);
  h.part(entry.actor);
  h.part(entry.device);
  h.part(entry.action);
  h.part(entry.entity);
  h.part(entry.entity_id);
  h.optional_part(entry.before);
  h.optional_part(entry.after);
  return h.hex();
}

sql::SqlResult<AuditEntry> read_audit_row(const sql::Row& row) {
  AuditEntry e;
  auto fail = [](const sql::SqliteError& error) { return std::unexpected(error); };
  if (auto v = row.int64(0); v) e.seq = *v; else return fail(v.error());
  std::string* texts[] = {&e.at, &e.actor, &e.device, &e.action, &e.entity, &e.entity_id};
  for (int i = 0; i < 6; ++i) {
    if (auto v = row.text(i + 1); v) *texts[i] = std::move(*v); else return fail(v.error());
  }
  if (auto v = row.opt_text(7); v) e.before = std::move(*v); else return fail(v.error());
  if (auto v = row.opt_text(8); v) e.after = std::move(*v); else return fail(v.error());
  if (auto v = row.text(9); v) e.prev_hash = std::move(*v); else return fail(v.error());
  if (auto v = row.text(10); v) e.hash = std::move(*v); else return fail(v.error());
  return e;
}

DbResult<AuditEntry> append_audit(sql::Connection& conn, AuditEntry entry) {
  {
    auto newest = conn.prepare(kNewestLine);
    if (!newest) return sql_failure(newest.error());
    auto found = newest->step();
    if (!found) return sql_failure(found.error());
    if (*found) {
      auto last = read_audit_row(newest->row());
      if (!last) return sql_failure(last.error());
      entry.prev_hash = std::move(last->hash);
      entry.seq = last->seq + 1;
    } else {
      entry.prev_hash = std::string(GENESIS_HASH);
      entry.seq = 1;
    }
  }
  entry.hash = audit_hash(entry.prev_hash, entry.seq, entry);
  auto inserted = conn.execute(kInsertLine, entry.seq, entry.at, entry.actor, entry.device, entry.action, entry.entity,
                               entry.entity_id, entry.before, entry.after, entry.prev_hash, entry.hash);
  if (!inserted) return sql_failure(inserted.error());
  return entry;
}

Result<void> audit(sql::Connection& conn, const Clock& clock, const CurrentUser& user, std::string_view action,
                   std::string_view entity, std::int64_t entity_id, const std::optional<Json>& before,
                   const std::optional<Json>& after) {
  std::optional<Json> details = after;
  if (const auto& approval = user.active_approval) {
    std::string used_at = clock.now().rfc3339();
    auto changed = conn.execute(kUseApproval, used_at, approval->request_token, approval->id);
    if (!changed) return std::unexpected(from_sqlite_error(changed.error()));
    if (*changed == 0) return std::unexpected(ApiError::bad_request(kApprovalUsed));
    if (!details) details = Json::object();
    if (details->is_object()) (*details)["approved_by"] = approval->approved_by;
  }

  AuditEntry entry;
  entry.at = clock.now().rfc3339();
  entry.actor = user.username;
  entry.device = user.device;
  entry.action = std::string(action);
  entry.entity = std::string(entity);
  entry.entity_id = std::to_string(entity_id);
  if (before) entry.before = compact(*before);
  if (details) entry.after = compact(*details);

  auto appended = append_audit(conn, std::move(entry));
  if (!appended) return std::unexpected(from_db_error(appended.error()));
  return {};
}

DbResult<std::string> verify_audit(sql::Connection& conn) {
  // One row at a time: memory stays flat however long the log is.
  auto lines = conn.prepare(kEveryLine);
  if (!lines) return sql_failure(lines.error());
  std::string previous(GENESIS_HASH);
  std::int64_t expected = 1;
  while (true) {
    auto more = lines->step();
    if (!more) return sql_failure(more.error());
    if (!*more) break;
    auto line = read_audit_row(lines->row());
    if (!line) return sql_failure(line.error());
    if (line->seq != expected) return std::unexpected(DbError::from_audit({AuditChainError::Kind::Gap, expected}));
    if (line->prev_hash != previous || audit_hash(line->prev_hash, line->seq, *line) != line->hash) {
      return std::unexpected(DbError::from_audit({AuditChainError::Kind::Broken, line->seq}));
    }
    previous = std::move(line->hash);
    ++expected;
  }
  return previous;
}

DbResult<std::string> verified_audit_head(const Db& db) {
  auto conn = db_checkout(db);
  if (!conn) return std::unexpected(conn.error());
  return verify_audit(**conn);
}

DbResult<std::string> verified_audit_head(const ServerState& state) { return verified_audit_head(state.db); }

DbResult<bool> audit_log_exists(sql::Connection& conn) {
  auto exists = conn.one<std::int64_t>(kAuditLogExists);
  if (!exists) return sql_failure(exists.error());
  return *exists != 0;
}

std::string short_head(std::string_view head) {
  std::string out;
  std::size_t taken = 0;
  for (char c : head.substr(0, 12)) {
    if (taken > 0 && taken % 4 == 0) out.push_back('-');
    out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    ++taken;
  }
  return out;
}

}  // namespace dremo
