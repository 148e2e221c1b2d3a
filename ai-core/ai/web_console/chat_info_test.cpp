// The readiness rules, host labels and failure kinds of the console's chat page, the usage
// summary over a ledger file, and the UI journal on real files.
#include "ai/web_console/chat_info.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "ai/conversation/conversation_meta.hpp"
#include "ai/config_store/config_store.hpp"
#include "ai/provider/ledgers/usage_ledger.hpp"
#include "ai/web_console/api_profile_readiness.hpp"
#include "ai/web_console/ui_journal.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

config::ApiProfile profile(std::string id) {
  config::ApiProfile p;
  p.id = id;
  p.name = "N" + id;
  p.base_url = "https://api.example.com/v1";
  p.api_key = "sk";
  p.model = "m";
  return p;
}

TEST(ProfileReadiness, IssuesInTheirOrder) {
  config::AiConfig none;
  none.enabled = false;
  none.api_profiles.clear();
  none.agent_zelt.use_agent = true;
  const ProfileInspection empty = inspect_api_profile(none, std::nullopt);
  EXPECT_FALSE(empty.profile);
  EXPECT_EQ(empty.issues, (std::vector<std::string>{"AI 未启用（请在配置中开启 enabled）",
                                                    "无可用 API 配置（请添加并启用 API Profile）",
                                                    "已启用 zelt-agent 网关模式（use_agent）"}));

  config::AiConfig c;
  c.enabled = true;
  c.active_api_id = "a";
  c.api_profiles = {profile("a"), profile("b")};
  c.api_profiles[0].budget_exceeded = true;
  EXPECT_EQ(inspect_api_profile(c, std::nullopt).issues, std::vector<std::string>{"API 配置不完整"});
  EXPECT_EQ(inspect_api_profile(c, "b").profile->id, "b");
  EXPECT_TRUE(inspect_api_profile(c, "b").issues.empty());
  EXPECT_EQ(inspect_api_profile(c, std::string_view("")).profile->id, "a");

  c.api_profiles[0] = profile("a");
  c.api_profiles[0].enabled = false;
  c.api_profiles[0].base_url = " ";
  c.api_profiles[0].api_key = "";
  c.api_profiles[0].model = "";
  c.agent_zelt.use_agent = true;
  EXPECT_EQ(inspect_api_profile(c, std::nullopt).issues,
            (std::vector<std::string>{"API「Na」已禁用", "Base URL 未配置", "API Key 未配置", "模型名称未配置",
                                      "已启用 zelt-agent 网关模式（use_agent）"}));
  // An active id that names no profile falls back to the first usable one.
  c.active_api_id = "gone";
  EXPECT_EQ(inspect_api_profile(c, std::nullopt).profile->id, "b");
  EXPECT_EQ(inspect_api_profile(c, "gone").issues.front(), "无可用 API 配置（请添加并启用 API Profile）");

  config::ApiProfile local = profile("l");
  local.base_url = "http://127.0.0.1:9876/v1";
  local.api_key = "";
  EXPECT_TRUE(profile_is_usable(local));
  local.base_url = "http://127.0.0.1:9877/v1";
  EXPECT_FALSE(profile_is_usable(local));
}

TEST(ProfileReadiness, HostLabels) {
  const std::string long_text(60, 'z');
  const struct {
    std::string url;
    std::string label;
  } cases[] = {
      {"HTTPS://API.Example.COM:8443/v1/chat?x=1", "api.example.com"},
      {"http://10.1.2.3:80/v1", "10.1.2.3"},
      {"http://[::1]:9876/v1", "[::1]"},
      {"  not a url  ", "not a url"},
      {"", ""},
      {long_text, std::string(45, 'z') + "…"},
      {std::string(44, 'z') + "é" + std::string(20, 'z'), std::string(44, 'z') + "…"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(endpoint_host_label(c.url), c.label);
  }
}

TEST(ProfileTest, FailureKindsByFragments) {
  const struct {
    const char* text;
    const char* kind;
  } cases[] = {
      {"余额不足: timeout while paying", "payment"},
      {"quota exceeded, connection reset", "payment"},
      {"HTTP 401 and 429", "auth"},
      {"HTTP 403 (429 too)", "auth"},
      {"网络错误: CONNECTION refused", "network"},
      {"DNS lookup failed", "network"},
      {"status 429", "rate_limit"},
      {"RATE LIMIT reached", "rate_limit"},
      {"Invalid API Key", "auth"},
      {"something odd", "other"},
      {"ÉCHEC 4020", "payment"},
      {"认证失败: HTTP 401: invalid key (请求: http://127.0.0.1:40265/v1/chat/completions)", "auth"},
      {"failed (request: https://h.example:4290/v1)", "other"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(probe_failure_kind(c.text), c.kind);
  }
}

TEST(UsageSummary, ZerosWithoutALedgerAndTheCacheFigures) {
  std::filesystem::remove(provider::usage_json_path());
  const json fresh = json::parse(usage_summary_json());
  EXPECT_EQ(fresh["cache_hit_rate"], nullptr);
  EXPECT_EQ(fresh["cache_savings_usd"], 0.0);
  EXPECT_EQ(fresh["ok"], true);
  EXPECT_EQ(fresh["session"]["prompt_tokens"], 0);

  config::AiConfig c;
  c.use_auto_pricing = false;
  c.pricing.input_per_1m = 2.0;
  c.pricing.cache_read_multiplier = 0.5;
  ASSERT_TRUE(config_store::save_ai_config(c));
  std::filesystem::create_directories(provider::usage_json_path().parent_path());
  provider::UsageLedger ledger;
  ledger.session.prompt_tokens = 1'000'000;
  ledger.session.prompt_cache_hit_tokens = 3'000'000;
  ledger.session.prompt_cache_miss_tokens = 1'000'000;
  ledger.background.calls = 4;
  ledger.background.cost_usd = 0.25;
  std::ofstream(provider::usage_json_path()) << record::to_text_compact(ledger);
  const json summary = json::parse(usage_summary_json());
  EXPECT_DOUBLE_EQ(summary["cache_hit_rate"].get<double>(), 0.75);
  // Hits count only up to the session's prompt tokens.
  EXPECT_DOUBLE_EQ(summary["cache_savings_usd"].get<double>(), 1.0);
  EXPECT_EQ(summary["background_calls"], 4);
  c.pricing.cache_read_multiplier = 1.0;
  ASSERT_TRUE(config_store::save_ai_config(c));
  EXPECT_EQ(json::parse(usage_summary_json())["cache_savings_usd"], 0.0);
  std::filesystem::remove(provider::usage_json_path());
  ASSERT_TRUE(config_store::save_ai_config(config::AiConfig{}));
}

class UiJournal : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directories(conversation::conversations_dir()); }
  void TearDown() override { remove_ui_journal("c1"); }
  static std::filesystem::path file() { return conversation::conversations_dir() / "c1.ui.jsonl"; }
  static void write(std::string_view text) { std::ofstream(file(), std::ios::binary) << text; }
  static std::string read() {
    std::ifstream in(file(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  static std::string line(std::string_view id, std::string_view text) {
    // The record's own compact form: its keys in declaration order.
    return fmt::format(R"({{"msg_id":"{}","role":"User","text":"{}","tokens":null,"cost_usd":null}})", id, text);
  }
  static std::vector<std::string> ids(const std::vector<chat::UiMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(m.msg_id);
    return out;
  }
};

TEST_F(UiJournal, ReadingStopsAtABadLineAndCompactionDropsIt) {
  write("  " + line("a", "one") + " \r\n\nnot json\n" + line("b", "three") + "\n");
  EXPECT_EQ(ids(read_ui_journal("c1")), std::vector<std::string>{"a"});
  compact_ui_journal("c1", {});
  EXPECT_EQ(read(), line("a", "one") + "\n" + line("b", "three") + "\n");
  EXPECT_EQ(ids(read_ui_journal("c1")), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(read_ui_journal("").empty());
  std::vector<chat::UiMessage> none;
  EXPECT_EQ(merge_ui_journal("", none), 0u);

  compact_ui_journal("c1", {"a", "b"});
  EXPECT_FALSE(std::filesystem::exists(file()));
}

TEST_F(UiJournal, TheFilterKeepsEveryReadableMessageNotRemovedInItsOwnForm) {
  const struct {
    const char* name;
    std::string text;
    std::set<std::string, std::less<>> removed;
    std::string kept;
  } cases[] = {
      {"the middle one removed", line("a", "1") + "\n" + line("b", "2") + "\n" + line("c", "3"), {"b"},
       line("a", "1") + "\n" + line("c", "3") + "\n"},
      {"unreadable lines go whatever their id", "{\"msg_id\":\"x\",\n[1]\n{\"msg_id\":\"y\",\"role\":7}\n" + line("a", "1"),
       {}, line("a", "1") + "\n"},
      {"windows line ends", line("a", "1") + "\r\n" + line("b", "2") + "\r\n", {}, line("a", "1") + "\n" + line("b", "2") + "\n"},
      {"unknown fields are lost", R"({"msg_id":"a","role":"User","text":"1","extra":true})", {"z"}, line("a", "1") + "\n"},
      {"nothing kept", line("a", "1") + "\n", {"a"}, ""},
      {"empty", "", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(filter_ui_message_lines(c.text, c.removed), c.kept);
  }
}

TEST_F(UiJournal, MergingAppendsWhatTheListLacksOnce) {
  write(line("a", "1") + "\n" + line("b", "2") + "\n" + line("b", "2 again") + "\n");
  std::vector<chat::UiMessage> messages = {chat::ui_text_message(chat::UiRole::User, "x")};
  messages[0].msg_id = "a";
  EXPECT_EQ(merge_ui_journal("c1", messages), 1u);
  EXPECT_EQ(ids(messages), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(messages[1].text, "2");
  const std::string before = read();
  EXPECT_EQ(merge_ui_journal("c1", messages), 0u);
  EXPECT_EQ(read(), before);
  remove_ui_journal("c1");
  EXPECT_FALSE(std::filesystem::exists(file()));
  remove_ui_journal("c1");
}

}  // namespace
}  // namespace zelt::web_console
