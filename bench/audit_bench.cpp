// verify_audit over long chains: time, and peak memory, which must not grow
// with the chain's length. Then the cost an audit line adds to one durable
// write transaction.
//
//   audit_bench [lines...]     default: 100000 1000000
#include <utility>  // before Asio

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/schema.h"
#include "bench_support.h"
#include "platform/audit.h"
#include "platform/db.h"

namespace {

using namespace dremo;
namespace fs = std::filesystem;
using bench::die;
using bench::Steady;

// Runs after the first migration on each new file. WAL mode is stored in the database file, so
// connections opened on it later find it set. The items table takes the plain inserts of
// bench_write.
constexpr std::string_view kSchema = R"sql(
PRAGMA journal_mode = WAL;
CREATE TABLE items (id INTEGER PRIMARY KEY, name TEXT NOT NULL, qty INTEGER NOT NULL) STRICT;
)sql";

double seconds_since(Steady::time_point start) {
  return std::chrono::duration<double>(Steady::now() - start).count();
}

// A field of /proc/self/status in KiB.
long status_kib(std::string_view field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line)) {
    // rfind with position 0 matches at the start of the line alone. The +1 steps over one
    // character after the field's colon and strtol skips the remaining blanks, stopping at the
    // unit: "VmRSS:   5120 kB" gives 5120.
    if (line.rfind(field, 0) == 0) return std::strtol(line.c_str() + field.size() + 1, nullptr, 10);
  }
  // Field not found, or the file could not be read.
  return -1;
}

// Lets VmHWM measure the peak from here on (Linux 4.0 and later).
bool reset_peak_rss() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  // The stream buffers the digit, so a write the kernel refuses shows up at the flush. A file that
  // failed to open gives false too.
  return static_cast<bool>(out.flush());
}

// On Linux ru_maxrss is in KiB and covers the whole life of the process. It cannot be reset, so it
// serves as the fallback when VmHWM could not be.
long max_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

sql::Connection open(const fs::path& path) {
  auto conn = sql::Connection::open(path.string());
  if (!conn) die(conn.error().describe());
  if (auto r = init_connection(*conn); !r) die(r.error().describe());
  return std::move(*conn);
}

// Apart from entity_id the lines are identical, so the cost per line stays nearly even along the
// chain.
AuditEntry sale_line(long n) {
  AuditEntry e;
  e.at = "2026-01-05T10:00:00+03:00";
  e.actor = "sara";
  e.device = "كاشير ٢";
  e.action = "sale.create";
  e.entity = "sale";
  e.entity_id = std::to_string(n);
  e.after = R"({"customer_id":12,"item_id":7,"qty":1,"total":25000,"unit_price":25000})";
  return e;
}

void build_chain(const fs::path& path, long lines) {
  auto conn = open(path);
  if (auto r = conn.exec(MIGRATIONS[0]); !r) die(r.error().describe());
  if (auto r = conn.exec(kSchema); !r) die(r.error().describe());
  auto start = Steady::now();
  // One transaction holds the whole chain, so building a million lines pays for one commit instead
  // of a million.
  bench::RawTx tx(conn);
  for (long n = 1; n <= lines; ++n) {
    if (auto line = append_audit(conn, sale_line(n)); !line) die(line.error().text());
  }
  tx.commit();
  // Moves the WAL's pages into the main file and empties the WAL. Without it the file_size below,
  // which looks at the main file alone, could miss much of the chain.
  if (auto r = conn.exec("PRAGMA wal_checkpoint(TRUNCATE);"); !r) die(r.error().describe());
  std::printf("  built %ld lines in %.2f s (%.1f MB)\n", lines, seconds_since(start),
              static_cast<double>(fs::file_size(path)) / 1e6);
}

void bench_verify(const fs::path& dir, long lines) {
  fs::path path = dir / ("chain-" + std::to_string(lines) + ".db");
  build_chain(path, lines);

  // build_chain's connection closed on return, so verification starts with an empty SQLite page
  // cache of its own. The readings below are taken in order, right before the call, to keep setup
  // out of them.
  auto conn = open(path);
  bool peak_reset = reset_peak_rss();
  long rss_before = status_kib("VmRSS:");
  sqlite3_int64 sqlite_before = sqlite3_memory_used();
  // Sets SQLite's high-water mark back to what is in use now, so the mark read after the call
  // belongs to the call.
  sqlite3_memory_highwater(1);
  auto start = Steady::now();
  auto head = verify_audit(conn);
  double took = seconds_since(start);
  // Both peaks are read before any error handling or printing can add to them.
  long hwm_after = status_kib("VmHWM:");
  sqlite3_int64 sqlite_peak = sqlite3_memory_highwater(0);
  if (!head) die(head.error().text());

  std::printf("verify_audit, %8ld lines: %7.3f s  %9.0f lines/s  head %s\n", lines, took,
              static_cast<double>(lines) / took, short_head(*head).c_str());
  if (peak_reset) {
    std::printf("  peak resident memory during the call: +%ld KiB over %ld KiB before (VmHWM)\n",
                hwm_after - rss_before, rss_before);
  } else {
    // This figure includes building the chain and any sizes run earlier, so no difference is taken
    // from it.
    std::printf("  peak resident memory (process so far): %ld KiB (ru_maxrss)\n", max_rss_kib());
  }
  std::printf("  SQLite heap peak during the call: +%lld KiB\n",
              static_cast<long long>((sqlite_peak - sqlite_before) / 1024));
}

// One durable transaction per write (synchronous FULL, WAL), with and
// without the audit line a handler adds.
void bench_write(const fs::path& dir, int writes) {
  fs::path path = dir / "writes.db";
  build_chain(path, 10'000);
  auto conn = open(path);

  // Returns the mean time per write in microseconds: 2,000 writes in 0.5 s give 250. Repeated runs
  // insert the same names and quantities again, which the table allows.
  auto run = [&](bool with_audit) {
    auto start = Steady::now();
    for (int n = 0; n < writes; ++n) {
      bench::RawTx tx(conn);
      if (auto r = conn.execute("INSERT INTO items (name, qty) VALUES (?1, ?2)", "ساعة", n); !r) {
        die(r.error().describe());
      }
      // The audit line joins the insert's transaction, so both share one commit and the difference
      // between the runs is the append itself, not a second sync.
      if (with_audit) {
        if (auto line = append_audit(conn, sale_line(n)); !line) die(line.error().text());
      }
      tx.commit();
    }
    return seconds_since(start) / writes * 1e6;
  };

  // Warms up with the audited form, which goes through both statements; its time is dropped.
  run(true);  // warm-up
  double plain = run(false);
  double audited = run(true);
  std::printf("write transaction, %d each: %.1f us plain, %.1f us with append_audit (+%.1f us per audited write)\n",
              writes, plain, audited, audited - plain);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<long> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::strtol(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {100'000, 1'000'000};

  // The process id keeps benchmarks running at the same time out of each other's files.
  fs::path dir = fs::temp_directory_path() / ("dremo-audit-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("audit chain benchmark\n");
  for (long lines : sizes) bench_verify(dir, lines);
  bench_write(dir, 2'000);
  // With an error code, a folder that cannot be removed does not throw after the results are
  // printed.
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
