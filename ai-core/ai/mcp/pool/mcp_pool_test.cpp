#include "ai/mcp/pool/mcp_pool.hpp"

#include <csignal>
#include <iterator>
#include <map>
#include <fstream>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/mcp/mcp_testing.hpp"
#include "ai/mcp/pool/mcp_tool_index.hpp"
#include "ai/tool_catalog/registry/tenant_seam.hpp"
#include "ai/tool_catalog/registry/tool_classes.hpp"
#include "base/http/testing/closed_port.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "task-governor/governor.hpp"

namespace zelt::mcp {
namespace {

using namespace std::chrono_literals;
using testing::mcp_settings_with;
using testing::scripted_mcp_entry;

// The thread's tenant and the tenants' MCP servers, as the organisation model would give them.
thread_local std::optional<tools::TenantContext> t_pool_test_tenant;
std::map<std::string, std::vector<TenantMcpServer>> g_pool_test_tenant_servers;

// Waits until the killed child `pid` has ended (a zombie until its client collects it).
void pool_test_wait_for_exit(int pid) {
  for (;;) {
    std::ifstream stat(fmt::format("/proc/{}/stat", pid));
    const std::string text((std::istreambuf_iterator<char>(stat)), {});
    if (text.empty() || text.find(") Z ") != std::string::npos) return;
    std::this_thread::sleep_for(10ms);
  }
}

tools::TenantContext pool_test_tenant(std::string id) { return tools::TenantContext{.tenant_id = std::move(id)}; }

class McpPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tools::TenantServices services;
    services.current_tenant = [] { return t_pool_test_tenant; };
    services.enter_tenant = [](std::optional<tools::TenantContext> next) {
      return std::exchange(t_pool_test_tenant, std::move(next));
    };
    tools::install_tenant_services(std::move(services));
    install_tenant_mcp_entries([] {
      std::vector<config::McpServerConfig> out;
      if (!t_pool_test_tenant) return out;
      for (const auto& s : g_pool_test_tenant_servers[t_pool_test_tenant->tenant_id]) out.push_back(tenant_server_entry(s));
      return out;
    });
    clear_pool();
  }
  void TearDown() override {
    std::ofstream(dir_.path() / "release");
    clear_pool();
    g_pool_test_tenant_servers.clear();
    tools::install_tenant_services({});
    install_tenant_mcp_entries({});
  }
  // A reload with MCP off outside any tenant closes every connection.
  static void clear_pool() {
    tools::ScopedTenantContext none(std::nullopt);
    EXPECT_EQ(reload_mcp_pool(config::McpSettings{}, std::nullopt), "MCP 已关闭，连接池已清空。");
  }
  config::McpServerConfig held_entry(std::string name, std::size_t max_parallel) {
    auto entry = scripted_mcp_entry(std::move(name), {"--dir", dir_.path().string()});
    entry.max_parallel = max_parallel;
    return entry;
  }
  std::size_t held_calls() const {
    std::size_t n = 0;
    for (const auto& f : std::filesystem::directory_iterator(dir_.path()))
      if (f.path().filename().string().starts_with("held-")) ++n;
    return n;
  }
  // Waits, without a bound of its own, until `n` calls of the hold tool run.
  void wait_for_held_calls(std::size_t n) const {
    while (held_calls() < n) std::this_thread::sleep_for(10ms);
  }
  void release_held_calls() { std::ofstream(dir_.path() / "release"); }
  static McpPoolLimits short_limits() {
    McpPoolLimits limits;
    limits.interactive_slot_wait = 0s;
    limits.connection_wait = 0s;
    limits.background_slot_wait = 1s;
    limits.call_timeout = 1s;
    return limits;
  }

  zelt::testing::ScopedTempDir dir_;
};

TEST_F(McpPoolTest, EffectiveListRows) {
  zelt::testing::ScopedTempDir project;
  config::McpSettings settings;
  EXPECT_TRUE(collect_mcp_servers_with_secret_refs(settings, project.path()).empty()) << "MCP off";

  settings.enabled = true;
  settings.servers.clear();
  const auto builtin = collect_mcp_servers_with_secret_refs(settings, project.path());
  ASSERT_EQ(builtin.size(), 1u);
  EXPECT_EQ(builtin[0].name, "filesystem");
  EXPECT_EQ(builtin[0].command, "npx");
  EXPECT_EQ(builtin[0].args, (std::vector<std::string>{"-y", "@modelcontextprotocol/server-filesystem@2026.8.31",
                                                       project.path().string()}));
  // The configured built-in entry is pinned too; a missing folder stands for the home folder.
  settings.servers = {config::default_mcp_filesystem_server()};
  const auto missing = collect_mcp_servers_with_secret_refs(settings, project.path() / "gone");
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].args.at(1), "@modelcontextprotocol/server-filesystem@2026.8.31");
  EXPECT_EQ(missing[0].args.at(2), resolve_dir_or_cwd(std::nullopt).string());

  settings.auto_start = false;
  settings.servers.clear();
  EXPECT_TRUE(collect_mcp_servers_with_secret_refs(settings, project.path()).empty());
  EXPECT_EQ(call_mcp_pool_tool(settings, project.path(), "filesystem", "read_file", {}),
            std::unexpected(std::string("未找到 MCP 服务器「filesystem」")));

  config::McpServerConfig nameless_target;
  nameless_target.name = "nothing";
  config::McpServerConfig own = scripted_mcp_entry("own");
  own.args.push_back("{workspace}");
  config::McpServerConfig other = scripted_mcp_entry("other");
  settings.servers = {own, nameless_target, other};
  g_pool_test_tenant_servers["acme"] = {
      TenantMcpServer{.credential_ref = "vault-key", .server = [] {
                        config::McpServerConfig s;
                        s.name = "own";
                        s.url = "https://tenant.example/mcp";
                        return s;
                      }()},
      TenantMcpServer{.credential_ref = "{{secret:kept}}", .server = [] {
                        config::McpServerConfig s;
                        s.name = "extra";
                        s.command = "node";
                        return s;
                      }()},
      TenantMcpServer{.server = [] {
                        config::McpServerConfig s;
                        s.name = "blank";
                        return s;
                      }()},
  };
  const auto plain = collect_mcp_servers_with_secret_refs(settings, project.path());
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].args.back(), project.path().string());
  tools::ScopedTenantContext acme(pool_test_tenant("acme"));
  const auto tenant = collect_mcp_servers_with_secret_refs(settings, project.path());
  ASSERT_EQ(tenant.size(), 3u);
  EXPECT_EQ(tenant[0].url, "https://tenant.example/mcp");
  EXPECT_EQ(tenant[0].bearer_token, "{{secret:vault-key}}");
  EXPECT_EQ(tenant[1].name, "other");
  EXPECT_EQ(tenant[2].bearer_token, "{{secret:kept}}");
}

TEST_F(McpPoolTest, KeysCarryTheTenant) {
  EXPECT_EQ(tenant_prefixed_name("filesystem"), "filesystem");
  {
    tools::ScopedTenantContext t(pool_test_tenant("T"));
    EXPECT_EQ(tenant_prefixed_name("filesystem"), "tenant\x1fT\x1f" "filesystem");
  }
  tools::ScopedTenantContext d(pool_test_tenant("default"));
  EXPECT_EQ(tenant_prefixed_name("filesystem"), "filesystem");
}

TEST_F(McpPoolTest, ACallConnectsOnceRegistersItsToolsAndAReloadPerTenantKeepsTheOthers) {
  const auto settings = mcp_settings_with({scripted_mcp_entry("s")});
  install_mcp_tool_index();
  EXPECT_TRUE(tools::mcp_call_needs_confirmation({{"server", "s"}, {"tool", "read_notes"}}));
  EXPECT_EQ(call_mcp_pool_tool(settings, std::nullopt, "s", "read_notes", {}), "notes");
  const auto first = shared_mcp_connection_pid("s");
  EXPECT_EQ(call_mcp_pool_tool(settings, std::nullopt, "s", "pid", {}), std::to_string(first.value_or(0)));

  const auto read = lookup_mcp_tool_entry("s", "read_notes");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->category(), permissions::ToolCategory::Read);
  EXPECT_EQ(read->risk, McpToolRisk::Low);
  EXPECT_FALSE(read->mutating);
  const auto write = lookup_mcp_tool_entry("s", "write_notes");
  ASSERT_TRUE(write);
  EXPECT_EQ(write->category(), permissions::ToolCategory::Write);
  EXPECT_EQ(write->risk, McpToolRisk::Medium);
  EXPECT_TRUE(write->mutating);
  EXPECT_EQ(lookup_mcp_tool_entry("s", "READ_NOTES"), std::nullopt);
  // The gate reads the index: a registered read_ tool runs without confirmation, write_ asks.
  EXPECT_FALSE(tools::mcp_call_needs_confirmation({{"server", " s "}, {"tool", "read_notes"}}));
  EXPECT_TRUE(tools::mcp_call_needs_confirmation({{"server", "s"}, {"tool", "write_notes"}}));

  {
    tools::ScopedTenantContext acme(pool_test_tenant("acme"));
    EXPECT_EQ(reload_mcp_pool(settings, std::nullopt), "MCP 连接池已重载：\n  ✅ s — 13 个工具");
    EXPECT_NE(shared_mcp_connection_pid("s"), first) << "a tenant has a connection of its own";
  }
  EXPECT_EQ(shared_mcp_connection_pid("s"), first) << "the tenant's reload kept the other connections";
  {
    tools::ScopedTenantContext acme(pool_test_tenant("acme"));
    auto failing = mcp_settings_with({[] {
      config::McpServerConfig e;
      e.name = "s";
      e.command = "zelt-no-such-mcp-program";
      return e;
    }()});
    const std::string report = reload_mcp_pool(failing, std::nullopt);
    EXPECT_TRUE(report.starts_with("MCP 连接池已重载：\n  ❌ s — 启动 MCP 进程失败 (zelt-no-such-mcp-program): ")) << report;
    EXPECT_EQ(shared_mcp_connection_pid("s"), std::nullopt);
  }
  EXPECT_EQ(shared_mcp_connection_pid("s"), first);
  EXPECT_EQ(lookup_mcp_tool_entry("s", "read_notes"), std::nullopt) << "every reload empties the whole index";
  EXPECT_EQ(reload_mcp_pool(mcp_settings_with({}), std::nullopt),
            "MCP 连接池已重载：\n  （无有效服务器配置；启用 auto_start 可回退内置 filesystem）");
  install_mcp_tool_index();  // keeps the gate on the index for the later cases
}

TEST_F(McpPoolTest, ADeadConnectionAnswersOnceThenTheNextCallReconnects) {
  const auto settings = mcp_settings_with({scripted_mcp_entry("s")});
  ASSERT_EQ(call_mcp_pool_tool(settings, std::nullopt, "s", "read_notes", {}), "notes");
  const int pid = shared_mcp_connection_pid("s").value_or(0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  pool_test_wait_for_exit(pid);
  EXPECT_EQ(call_mcp_pool_tool(settings, std::nullopt, "s", "read_notes", {}),
            std::unexpected(std::string("MCP 进程已退出")));
  EXPECT_EQ(call_mcp_pool_tool(settings, std::nullopt, "s", "read_notes", {}), "notes");
  EXPECT_NE(shared_mcp_connection_pid("s"), pid);
}

TEST_F(McpPoolTest, ThreeHeldCallsOnAServerOfThreeUseTwoExtraConnectionsAndKeepTwoIdle) {
  const auto settings = mcp_settings_with({held_entry("par", 3)});
  ASSERT_EQ(call_mcp_pool_tool(settings, std::nullopt, "par", "read_notes", {}), "notes");
  std::vector<std::expected<std::string, std::string>> results(3);
  std::vector<std::jthread> callers;
  for (auto& result : results)
    callers.emplace_back([&] { result = run_mcp_call_with_timeout(settings, std::nullopt, "par", "hold", {}); });
  wait_for_held_calls(3);
  release_held_calls();
  callers.clear();
  std::set<std::string> servers;
  for (const auto& r : results) {
    ASSERT_TRUE(r) << r.error();
    servers.insert(*r);
  }
  EXPECT_EQ(servers.size(), 3u) << "the shared connection and two extra ones";
  EXPECT_EQ(idle_mcp_connection_count("par"), 2u);
  EXPECT_TRUE(servers.contains(fmt::format("released {}", shared_mcp_connection_pid("par").value_or(0))));
}

TEST_F(McpPoolTest, ABackgroundCallWaitsForItsSlotAnInteractiveOneGoesOneOff) {
  const auto settings = mcp_settings_with({held_entry("one", 1)});
  const auto limits = short_limits();
  std::expected<std::string, std::string> holder;
  std::jthread background([&] {
    governor::BackgroundMarkScope mark(true);
    holder = call_mcp_pool_tool(settings, std::nullopt, "one", "hold", {}, McpPoolLimits{});
  });
  wait_for_held_calls(1);
  const int shared = shared_mcp_connection_pid("one").value_or(0);
  // Interactive: no slot at once, so a connection for this call alone.
  EXPECT_NE(call_mcp_pool_tool(settings, std::nullopt, "one", "pid", {}, limits), std::to_string(shared));
  {
    governor::BackgroundMarkScope mark(true);
    EXPECT_EQ(call_mcp_pool_tool(settings, std::nullopt, "one", "pid", {}, limits),
              std::unexpected(std::string("MCP 服务器「one」繁忙（等待超时）")));
  }
  release_held_calls();
  background.join();
  EXPECT_EQ(holder, fmt::format("released {}", shared));
}

TEST_F(McpPoolTest, TheCallerStopsWaitingAtTheTimeOut) {
  const auto settings = mcp_settings_with({held_entry("slow", 1)});
  EXPECT_EQ(run_mcp_call_with_timeout(settings, std::nullopt, "slow", "hold", {}, short_limits()),
            std::unexpected(std::string("MCP 调用超时（1 秒）")));
  EXPECT_EQ(run_mcp_call_with_timeout(settings, std::nullopt, "nowhere", "hold", {}, short_limits()),
            std::unexpected(std::string("未找到 MCP 服务器「nowhere」")));
}

TEST_F(McpPoolTest, StatusText) {
  config::McpSettings off;
  EXPECT_EQ(mcp_pool_status_text(off, std::nullopt), "MCP 未启用（task.mcp.enabled=false）");
  EXPECT_EQ(mcp_pool_status_text(mcp_settings_with({}), std::nullopt),
            "MCP 已启用但未配置有效服务器（可添加或使用内置 filesystem 模板）。");

  zelt::testing::ScopedTempDir project;
  auto many = scripted_mcp_entry("many", {"--many", "15"});
  auto twelve = scripted_mcp_entry("twelve", {"--many", "12"});
  auto words = scripted_mcp_entry("words");
  auto remote = scripted_mcp_entry("remote");
  // Nothing listens there, so the connect fails in the handshake without leaving the machine.
  const auto closed = zelt::http::testing::closed_loopback_port();
  remote.url = fmt::format(" http://user:token@127.0.0.1:{}/mcp ", closed);
  remote.bearer_token = "secret-token";
  auto settings = mcp_settings_with({many, twelve, words, remote});
  settings.warm_on_start = true;
  const std::string before = mcp_pool_status_text(settings, project.path());
  const std::string script = many.args.front();
  EXPECT_EQ(before, fmt::format("# MCP 服务器（工作区: {})\n"
                                "auto_start=false warm_on_start=true\n"
                                "## many ⏸ 未连接 · stdio `node [\"{}\", \"--many\", \"15\"]`\n"
                                "## twelve ⏸ 未连接 · stdio `node [\"{}\", \"--many\", \"12\"]`\n"
                                "## words ⏸ 未连接 · stdio `node [\"{}\"]`\n"
                                "## remote ⏸ 未连接 · HTTP `http://127.0.0.1:{}/mcp`\n"
                                "调用：mcp_call(server, tool, arguments) 或 /mcp reload",
                                project.path().string(), script, script, script, closed));

  const std::string report = reload_mcp_pool(settings, project.path());
  EXPECT_NE(report.find("  ❌ remote — MCP HTTP 握手失败: "), std::string::npos) << report;
  const std::string after = mcp_pool_status_text(settings, project.path());
  EXPECT_NE(after.find("## many ✅ 已连接 · 15 工具 · stdio `node"), std::string::npos) << after;
  EXPECT_NE(after.find("  - tool_12 tool number 12\n  … 另有 3 个工具\n## twelve ✅ 已连接 · 12 工具"), std::string::npos)
      << after;
  EXPECT_EQ(after.find("tool_13"), std::string::npos);
  EXPECT_NE(after.find("  - tool_12 tool number 12\n## words"), std::string::npos) << "twelve tools: no more line";
  EXPECT_NE(after.find(fmt::format("  - hold the hold tool\n  … 另有 1 个工具\n## remote ⏸ 未连接 · HTTP `http://127.0.0.1:{}/mcp`", closed)), std::string::npos);
  EXPECT_NE(after.find("  - long_words " + std::string(80, 'a') + "\n"), std::string::npos);
  std::string wide;
  for (int i = 0; i < 80; ++i) wide += "字";
  EXPECT_NE(after.find("  - wide_words " + wide + "\n"), std::string::npos);
  EXPECT_EQ(after.find("token"), std::string::npos) << "no credential is shown";
}

// The note a delegated sub-agent gets about the connections it shares with its parent: the real
// reference server connected and usable, a scripted one whose process died, one that never
// connected; under another tenant the default tenant's connections are not its own.
TEST_F(McpPoolTest, TheSharedToolsetNoteShowsEachServersStateAndTools) {
  EXPECT_EQ(shared_mcp_toolset_note(config::McpSettings{}, std::nullopt), "");
  EXPECT_EQ(shared_mcp_toolset_note(mcp_settings_with({}), std::nullopt), "");
  const auto everything_script = testing::mcp_peer_script("server-everything");
  ASSERT_TRUE(std::filesystem::exists(everything_script))
      << "the MCP peer packages are missing: run scripts/setup-mcp-peers.sh";
  config::McpServerConfig everything;
  everything.name = "everything";
  everything.command = "node";
  everything.args = {everything_script.string(), "stdio"};
  auto absent = scripted_mcp_entry("absent");
  absent.url = fmt::format("http://127.0.0.1:{}/mcp", zelt::http::testing::closed_loopback_port());
  const auto settings = mcp_settings_with({everything, scripted_mcp_entry("dying"), absent});
  const std::string header = "【MCP 工具集（与父会话共享连接池）】用 mcp_call(server, tool, arguments) 调用。";
  const std::string unconnected = " ⏸ 未连接（可先 mcp_status）";
  EXPECT_EQ(shared_mcp_toolset_note(settings, std::nullopt),
            header + "\n- `everything`" + unconnected + "\n- `dying`" + unconnected + "\n- `absent`" + unconnected);

  (void)reload_mcp_pool(settings, std::nullopt);
  const int pid = shared_mcp_connection_pid("dying").value_or(0);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(::kill(pid, SIGKILL), 0);
  pool_test_wait_for_exit(pid);
  // The call that meets the dead process marks the connection failed; it stays in the pool.
  EXPECT_EQ(call_mcp_pool_tool(settings, std::nullopt, "dying", "read_notes", {}),
            std::unexpected(std::string("MCP 进程已退出")));
  const std::string note = shared_mcp_toolset_note(settings, std::nullopt);
  std::vector<std::string> lines;
  for (std::size_t from = 0;;) {
    const std::size_t end = note.find('\n', from);
    lines.push_back(note.substr(from, end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
  ASSERT_EQ(lines.size(), 4u) << note;
  EXPECT_EQ(lines[0], header);
  EXPECT_TRUE(lines[1].starts_with("- `everything` ✅ echo, ")) << lines[1];
  EXPECT_EQ(lines[1].find(",,"), std::string::npos);
  EXPECT_TRUE(lines[2].starts_with("- `dying` ⚠️ 连接已失效 echo, long_words, wide_words, read_notes, ")) << lines[2];
  EXPECT_EQ(lines[3], "- `absent`" + unconnected);

  tools::ScopedTenantContext other(pool_test_tenant("t2"));
  EXPECT_EQ(shared_mcp_toolset_note(mcp_settings_with({everything}), std::nullopt),
            header + "\n- `everything`" + unconnected);
}

}  // namespace
}  // namespace zelt::mcp
