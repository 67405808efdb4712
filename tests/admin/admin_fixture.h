// A server with one signed-in account per role for the administration
// scenarios, and the few database edits those scenarios start from.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/audit.h"
#include "platform/db.h"
#include "role_fixture.h"
#include "test_server.h"

namespace dremo::testing {

inline const std::string kForbidden = "ليست لديك صلاحية لهذه العملية؛ اطلب من المدير";
inline const std::string kNotFound = "غير موجود";
inline const std::string kClockLocked = "تاريخ الحاسبة الرئيسية غير موثوق؛ الحفظ متوقف حتى يؤكد المدير التاريخ";

class AdminFixture : public RoleFixture {
 protected:
  HttpReply get(const std::string& path, const TestServer::Account& who) { return server.send("GET", path, who); }
  HttpReply post(const std::string& path, const TestServer::Account& who, std::vector<std::string> headers = {}) {
    return server.send("POST", path, who, std::nullopt, std::move(headers));
  }

  std::optional<std::string> meta(const std::string& key) {
    auto c = server.db();
    auto value = meta_get(*c, key);
    if (!value) throw std::runtime_error("meta_get failed");
    return *value;
  }

  // Moves the clock; the fixture's sessions stay fresh.
  void set_clock(const LocalTime& now) {
    server.clock().set(now);
    server.exec("UPDATE sessions SET created_at = ?1, last_seen = ?1", now.rfc3339());
  }

  // The guard distrusts the clock from now on: the latest time seen lies a
  // day ahead of it.
  void lock_clock() {
    server.exec(
        "INSERT INTO meta (key, value) VALUES ('clock_last_seen', ?1) "
        "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
        server.clock().now().plus(std::chrono::hours{24}).rfc3339());
  }

  static AuditEntry test_line(std::string at, std::string actor, std::string entity_id) {
    AuditEntry entry;
    entry.at = std::move(at);
    entry.actor = std::move(actor);
    entry.device = "counter";
    entry.action = "test.line";
    entry.entity = "test";
    entry.entity_id = std::move(entity_id);
    return entry;
  }

  // `n` audit lines appended straight to the chain.
  void append_lines(int n) {
    std::vector<AuditEntry> lines;
    for (int i = 0; i < n; ++i) {
      AuditEntry entry = test_line(server.clock().now().rfc3339(), "admin", std::to_string(i));
      if (i % 2 == 1) entry.after = R"({"n":)" + std::to_string(i) + "}";
      lines.push_back(std::move(entry));
    }
    server.append_audit_lines(lines);
  }
};

}  // namespace dremo::testing
