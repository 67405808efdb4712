// The signed-in user of one request and the access decisions made on it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/error.h"
#include "platform/http.h"
#include "platform/permission.h"

namespace dremo {

// A manager approval presented with one request.
struct Approval {
  std::string approved_by;    // the approving manager's user name
  std::string request_token;  // 32 lower-case hex characters drawn for this request
  std::int64_t id = 0;        // the approvals row
};

struct CurrentUser {
  std::string username;
  std::string display_name;
  std::string role;
  std::string device;
  std::vector<Permission> perms;
  std::optional<Approval> active_approval;
  std::int64_t id = 0;
  std::int64_t session_id = 0;
  bool must_change_password = false;
};

// Role "admin" holds everything; other roles what `perms` lists.
bool has_perm(const CurrentUser& user, Permission p);

// Allowed, or 403: NeedsApproval for an approvable permission when the user
// holds `write`, Forbidden otherwise.
Result<void> require_perm(const CurrentUser& user, Permission p);

// The one JSON form of a user sent to clients.
Json user_json(const CurrentUser& user);

}  // namespace dremo
