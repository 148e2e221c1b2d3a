// The full-configuration document of two stored configurations against their reply texts: one
// that sets every settings record and every secret, one without API providers. Each input is a
// config.json of testdata/ and its reply is the .reply.json beside it (indented there for the
// reader; the reply itself is one line, compared byte for byte).
#include "ai/web_console/configuration.hpp"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "ai/config_store/config_store.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path testdata(const std::string& file) {
  return ::zelt::testing::source_root() / "ai-core/ai/web_console/testdata" / file;
}

// Stores the input of `name` as the configuration file and gives the document's reply text.
std::string reply_of(const std::string& name) {
  fs::create_directories(config_store::ai_config_path().parent_path());
  std::ofstream(config_store::ai_config_path(), std::ios::binary | std::ios::trunc)
      << read_text(testdata("config_full_" + name + ".json"));
  return config_full_json();
}

TEST(ConfigFullDocument, EachStoredConfigurationGivesItsReplyText) {
  for (const std::string name : {"every_record", "no_providers"}) {
    SCOPED_TRACE(name);
    const std::string golden = read_text(testdata("config_full_" + name + ".reply.json"));
    // The indented golden is the reply's own value, so the comparison of texts is exact.
    ASSERT_EQ(json::parse(golden).dump(2) + "\n", golden);
    const std::string reply = reply_of(name);
    EXPECT_EQ(reply, json::parse(golden).dump());
    // Every secret of the input was set to a text beginning "live-": none leaves unmasked.
    EXPECT_EQ(reply.find("\"live-"), std::string::npos);
  }
}

// What the reply texts hold, spelled out so that a golden written afresh cannot drop them unseen.
TEST(ConfigFullDocument, TheReplyLeavesOutWhatTheFileWritesAndConvertsNothingElse) {
  const json every = json::parse(reply_of("every_record"));
  const json& profiles = every["api_profiles"];
  // A profile with nothing optional set and one with all five: 16 and 21 members.
  EXPECT_EQ(profiles[1].size(), 16u) << profiles[1].dump();
  EXPECT_EQ(profiles[0].size(), 21u) << profiles[0].dump();
  // A plan without synchronisation has no `sync` (the file writes it as null); one with it does.
  EXPECT_FALSE(profiles[0]["plan"].contains("sync"));
  EXPECT_EQ(profiles[2]["plan"]["sync"].size(), 4u);
  EXPECT_EQ(every["api_providers"], (json::array({{{"api_key", "***"},
                                                   {"base_url", "https://llm.example.test"},
                                                   {"id", "example"},
                                                   {"name", "Example AI"}}})));
  EXPECT_FALSE(every["task"]["terminal"].contains("bare_binary_extra"));
  EXPECT_FALSE(every["custom_agents"][1].contains("api_id"));
  EXPECT_EQ(every["task"]["agent_capabilities"]["idle"], json::object());
  EXPECT_EQ(every["task"]["agent_capabilities"]["planner"], (json{{"tools_allow", json::array()}}));
  EXPECT_EQ(every["task"]["agent_capabilities"]["auditor"]["max_tier"], "Extended");
  EXPECT_TRUE(every["task"]["model_routing"].contains("team_bindings"));

  EXPECT_EQ(every["smtp_tls"], "None");
  EXPECT_EQ(every["imap_encryption"], "Aes256");
  EXPECT_TRUE(every["token_limits"]["daily_limit"].is_null());
  EXPECT_EQ(every["web_search"]["google_cx"], "engine-cx-live");

  const json bare = json::parse(reply_of("no_providers"));
  EXPECT_FALSE(bare.contains("api_providers"));
  EXPECT_FALSE(bare["task"]["model_routing"].contains("team_bindings"));
  EXPECT_EQ(bare["task"]["terminal"]["bare_binary_extra"], (json{"rg", "fd"}));
  EXPECT_EQ(bare["smtp_tls"], "Tls");
  EXPECT_EQ(bare["memory"]["store_backend"], "zelt_agent");
}

}  // namespace
}  // namespace zelt::web_console
