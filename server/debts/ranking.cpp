// The debt lists ranked most urgent first: red, orange, green, settled,
// cancelled, larger arrears first, otherwise in the order listed; the rows
// answered carry the debt's totals and computed state.
#include <algorithm>
#include <iterator>
#include <memory>
#include <numeric>
#include <functional>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "debts/debts.h"
#include "debts/ledger.h"
#include "debts/listing.h"
#include "platform/side_work.h"

namespace dremo {

namespace {

using debts::add_lines;
using debts::kMostShards;
using debts::DebtBatch;
using debts::each_row;
using debts::id_list;
using debts::load_batch;

// kDebtListing's columns that are the debt's own.
constexpr debts::DebtColumns kListingColumns{1, 17, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

int severity(DebtStatus status) {
  switch (status) {
    case DebtStatus::red: return 0;
    case DebtStatus::orange: return 1;
    case DebtStatus::green: return 2;
    case DebtStatus::settled: return 3;
    case DebtStatus::cancelled: break;
  }
  return 9;
}

// One listed debt and its place in the severity order. The state itself
// is computed again for the rows answered, so a long list holds no
// schedules.
struct Ranked {
  std::int64_t id;
  const DebtInput* input;
  DebtStatus status;  // cancelled for a cancelled debt
  std::int64_t arrears;
  std::size_t order;  // place in the list given
};

// Most urgent first: red, orange, green, settled, cancelled, larger arrears
// first, otherwise in the order given.
bool ranks_before(const Ranked& a, const Ranked& b) {
  const int sa = severity(a.status), sb = severity(b.status);
  if (sa != sb) return sa < sb;
  if (a.arrears != b.arrears) return a.arrears > b.arrears;
  return a.order < b.order;
}

// Lists at least this long are ranked in parts side by side.
constexpr std::size_t kRankInParts = 2'048;

// The states of ids[from] ... ids[to - 1] into out[from] ... out[to - 1],
// up to the first refusal; each shown to `visit` as part `part`.
Result<void> rank_part(const DebtBatch& batch, std::span<const std::int64_t> ids, std::size_t part, std::size_t from,
                       std::size_t to, Date today, const debts::DebtStateVisitor* visit, Ranked* out) {
  DebtState state;  // one schedule's room, reused for every debt
  for (std::size_t i = from; i < to; ++i) {
    const DebtInput* input = batch.find(ids[i]);
    if (!input) return std::unexpected(ApiError::internal("listed debt vanished"));
    if (input->cancelled) {
      out[i] = {ids[i], input, DebtStatus::cancelled, 0, i};
      continue;
    }
    if (auto done = compute_debt_state(*input, input->paid, today, state); !done) {
      return refuse(done.error());
    }
    if (visit) (*visit)(part, *input, state);
    out[i] = {ids[i], input, state.status, state.arrears, i};
  }
  return {};
}

// The debts' states, in the order of `ids`, each debt not cancelled shown
// to `visit` (when given) with its state. The first refusal of the
// calculator, in that order, fails the whole list. A long list is ranked
// in consecutive parts side by side, each stopping at its first refusal,
// so the first part that fails holds that first refusal.
Result<std::vector<Ranked>> rank(const DebtBatch& batch, std::span<const std::int64_t> ids, Date today,
                                 const debts::DebtStateVisitor* visit = nullptr) {
  std::vector<Ranked> ranked(ids.size());
  const std::size_t n = ids.size();
  const std::size_t parts = n >= kRankInParts ? debts::rank_parts() : 1;
  std::vector<Result<void>> outcomes(parts);
  run_side_by_side(parts, [&](std::size_t k) {
    outcomes[k] = rank_part(batch, ids, k, n * k / parts, n * (k + 1) / parts, today, visit, ranked.data());
  });
  for (const auto& outcome : outcomes) {
    if (!outcome) return std::unexpected(outcome.error());
  }
  return ranked;
}

// The first `limit` (all without one) of the debts `keep` accepts, most
// urgent first.
std::vector<const Ranked*> first_kept(const std::vector<Ranked>& ranked,
                                      const std::function<bool(std::string_view)>& keep,
                                      std::optional<std::size_t> limit) {
  std::vector<const Ranked*> kept;
  for (const Ranked& r : ranked) {
    if (keep(status_name(r.status))) kept.push_back(&r);
  }
  auto before = [](const Ranked* a, const Ranked* b) { return ranks_before(*a, *b); };
  if (limit && *limit < kept.size()) {
    const auto end = kept.begin() + static_cast<std::ptrdiff_t>(*limit);
    std::partial_sort(kept.begin(), end, kept.end(), before);
    kept.erase(end, kept.end());
  } else {
    std::sort(kept.begin(), kept.end(), before);
  }
  return kept;
}

// The listing row with the debt's totals and state merged in.
Result<void> merge_state(Json& row, const Ranked& r, Date today) {
  row["original_total"] = r.input->original_total;
  row["total"] = r.input->total;
  if (r.input->cancelled) {
    row["status"] = "cancelled";
    row["remaining"] = 0;
    row["arrears"] = 0;
    return {};
  }
  auto state = debt_state_for_input(*r.input, today);
  if (!state) return std::unexpected(state.error());
  row.update(debt_state_json(*state, false));
  return {};
}

// The listing rows of `kept`, in that order, with their state: one
// statement.
Result<Json> rows_of(sql::Connection& conn, Date today, const std::vector<const Ranked*>& kept) {
  Json rows = Json::array();
  if (kept.empty()) return rows;
  std::vector<std::int64_t> kept_ids;
  kept_ids.reserve(kept.size());
  for (const Ranked* r : kept) kept_ids.push_back(r->id);
  auto listed = query_json(conn, std::string(kDebtListing) + "d.id IN (SELECT value FROM json_each(?1))",
                           id_list(kept_ids));
  if (!listed) return listed;
  std::unordered_map<std::int64_t, Json*> by_id;
  for (Json& row : *listed) by_id.emplace(row["id"].get<std::int64_t>(), &row);
  for (const Ranked* r : kept) {
    auto found = by_id.find(r->id);
    if (found == by_id.end()) return std::unexpected(ApiError::internal("listed debt vanished"));
    if (auto merged = merge_state(*found->second, *r, today); !merged) return std::unexpected(merged.error());
    rows.push_back(std::move(*found->second));
  }
  return rows;
}

}  // namespace

Result<Json> with_debt_state(sql::Connection& conn, Date today, Json rows) {
  std::vector<std::int64_t> ids;
  ids.reserve(rows.size());
  for (const Json& row : rows) ids.push_back(row["id"].get<std::int64_t>());
  auto batch = load_batch(conn, ids);
  if (!batch) return std::unexpected(batch.error());
  auto ranked = rank(*batch, ids, today);
  if (!ranked) return std::unexpected(ranked.error());
  std::vector<const Ranked*> sorted;
  sorted.reserve(ranked->size());
  for (const Ranked& r : *ranked) sorted.push_back(&r);
  std::sort(sorted.begin(), sorted.end(), [](const Ranked* a, const Ranked* b) { return ranks_before(*a, *b); });
  Json answer = Json::array();
  for (const Ranked* r : sorted) {
    Json& row = rows[r->order];
    if (auto merged = merge_state(row, *r, today); !merged) return std::unexpected(merged.error());
    answer.push_back(std::move(row));
  }
  return answer;
}

Result<Json> ranked_debts_of(sql::Connection& conn, Date today, std::span<const std::int64_t> ids,
                             const std::function<bool(std::string_view)>& keep, std::optional<std::size_t> limit) {
  auto batch = load_batch(conn, ids);
  if (!batch) return std::unexpected(batch.error());
  auto ranked = rank(*batch, ids, today);
  if (!ranked) return std::unexpected(ranked.error());
  return rows_of(conn, today, first_kept(*ranked, keep, limit));
}

namespace debts {

std::size_t rank_parts() { return side_threads() + 1; }

// The order the listing query gives its rows in, as SQLite's plan for it
// says: the debts in id order, or customer by customer in id order with
// each one's debts in id order. Any other plan is not known here.
enum class ListingOrder { unknown, by_id, by_customer };

ListingOrder listing_order(sql::Connection& conn, const std::string& listing) {
  // A statement on the table checks that the connection's copy of the
  // schema is current (loading it and its statistics again when not); the
  // plan is then read from a statement prepared anew, never a cached one,
  // which would keep the plan of when it was made.
  if (!conn.one<std::int64_t>("SELECT count(*) FROM (SELECT 1 FROM debts LIMIT 1)")) return ListingOrder::unknown;
  sqlite3_stmt* raw = nullptr;
  const std::string sql = "EXPLAIN QUERY PLAN " + listing;
  if (sqlite3_prepare_v2(conn.handle(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr) != SQLITE_OK) {
    sqlite3_finalize(raw);
    return ListingOrder::unknown;
  }
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> plan(raw, sqlite3_finalize);
  std::vector<std::string> details;
  while (details.size() < 2 && sqlite3_step(plan.get()) == SQLITE_ROW) {
    const unsigned char* detail = sqlite3_column_text(plan.get(), 3);
    details.emplace_back(detail ? reinterpret_cast<const char*>(detail) : "");
  }
  if (details.size() < 2) return ListingOrder::unknown;
  if (details[0] == "SCAN d") return ListingOrder::by_id;
  if (details[0] == "SCAN c" && details[1] == "SEARCH d USING INDEX debts_customer (customer_id=?)") {
    return ListingOrder::by_customer;
  }
  return ListingOrder::unknown;
}

// The debts' own rows that the listing query would give, in its order,
// read in ranges of ids side by side. Every debt has its customer, so the
// listing's join drops none.
Result<void> read_listed_side_by_side(const SharedSnapshot& shards, std::string_view where_clause,
                                      ListingOrder order, std::vector<std::int64_t>& ids,
                                      std::vector<DebtInput>& inputs) {
  auto ranges = debts::id_ranges(shards[0], "debts", shards.size() * debts::kRangesPerShard);
  if (!ranges) return std::unexpected(ranges.error());
  const std::string sql =
      fmt::format("SELECT d.id, {} FROM debts d WHERE ({}) AND d.id BETWEEN ?1 AND ?2", debts::kDebtColumns, where_clause);
  std::vector<std::vector<std::pair<std::int64_t, DebtInput>>> parts(ranges->size());
  auto read = debts::take_turns(shards, ranges->size(), [&](std::size_t shard, std::size_t j) {
    return debts::each_row_in(shards[shard], sql, (*ranges)[j], [&](const sql::Row& row) -> Result<void> {
      auto id = checked(row.int64(0));
      if (!id) return std::unexpected(id.error());
      auto input = checked(read_debt_row(row, debts::columns_from(1)));
      if (!input) return std::unexpected(input.error());
      parts[j].emplace_back(*id, std::move(*input));
      return {};
    });
  });
  if (!read) return read;
  std::vector<std::pair<std::int64_t, DebtInput>> rows;
  for (auto& part : parts) std::move(part.begin(), part.end(), std::back_inserter(rows));
  // The rows are in id order; the listing's order is a permutation of it.
  std::vector<std::size_t> listed(rows.size());
  std::iota(listed.begin(), listed.end(), std::size_t{0});
  if (order == ListingOrder::by_customer) {
    std::stable_sort(listed.begin(), listed.end(), [&](std::size_t a, std::size_t b) {
      return rows[a].second.customer_id < rows[b].second.customer_id;
    });
  }
  ids.reserve(rows.size());
  inputs.reserve(rows.size());
  for (std::size_t i : listed) {
    ids.push_back(rows[i].first);
    inputs.push_back(std::move(rows[i].second));
  }
  return {};
}

Result<Json> ranked_listing(sql::Connection& conn, Date today, std::string_view where_clause,
                            const std::function<bool(std::string_view)>& keep, std::size_t limit,
                            const DebtStateVisitor& visit) {
  // The listing query itself gives the order of equal debts and their own
  // columns; only its ids and those columns are read.
  std::vector<std::int64_t> ids;
  std::vector<DebtInput> inputs;
  const std::string listing = std::string(kDebtListing) + std::string(where_clause);
  const SharedSnapshot shards = share_snapshot(conn, kMostShards);
  const ListingOrder order = shards.size() > 1 ? listing_order(conn, listing) : ListingOrder::unknown;
  if (order != ListingOrder::unknown) {
    if (auto read = read_listed_side_by_side(shards, where_clause, order, ids, inputs); !read) {
      return std::unexpected(read.error());
    }
  } else {
    auto listed = each_row(conn, listing, std::string(), [&](const sql::Row& row) -> Result<void> {
      if (ids.empty() && !named_as_debt_columns(row, kListingColumns)) {
        return std::unexpected(ApiError::internal("listing columns moved"));
      }
      auto id = checked(row.int64(0));
      if (!id) return std::unexpected(id.error());
      auto input = checked(read_debt_row(row, kListingColumns));
      if (!input) return std::unexpected(input.error());
      ids.push_back(*id);
      inputs.push_back(std::move(*input));
      return {};
    });
    if (!listed) return std::unexpected(listed.error());
  }
  DebtBatch batch(ids);
  for (std::size_t i = 0; i < ids.size(); ++i) batch.put(ids[i], std::move(inputs[i]));
  inputs.clear();
  if (auto lines = add_lines(conn, shards, batch); !lines) return std::unexpected(lines.error());
  auto ranked = rank(batch, ids, today, &visit);
  if (!ranked) return std::unexpected(ranked.error());
  return rows_of(conn, today, first_kept(*ranked, keep, limit));
}

}  // namespace debts

Result<std::int64_t> sum_remaining(const Json& rows) {
  std::int64_t sum = 0;
  for (const Json& row : rows) {
    auto remaining = integer_member(row, "remaining");
    if (!remaining) continue;
    if (auto added = add_to(sum, *remaining, MoneyKind::Debt); !added) return refuse(added.error());
  }
  return sum;
}

}  // namespace dremo
