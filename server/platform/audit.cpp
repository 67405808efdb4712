#include "platform/audit.h"


#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/crypto.h"
#include "platform/side_work.h"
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
constexpr std::string_view kLinesFrom =
    "SELECT seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash\n"
    "             FROM audit_log WHERE seq >= ?1 ORDER BY seq";
constexpr std::string_view kHeadLine = "SELECT prev_hash, hash FROM audit_log WHERE seq = ?1";
constexpr std::string_view kInsertLine =
    "INSERT INTO audit_log (seq, at, actor, device, action, entity, entity_id, before, after, prev_hash, hash)\n"
    "         VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)";
constexpr std::string_view kUseApproval =
    "UPDATE approvals SET used_at = ?1, used_by = ?2\n"
    "             WHERE id = ?3 AND (used_by IS NULL OR used_by = ?2)";
constexpr std::string_view kAuditLogExists = "SELECT count(*) > 0 FROM sqlite_schema WHERE name = 'audit_log'";

const std::string kApprovalUsed = "هذه الموافقة استُعملت؛ اطلب موافقة جديدة";

// The fields of one line that its hash covers, as views of wherever the
// line is held.
struct LineFields {
  std::string_view at;
  std::string_view actor;
  std::string_view device;
  std::string_view action;
  std::string_view entity;
  std::string_view entity_id;
  std::optional<std::string_view> before;
  std::optional<std::string_view> after;
};

LineFields fields_of(const AuditEntry& e) {
  return {e.at,       e.actor,
          e.device,   e.action,
          e.entity,   e.entity_id,
          e.before ? std::optional<std::string_view>(*e.before) : std::nullopt,
          e.after ? std::optional<std::string_view>(*e.after) : std::nullopt};
}

// The bytes a line's hash is taken over, written into `out` (cleared first):
// each part as its 8-byte big-endian length and its bytes.
void hash_input(std::string& out, std::string_view prev_hash, std::int64_t seq, const LineFields& f) {
  auto number = [&](std::uint64_t n) {
    char bytes[8];
    for (int i = 7; i >= 0; --i) {
      bytes[i] = static_cast<char>(n & 0xff);
      n >>= 8;
    }
    out.append(bytes, sizeof bytes);
  };
  auto part = [&](std::string_view bytes) {
    number(bytes.size());
    out.append(bytes);
  };
  auto optional_part = [&](const std::optional<std::string_view>& text) {
    part(text ? std::string_view("\x01", 1) : std::string_view("\x00", 1));
    if (text) part(*text);
  };
  out.clear();
  part(AUDIT_HASH_TAG);
  part(prev_hash);
  number(8);
  number(static_cast<std::uint64_t>(seq));
  part(f.at);
  part(f.actor);
  part(f.device);
  part(f.action);
  part(f.entity);
  part(f.entity_id);
  optional_part(f.before);
  optional_part(f.after);
}

using Digest = Sha256::Digest;
using HexDigest = std::array<char, 64>;

HexDigest hex_of(const Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  HexDigest out{};
  for (std::size_t i = 0; i < digest.size(); ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 0x0f];
  }
  return out;
}

// Whether `stored` is, byte for byte, the lower-case hex of the line's hash.
bool hash_matches(Sha256& sha, std::string& scratch, std::string_view prev_hash, std::int64_t seq,
                  const LineFields& fields, std::string_view stored) {
  if (stored.size() != HexDigest{}.size()) return false;
  hash_input(scratch, prev_hash, seq, fields);
  HexDigest hex = hex_of(sha.digest(scratch));
  return std::memcmp(hex.data(), stored.data(), hex.size()) == 0;
}

// No white space, keys in byte order (our Json keeps them sorted), UTF-8
// as it is. Invalid UTF-8 is replaced rather than thrown.
std::string compact(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

std::unexpected<DbError> sql_failure(sql::SqliteError e) { return std::unexpected(DbError::from_sql(std::move(e))); }

}  // namespace

std::string audit_hash(std::string_view prev_hash, std::int64_t seq, const AuditEntry& entry) {
  Sha256 sha;
  std::string input;
  hash_input(input, prev_hash, seq, fields_of(entry));
  HexDigest hex = hex_of(sha.digest(input));
  return std::string(hex.data(), hex.size());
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

Result<void> audit(sql::Connection& conn, const LocalTime& at, const CurrentUser& user, std::string_view action,
                   std::string_view entity, std::int64_t entity_id, const std::optional<Json>& before,
                   const std::optional<Json>& after) {
  const std::string stamped_at = at.rfc3339();
  std::optional<Json> details = after;
  if (const auto& approval = user.active_approval) {
    const std::string& used_at = stamped_at;
    auto changed = conn.execute(kUseApproval, used_at, approval->request_token, approval->id);
    if (!changed) return std::unexpected(from_sqlite_error(changed.error()));
    if (*changed == 0) return std::unexpected(ApiError::bad_request(kApprovalUsed));
    if (!details) details = Json::object();
    if (details->is_object()) (*details)["approved_by"] = approval->approved_by;
  }

  AuditEntry entry;
  entry.at = stamped_at;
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

namespace {

// One row of kEveryLine as views of the statement's own memory, valid
// until it steps again. Texts in column order: at, actor, device, action,
// entity, entity_id, before, after, prev_hash, hash.
struct RowView {
  static constexpr int kTexts = 10;
  static constexpr int kBefore = 6;
  static constexpr int kAfter = 7;
  static constexpr int kPrevHash = 8;
  static constexpr int kHash = 9;

  std::int64_t seq = 0;
  std::array<std::string_view, kTexts> text{};
  std::array<bool, kTexts> present{};

  // Takes the current row; false when a column's storage class is not the
  // one read_audit_row wants (INTEGER seq, TEXT, before and after also NULL).
  // The values are read once each through sqlite3_column_value: our
  // connections run without SQLite's mutex, where that is allowed.
  bool take(sqlite3_stmt* stmt) {
    sqlite3_value* first = sqlite3_column_value(stmt, 0);
    if (sqlite3_value_type(first) != SQLITE_INTEGER) return false;
    seq = sqlite3_value_int64(first);
    for (int t = 0; t < kTexts; ++t) {
      sqlite3_value* value = sqlite3_column_value(stmt, t + 1);
      const int type = sqlite3_value_type(value);
      if (type == SQLITE_NULL && (t == kBefore || t == kAfter)) {
        present[t] = false;
        text[t] = {};
        continue;
      }
      if (type != SQLITE_TEXT) return false;
      const auto* data = reinterpret_cast<const char*>(sqlite3_value_text(value));
      text[t] = data == nullptr ? std::string_view() : std::string_view(data, sqlite3_value_bytes(value));
      present[t] = true;
    }
    return true;
  }
};

class Batch {
 public:
  struct Line {
    std::int64_t seq = 0;
    std::array<std::uint32_t, RowView::kTexts> start{};
    std::array<std::uint32_t, RowView::kTexts> size{};
    bool has_before = false;
    bool has_after = false;
  };

  void clear() {
    bytes_.clear();
    lines_.clear();
    first_bad_.store(SIZE_MAX);
  }

  bool full() const { return lines_.size() >= AUDIT_VERIFY_BATCH || bytes_.size() >= kBatchBytes; }
  std::size_t size() const { return lines_.size(); }
  std::int64_t seq(std::size_t i) const { return lines_[i].seq; }

  void add(const RowView& row) {
    Line& line = lines_.emplace_back();
    line.seq = row.seq;
    for (int t = 0; t < RowView::kTexts; ++t) {
      line.start[t] = static_cast<std::uint32_t>(bytes_.size());
      line.size[t] = static_cast<std::uint32_t>(row.text[t].size());
      bytes_.append(row.text[t]);
    }
    line.has_before = row.present[RowView::kBefore];
    line.has_after = row.present[RowView::kAfter];
  }

  std::string_view text(std::size_t i, int t) const {
    return std::string_view(bytes_).substr(lines_[i].start[t], lines_[i].size[t]);
  }

  // Recomputes the hashes of lines [from, to) and keeps the lowest index
  // whose stored hash differs. Safe to run on several ranges at once.
  void check_hashes(std::size_t from, std::size_t to) {
    Sha256 sha;
    std::string scratch;
    for (std::size_t i = from; i < to && i < first_bad_.load(std::memory_order_relaxed); ++i) {
      const Line& line = lines_[i];
      LineFields fields{text(i, 0), text(i, 1), text(i, 2), text(i, 3), text(i, 4), text(i, 5),
                        line.has_before ? std::optional(text(i, RowView::kBefore)) : std::nullopt,
                        line.has_after ? std::optional(text(i, RowView::kAfter)) : std::nullopt};
      if (!hash_matches(sha, scratch, text(i, RowView::kPrevHash), line.seq, fields, text(i, RowView::kHash))) {
        std::size_t seen = first_bad_.load();
        while (i < seen && !first_bad_.compare_exchange_weak(seen, i)) {
        }
        return;
      }
    }
  }

  // The first line whose hash differs, once every range has been checked.
  std::optional<std::size_t> first_bad() const {
    std::size_t bad = first_bad_.load();
    return bad == SIZE_MAX ? std::nullopt : std::optional(bad);
  }

 private:
  // A batch also closes at this many bytes, so lines with long texts keep
  // memory bounded too. A line's texts are far below 4 GiB (SQLite's limit
  // on one value is 1 GB), so offsets fit 32 bits.
  static constexpr std::size_t kBatchBytes = std::size_t{4} << 20;

  std::string bytes_;
  std::vector<Line> lines_;
  std::atomic<std::size_t> first_bad_{SIZE_MAX};
};

// Checks the hashes of one batch on the side threads while the caller
// reads the next. Started only once a chain is longer than one batch.
class HashWorkers {
 public:
  // Throws std::system_error when no thread can be started.
  void start(Batch& batch) {
    const std::size_t count = side_threads();
    const std::size_t slice = (batch.size() + count - 1) / count;
    tasks_.emplace(count, [&batch, slice](std::size_t w) {
      const std::size_t from = w * slice, to = std::min(batch.size(), (w + 1) * slice);
      if (from < to) batch.check_hashes(from, to);
    });
  }

  void wait() {
    if (tasks_) tasks_->wait();
    tasks_.reset();
  }

 private:
  std::optional<SideTasks> tasks_;
};

// Checks the lines `lines` gives, in seq order, the first of which must be
// `expected` and link to `previous`, to the end of the log. Gives the seq and
// hash of the last line (`expected` - 1 and `previous` when there is none).
DbResult<AuditHead> verify_lines(sql::Statement& lines, std::string previous, std::int64_t expected) {
  // The lines are read in order on the caller's connection, in batches of
  // bounded size, so memory stays flat however long the log is. The checks
  // that link a line to its predecessor run as each line is read; its hash
  // is recomputed later, by the worker threads while the next batch is
  // read. The answer is the first bad line in chain order, as if every
  // line were checked in turn.
  sqlite3_stmt* stmt = lines.handle();
  // Why reading stopped early: a gap, a broken link or a read failure. It
  // is the answer unless a line before it has a bad hash.
  std::optional<DbError> stopped;
  bool reading = true;
  RowView row;

  // Reads into `batch` until it is full or the reading stops.
  auto read_into = [&](Batch& batch) {
    batch.clear();
    while (reading && !batch.full()) {
      auto more = lines.step();
      if (!more) {
        stopped = DbError::from_sql(more.error());
        reading = false;
        break;
      }
      if (!*more) {
        reading = false;
        break;
      }
      if (!row.take(stmt)) {
        auto line = read_audit_row(lines.row());
        stopped = line ? DbError::from_sql(sql::SqliteError::misuse("audit line of unexpected types"))
                       : DbError::from_sql(line.error());
        reading = false;
        break;
      }
      if (row.seq != expected) {
        stopped = DbError::from_audit({AuditChainError::Kind::Gap, expected});
        reading = false;
        break;
      }
      if (row.text[RowView::kPrevHash] != previous) {
        stopped = DbError::from_audit({AuditChainError::Kind::Broken, row.seq});
        reading = false;
        break;
      }
      batch.add(row);
      previous.assign(row.text[RowView::kHash]);
      ++expected;
    }
  };
  auto broken_at = [](const Batch& batch, std::size_t i) {
    return std::unexpected(DbError::from_audit({AuditChainError::Kind::Broken, batch.seq(i)}));
  };

  std::array<Batch, 2> batches;
  std::optional<HashWorkers> workers;
  bool single_thread = false;
  Batch* in_workers = nullptr;
  for (std::size_t turn = 0;; ++turn) {
    Batch& batch = batches[turn % 2];
    read_into(batch);
    if (in_workers != nullptr) {
      workers->wait();
      if (auto bad = in_workers->first_bad()) return broken_at(*in_workers, *bad);
      in_workers = nullptr;
    }
    if (!reading) {
      // The last batch: a short chain never starts the workers.
      if (workers && batch.size() > 0) {
        workers->start(batch);
        workers->wait();
      } else {
        batch.check_hashes(0, batch.size());
      }
      if (auto bad = batch.first_bad()) return broken_at(batch, *bad);
      if (stopped) return std::unexpected(std::move(*stopped));
      return AuditHead{expected - 1, std::move(previous)};
    }
    if (!single_thread) {
      if (!workers) workers.emplace();
      try {
        workers->start(batch);
        in_workers = &batch;
        continue;
      } catch (const std::system_error&) {
        // No threads to be had: the caller's thread hashes every batch.
        workers.reset();
        single_thread = true;
      }
    }
    batch.check_hashes(0, batch.size());
    if (auto bad = batch.first_bad()) return broken_at(batch, *bad);
  }
}

}  // namespace

DbResult<AuditHead> verify_audit_chain(sql::Connection& conn) {
  auto lines = conn.prepare(kEveryLine);
  if (!lines) return sql_failure(lines.error());
  return verify_lines(*lines, std::string(GENESIS_HASH), 1);
}

DbResult<std::string> verify_audit(sql::Connection& conn) {
  auto head = verify_audit_chain(conn);
  if (!head) return std::unexpected(std::move(head.error()));
  return std::move(head->hash);
}

DbResult<AuditHead> verify_audit_since(sql::Connection& conn, const AuditHead& known) {
  if (known.seq <= 0) return verify_audit_chain(conn);
  // The known head line is checked again, from its own stored link: its
  // hash must still be the known one and still match its content.
  auto head_line = conn.optional_row<std::string, std::string>(kHeadLine, known.seq);
  if (!head_line) return sql_failure(head_line.error());
  if (!*head_line) return std::unexpected(DbError::from_audit({AuditChainError::Kind::Gap, known.seq}));
  auto& [prev_hash, hash] = **head_line;
  if (hash != known.hash) return std::unexpected(DbError::from_audit({AuditChainError::Kind::Broken, known.seq}));
  auto lines = conn.prepare(kLinesFrom);
  if (!lines) return sql_failure(lines.error());
  if (auto bound = lines->bind(1, known.seq); !bound) return sql_failure(bound.error());
  return verify_lines(*lines, std::move(prev_hash), known.seq);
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
