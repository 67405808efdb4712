// The real server program on a free loopback port with demo data, for the
// shell's tests: its address, its data folder and the demo accounts.
#pragma once

#include <chrono>
#include <memory>
#include <regex>
#include <string>

#include "core/relay.h"
#include "process.h"
#include "temp_dir.h"

namespace dremo::desktop::testing {

struct DemoServer {
  dremo::testing::TempDir data;
  std::uint16_t port = dremo::testing::free_port();
  std::unique_ptr<dremo::testing::Child> child = std::make_unique<dremo::testing::Child>(
      DREMO_SERVER_BIN, std::vector<std::string>{"--demo"},
      std::map<std::string, std::string>{{"DREMO_DATA_DIR", data.path().string()},
                                         {"DREMO_BIND", "127.0.0.1:" + std::to_string(port)}},
      data.path());
  std::string manager, manager_password, employee, employee_password;

  // False when the server did not come up.
  bool start() {
    if (!child->wait_for_stdout("listening", std::chrono::seconds(30)) ||
        !child->wait_for_stdout("Demo data loaded", std::chrono::seconds(5))) {
      return false;
    }
    std::smatch m;
    static const std::regex demo(R"(Manager: (\S+) / (\S+)\s+Employee: (\S+) / (\S+))");
    const std::string& out = child->out();
    if (!std::regex_search(out, m, demo)) return false;
    manager = m[1], manager_password = m[2], employee = m[3], employee_password = m[4];
    return true;
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

  // A session token, or empty when sign-in failed.
  std::string sign_in(const std::string& user, const std::string& password) const {
    auto reply = relay_api(HttpClient(std::chrono::seconds(15)), url(),
                           {.method = "POST",
                            .path = "/api/login",
                            .body = Json{{"username", user}, {"password", password}, {"device", "test"}}});
    if (!reply || reply->status != 200 || !reply->body.contains("token")) return {};
    return reply->body["token"].get<std::string>();
  }
};

}  // namespace dremo::desktop::testing
