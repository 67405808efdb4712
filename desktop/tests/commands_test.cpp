/*
 * Drives the command dispatcher by name with JSON arguments, and checks the replies, the threads
 * they come on, the error texts and the settings file. Each test builds a Shell, which joins
 * Commands to a task runner, a settings path in a temp folder and a server address, and whose
 * run() turns the reply callback into a blocking call. Where a StubServer takes part it is
 * declared before the Shell, so it is still there while the Shell's destructor waits for running
 * tasks.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <future>
#include <iterator>
#include <thread>

#include "core/commands.h"
#include "core/relay.h"
#include "stub_server.h"
#include "files.h"
#include "temp_dir.h"

namespace dremo::desktop {
namespace {

using namespace std::chrono_literals;
using testing::Received;
using testing::Scripted;
using testing::StubServer;

// Commands over a placed shell state whose settings file lies in a temp
// folder and whose address is `url`.
struct Shell {
  // Declared first so that it is destroyed last: the folder outlives the commands and the runner
  // that may still use it.
  dremo::testing::TempDir dir;
  // Has to stand before commands, whose constructor call reads it. The test keeps its own share so
  // it can wait for the runner.
  std::shared_ptr<TaskRunner> runner = std::make_shared<TaskRunner>();
  Commands commands;
  explicit Shell(const std::string& url, std::map<std::string, std::string> env = {})
      : commands(fixed_env(std::move(env)), runner) {
    // The "cfg" folder is not made here, so the first successful save has to create it.
    commands.place(std::make_shared<ShellState>(dir / "cfg" / "settings.json",
                                                std::make_shared<const HttpClient>(15'000ms), Settings{url, false}));
  }
  // Runs before the members are destroyed, so no asynchronous command is still working when they
  // go.
  ~Shell() { runner->wait_idle(); }

  // Dispatches and waits for the reply.
  CommandResult run(std::string_view name, const Json& args) {
    // The shared pointer makes the callback copyable, which a promise held by value would not
    // allow, and keeps the promise alive until the reply arrives.
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto answer = promise->get_future();
    // REQUIRES: a name from the command table. For an unknown name no reply comes, and the wait
    // below would not end.
    EXPECT_TRUE(commands.dispatch(name, args, [promise](CommandResult r) { promise->set_value(std::move(r)); }));
    return answer.get();
  }
};

// The order of the table counts too, since the two lists are compared as vectors.
TEST(DesktopCommands, TheEightNamesAndTheirKinds) {
  std::vector<std::pair<std::string, CommandKind>> table;
  for (const CommandInfo& c : command_table()) table.emplace_back(c.name, c.kind);
  EXPECT_EQ(table, (std::vector<std::pair<std::string, CommandKind>>{
                       {"api", CommandKind::async},
                       {"get_settings", CommandKind::sync},
                       {"save_settings", CommandKind::sync},
                       {"device_name", CommandKind::sync},
                       {"save_backup", CommandKind::async},
                       {"save_pdf", CommandKind::async},
                       {"check_update", CommandKind::async},
                       {"install_update", CommandKind::async},
                   }));

  Shell shell("http://127.0.0.1:1");
  // Names match exactly: no case folding, no trimming, no hyphen for an underscore and no
  // prefixes. A refusal is the false result alone; the callback must not run.
  for (std::string name : {"API", "Get_settings", "get_settings ", " api", "device-name", "", "save"}) {
    bool replied = false;
    EXPECT_FALSE(shell.commands.dispatch(name, Json::object(), [&](CommandResult) { replied = true; })) << name;
    EXPECT_FALSE(replied);
  }
}

TEST(DesktopCommands, SyncRepliesBeforeDispatchReturnsAsyncOnAnotherThread) {
  StubServer stub([](const Received&) { return Scripted{.delay = 200ms}; });
  Shell shell(stub.url());
  for (const CommandInfo& c : command_table()) {
    SCOPED_TRACE(std::string(c.name));
    // One set of arguments serves every command, as each reads the members it needs and ignores
    // the others. The saved address is the stub's own, so save_settings leaves the later commands
    // of the loop on the same server.
    Json args = {{"method", "GET"}, {"path", "/api/health"}, {"token", "t"}, {"name", "n"},
                 {"settings", {{"server_url", stub.url()}}}};
    auto promise = std::make_shared<std::promise<std::thread::id>>();
    auto replied_on = promise->get_future();
    ASSERT_TRUE(shell.commands.dispatch(c.name, args, [promise](CommandResult) {
      promise->set_value(std::this_thread::get_id());
    }));
    if (c.kind == CommandKind::sync) {
      // A wait of zero succeeds only if the reply had already come when dispatch returned.
      ASSERT_EQ(replied_on.wait_for(0ms), std::future_status::ready);
      EXPECT_EQ(replied_on.get(), std::this_thread::get_id());
    } else {
      // Here get() blocks until the reply arrives, and the thread that gave it must not be the one
      // that dispatched.
      EXPECT_NE(replied_on.get(), std::this_thread::get_id());
    }
  }
}

TEST(DesktopCommands, ArgumentDecoding) {
  StubServer stub([](const Received&) { return Scripted{.status = 200, .body = R"({"ok":1})"}; });
  struct Case {
    std::string name;
    std::string command;
    Json args;
    // "refused": the bridge's own refusal; "relayed": reached the server;
    // anything else: the exact answer text.
    std::string outcome;
  };
  const Case cases[] = {
      {"api without method", "api", {{"path", "/api/x"}}, "refused"},
      {"api method not text", "api", {{"method", 5}, {"path", "/api/x"}}, "refused"},
      {"api without path", "api", {{"method", "GET"}}, "refused"},
      {"api with no arguments at all", "api", nullptr, "refused"},
      {"api token not text", "api", {{"method", "GET"}, {"path", "/api/x"}, {"token", 5}}, "refused"},
      {"api optional members null", "api",
       {{"method", "GET"}, {"path", "/api/x"}, {"body", nullptr}, {"token", nullptr}, {"idempotencyKey", nullptr},
        {"approval", nullptr}},
       "relayed"},
      {"api extra members ignored", "api", {{"method", "GET"}, {"path", "/api/x"}, {"extra", {1, 2}}}, "relayed"},
      {"api refused path", "api", {{"method", "GET"}, {"path", "/x"}}, std::string(kRefused)},
      {"save_settings without settings", "save_settings", Json::object(), "refused"},
      {"save_settings without address", "save_settings", {{"settings", {{"allow_lan", true}}}}, "refused"},
      {"save_settings address not text", "save_settings", {{"settings", {{"server_url", 1}}}}, "refused"},
      {"save_settings lan not boolean", "save_settings",
       {{"settings", {{"server_url", "http://a.b"}, {"allow_lan", "yes"}}}}, "refused"},
      {"get_settings ignores extras", "get_settings", {{"x", 1}}, "answered"},
      {"device_name with no arguments", "device_name", nullptr, "answered"},
      {"save_pdf without name", "save_pdf", Json::object(), "refused"},
      {"save_backup token not text", "save_backup", {{"token", 1}}, "refused"},
      {"install_update without token", "install_update", Json::object(), "refused"},
      {"check_update without an update server in the build", "check_update", {{"ignored", true}},
       "the update server is not set in this build"},
  };
  // One Shell serves all cases. Every save_settings case is refused, so the address stays that of
  // the stub throughout.
  Shell shell(stub.url());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The stub's list grows over the whole table, so a refused case is judged by the count from
    // just before its call.
    std::size_t before = stub.received().size();
    CommandResult result = shell.run(c.command, c.args);
    if (c.outcome == "refused") {
      ASSERT_FALSE(result);
      // Only the start is fixed, for example "command api: argument "; the rest may describe the
      // argument at fault.
      EXPECT_TRUE(result.error().starts_with("command " + c.command + ": argument ")) << result.error();
      EXPECT_EQ(stub.received().size(), before);
    } else if (c.outcome == "relayed") {
      ASSERT_TRUE(result) << result.error();
      // The relay wraps what the server gave: status 200 with the body {"ok":1} becomes an object
      // holding the status and the parsed body.
      EXPECT_EQ(*result, Json::parse(R"({"status":200,"body":{"ok":1}})"));
    } else if (c.outcome == "answered") {
      EXPECT_TRUE(result) << result.error();
    } else {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error(), c.outcome);
    }
  }
}

TEST(DesktopCommands, SlowCallsDoNotHoldUpTheHealthPoll) {
  StubServer stub([](const Received& r) {
    return r.target == "/api/slow" ? Scripted{.delay = 4s} : Scripted{.body = R"({"status":"ok"})"};
  });
  Shell shell(stub.url());
  std::mutex lock;
  std::vector<std::string> order;
  // The callbacks hold lock and order by reference and run on other threads, so both must live
  // until the runner is idle.
  auto record = [&](std::string what) {
    return [&, what](CommandResult r) {
      EXPECT_TRUE(r);
      std::lock_guard guard(lock);
      order.push_back(what);
    };
  };
  // Six calls are under way together, so a runner limited to six threads or fewer would keep the
  // health call waiting for a free one.
  for (int i = 0; i < 6; ++i) {
    shell.commands.dispatch("api", {{"method", "GET"}, {"path", "/api/slow"}}, record("slow"));
  }
  auto health = shell.run("api", {{"method", "GET"}, {"path", "/api/health"}});
  ASSERT_TRUE(health);
  EXPECT_EQ((*health)["body"]["status"], "ok");
  {
    // The slow replies need 4 seconds. An empty list shows that the health answer overtook all six
    // and did not merely arrive among them.
    std::lock_guard guard(lock);
    EXPECT_TRUE(order.empty()) << "the health call waited for a slow one";
  }
  // Once the runner is idle no callback can still add to the list, so the count below is read
  // without the lock.
  shell.runner->wait_idle();
  EXPECT_EQ(order.size(), 6u);
}

TEST(DesktopCommands, SavedAddressTakesEffectOnTheNextCall) {
  StubServer first([](const Received&) { return Scripted{.body = R"({"server":1})"}; });
  StubServer second([](const Received&) { return Scripted{.body = R"({"server":2})"}; });
  Shell shell(first.url());
  Json call = {{"method", "GET"}, {"path", "/api/health"}};
  EXPECT_EQ(shell.run("api", call).value()["body"]["server"], 1);

  // The address is tidied before it is kept: the outer spaces and the final slash go, so "  URL/ "
  // is stored as "URL". The absent allow_lan counts as false.
  auto saved = shell.run("save_settings", {{"settings", {{"server_url", "  " + second.url() + "/ "}}}});
  ASSERT_TRUE(saved) << saved.error();
  EXPECT_TRUE(saved->is_null());
  auto path = shell.dir / "cfg" / "settings.json";
  // Compared byte for byte: two spaces of indent, server_url before allow_lan and no line break at
  // the end.
  EXPECT_EQ(testing::file_bytes(path), "{\n  \"server_url\": \"" + second.url() + "\",\n  \"allow_lan\": false\n}");
  EXPECT_EQ(shell.run("get_settings", nullptr).value(), (Json{{"server_url", second.url()}, {"allow_lan", false}}));
  EXPECT_EQ(shell.run("api", call).value()["body"]["server"], 2);

  // The address is sent again because save_settings refuses settings without one, even when only
  // allow_lan changes.
  ASSERT_TRUE(shell.run("save_settings", {{"settings", {{"server_url", second.url()}, {"allow_lan", true}}}}));
  EXPECT_EQ(shell.run("get_settings", nullptr).value()["allow_lan"], true);
}

TEST(DesktopCommands, RefusedSaveChangesNothing) {
  Shell shell("http://127.0.0.1:8787");
  auto path = shell.dir / "cfg" / "settings.json";
  // The address has no scheme. It is refused before the disk is touched, so not even the file
  // appears.
  auto bad = shell.run("save_settings", {{"settings", {{"server_url", "192.168.1.10:8787"}}}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), kBadServerUrl);
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_EQ(shell.run("get_settings", nullptr).value()["server_url"], "http://127.0.0.1:8787");

  // The folder cannot be made: a plain file stands where it should be.
  std::ofstream(shell.dir / "cfg") << "x";
  // This address is a good one, so the failure can only come from writing the file.
  auto failed = shell.run("save_settings", {{"settings", {{"server_url", "http://192.168.1.10:8787"}}}});
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().find("(os error"), std::string::npos) << failed.error();
  // The settings in use must also stay as they were, which needs the file to be written before the
  // new address is adopted.
  EXPECT_EQ(shell.run("get_settings", nullptr).value()["server_url"], "http://127.0.0.1:8787");
}

TEST(DesktopCommands, DeviceNameFromTheEnvironment) {
  // COMPUTERNAME, when the environment has it, wins; without it the name is the system's host
  // name.
  Shell named("http://127.0.0.1:1", {{"COMPUTERNAME", "TILL-2"}});
  EXPECT_EQ(named.run("device_name", nullptr).value(), "TILL-2");
  Shell unnamed("http://127.0.0.1:1");
  // Zero-filled and offered one byte short, so the text ends in a zero even if the host name was
  // cut.
  char host[256] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(unnamed.run("device_name", nullptr).value(), host);
}

TEST(DesktopCommands, ASecondPlacementIsIgnored) {
  Shell shell("http://first:1");
  // Differs from the first placement in path, client and address, so the address read back tells
  // which of the two is in force.
  shell.commands.place(std::make_shared<ShellState>("x", std::make_shared<const HttpClient>(1ms), Settings{"http://second:2"}));
  EXPECT_EQ(shell.run("get_settings", nullptr).value()["server_url"], "http://first:1");
}

}  // namespace
}  // namespace dremo::desktop
