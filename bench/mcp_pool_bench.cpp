// `echo` of the reference "everything" MCP server (installed by scripts/setup-mcp-peers.sh)
// called through the MCP pool on one warm stdio connection: the handshake happens once, before
// the loop; each iteration is the pool's road of one interactive call (the connection looked up,
// the execution audit line, a call slot, the JSON-RPC exchange with the child). Goal: at least 200
// calls per second.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <filesystem>
#include <string>

#include "ai/mcp/pool/mcp_pool.hpp"

namespace zelt::bench {

namespace {

namespace fs = std::filesystem;

void BM_EchoThroughThePoolOnOneWarmConnection(benchmark::State& state) {
  const fs::path script = fs::path(ZELT_SOURCE_ROOT) /
                          "tests/fixtures/mcp_peers/node_modules/@modelcontextprotocol/server-everything/dist/index.js";
  if (!fs::exists(script)) {
    state.SkipWithError("the MCP peers are missing: run scripts/setup-mcp-peers.sh");
    return;
  }
  std::string pattern = (fs::temp_directory_path() / "zelt-mcp-bench-XXXXXX").string();
  const fs::path data = ::mkdtemp(pattern.data());
  ::setenv("ZELT_DATA_DIR", data.c_str(), 1);

  config::McpSettings settings;
  settings.enabled = true;
  settings.auto_start = false;
  config::McpServerConfig everything;
  everything.name = "everything";
  everything.command = "node";
  everything.args = {script.string(), "stdio"};
  settings.servers = {everything};
  const std::string report = mcp::reload_mcp_pool(settings, std::nullopt);
  if (report.find("✅ everything") == std::string::npos) {
    state.SkipWithError(report.c_str());
    return;
  }
  const nlohmann::json arguments = {{"message", "ping"}};
  for (auto _ : state) {
    auto echoed = mcp::call_mcp_pool_tool(settings, std::nullopt, "everything", "echo", arguments);
    if (!echoed) state.SkipWithError(echoed.error().c_str());
    benchmark::DoNotOptimize(echoed);
  }
  state.SetItemsProcessed(state.iterations());
  (void)mcp::reload_mcp_pool(config::McpSettings{}, std::nullopt);
  std::error_code ec;
  fs::remove_all(data, ec);
}
BENCHMARK(BM_EchoThroughThePoolOnOneWarmConnection)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace zelt::bench

BENCHMARK_MAIN();
