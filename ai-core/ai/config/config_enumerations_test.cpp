// The configuration's enumerations against their stored words, one row each, and the reading rules
// a configuration file relies on around them.
#include <gtest/gtest.h>

#include "ai/config/agent_init_config.hpp"
#include "ai/config/agent_zelt_settings.hpp"
#include "ai/config/agent_task_settings.hpp"
#include "ai/config/api_switch_mode.hpp"
#include "ai/config/completion_criteria.hpp"
#include "ai/config/config_file_testing.hpp"
#include "ai/config/effort.hpp"
#include "ai/config/email_settings.hpp"
#include "ai/config/intent_classifier_settings.hpp"
#include "ai/config/mcp_server_config.hpp"
#include "ai/config/memory_settings.hpp"
#include "ai/config/merge_conflict_resolver_settings.hpp"
#include "ai/config/model_routing_settings.hpp"
#include "ai/config/non_shell_container_mode.hpp"
#include "ai/config/permission_settings.hpp"
#include "ai/config/prompt_language.hpp"
#include "ai/config/reasoning_effort.hpp"
#include "ai/config/report_settings.hpp"
#include "ai/config/self_evolution_config.hpp"
#include "ai/config/terminal_backend_settings.hpp"
#include "ai/config/tool_tier.hpp"
#include "ai/config/web_search_settings.hpp"
#include "base/testing/enumeration_words.hpp"

namespace zelt::config {
namespace {

using zelt::testing::expect_enumeration_words;

TEST(ConfigEnumerations, EachReadsExactlyItsStoredWordsInOrder) {
  expect_enumeration_words<ApiSwitchMode>({"Auto", "Manual"});
  expect_enumeration_words<ToolTier>({"Core", "Standard", "Extended"});
  expect_enumeration_words<PromptLanguage>({"zh", "en"});
  expect_enumeration_words<ReasoningEffort>({"None", "Low", "Medium", "High"});
  expect_enumeration_words<TaskProfile>({"standard", "long_running"});
  expect_enumeration_words<SkillsCatalogMode>({"full", "summary", "root_only"});
  expect_enumeration_words<ReadFileWindowMode>({"head_tail", "off"});
  expect_enumeration_words<RepoMapMode>({"off", "auto"});
  expect_enumeration_words<PlanMode>({"auto", "explore", "execute"});
  expect_enumeration_words<RemoteAttachMode>({"auto", "always_convert", "direct"});
  expect_enumeration_words<NonShellContainerMode>({"auto", "on", "off"});
  expect_enumeration_words<IntentClassifierMode>({"off", "shadow", "on"});
  expect_enumeration_words<MergeConflictResolverMode>({"off", "ast", "llm"});
  expect_enumeration_words<DodLevel>({"off", "low", "medium", "high"});
  expect_enumeration_words<ReviewerMode>({"off", "high", "always"});
  expect_enumeration_words<TerminalBackend>({"local", "docker", "ssh"});
  expect_enumeration_words<OsSandboxMode>({"auto", "on", "off"});
  expect_enumeration_words<ModelRoutingMode>({"suggest", "auto"});
  expect_enumeration_words<Effort>({"low", "medium", "high"});
  expect_enumeration_words<BudgetExceededAction>({"ask", "stop"});
  expect_enumeration_words<MemoryStoreBackend>({"local", "zelt_agent"});
  expect_enumeration_words<GenerativeCompactMode>({"off", "auto"});
  expect_enumeration_words<EmbeddingBackend>({"hash", "fastembed"});
  expect_enumeration_words<ToolPermissionMode>({"Allow", "Confirm", "Deny"});
  expect_enumeration_words<SearchProvider>(
      {"duck_duck_go", "brave", "bing", "google_cse", "serper", "deepseek", "arxiv", "semantic_scholar", "pub_med"});
  expect_enumeration_words<FetchProvider>({"native", "deepseek"});
  expect_enumeration_words<McpTransportKind>({"auto", "http", "sse"});
  expect_enumeration_words<ReportChannel>({"auto", "email", "endpoint", "local"});
  expect_enumeration_words<GateLevel>({"l0", "l1", "l2"});
  expect_enumeration_words<AgentTone>({"Balanced", "Formal", "Casual", "Technical", "Friendly"});
  expect_enumeration_words<AgentZeltMode>({"local", "gateway", "ide"});
  expect_enumeration_words<EmailEncryption>({"None", "Aes256"});
  expect_enumeration_words<EmailTlsMode>({"None", "StartTls", "Tls"});
}

// In a whole configuration file: a word of another enumeration or case fails the file with the
// position; null is "not set" only where the field is optional.
TEST(ConfigEnumerations, WordsInsideTheConfigurationFile) {
  const struct {
    testing::Member member;  // written first, before the required keys
    const char* error;       // "ok" when the file reads
  } cases[] = {
      {{"api_switch_mode", R"("auto")"}, "unknown variant `auto`, expected `Auto` or `Manual` at line 1 column 25"},
      {{"api_switch_mode", R"({"Manual":null})"}, "ok"},
      {{"max_tier", "null"}, "expected value at line 1 column 13"},
      {{"max_tier", R"("core")"}, "unknown variant `core`, expected one of `Core`, `Standard`, `Extended` at line 1 column 18"},
      {{"task", R"({"intent_classifier":{"mode":{"shadow":null}}})"}, "ok"},
      {{"task", R"({"non_shell_container":"shadow"})"},
       "unknown variant `shadow`, expected one of `auto`, `on`, `off` at line 1 column 39"},
      {{"reasoning_effort", R"("none")"},
       "unknown variant `none`, expected one of `None`, `Low`, `Medium`, `High` at line 1 column 26"},
  };
  for (const auto& c : cases) {
    const std::string text = testing::config_text({c.member});
    SCOPED_TRACE(text);
    EXPECT_EQ(testing::text_error(text), c.error);
  }
  EXPECT_EQ(testing::read_both(testing::config_text({{"api_switch_mode", R"({"Manual":null})"}})).api_switch_mode,
            ApiSwitchMode::Manual);
  EXPECT_EQ(testing::read_both(testing::config_text({{"task", R"({"intent_classifier":{"mode":{"shadow":null}}})"}}))
                .task.intent_classifier.mode,
            IntentClassifierMode::Shadow);
}

}  // namespace
}  // namespace zelt::config
