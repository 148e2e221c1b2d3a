// The whole-file table of secret fields: it holds every entry of the tables kept beside the
// records, each entry once, and each path names text members of a configuration's JSON form.
#include "ai/config/config_secret_fields.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "ai/config/feature_secret_fields.hpp"
#include "ai/config/settings_secret_fields.hpp"
#include "ai/config/task_secret_fields.hpp"
#include "base/testing/source_root.hpp"

namespace zelt::config {
namespace {

bool listed(std::string_view path) {
  return std::any_of(kConfigSecretFields.begin(), kConfigSecretFields.end(),
                     [&](const SecretField& f) { return f.path == path; });
}

// The members a path names in `value`: "a.b" the member b of a, "a[].b" the member b of every
// element of the list a.
void collect(const nlohmann::json& value, std::string_view path, std::vector<const nlohmann::json*>& out) {
  if (path.empty()) {
    out.push_back(&value);
    return;
  }
  const std::size_t dot = path.find('.');
  std::string_view step = path.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
  const bool each = step.ends_with("[]");
  if (each) step.remove_suffix(2);
  if (!value.is_object() || !value.contains(std::string(step))) return;
  const nlohmann::json& member = value.at(std::string(step));
  if (!each) {
    collect(member, rest, out);
    return;
  }
  for (const nlohmann::json& element : member) collect(element, rest, out);
}

TEST(ConfigSecretFields, GathersTheTablesOfTheRecordsEachEntryOnce) {
  for (std::string_view path : kSettingsSecretFields) EXPECT_TRUE(listed(path)) << path;
  for (std::string_view path : kFeatureSecretFields) EXPECT_TRUE(listed(path)) << path;
  for (std::string_view path : kTaskSecretFields) EXPECT_TRUE(listed(path)) << path;
  std::set<std::string_view> seen;
  for (const SecretField& f : kConfigSecretFields) EXPECT_TRUE(seen.insert(f.path).second) << f.path;
  // The top-level key and the flattened ones.
  for (std::string_view path : {"api_key", "admin_password", "api_token", "admin_token", "smtp_pass", "imap_pass",
                                "telegram_bot_token", "matrix_access_token", "wechat_encoding_aes_key"}) {
    EXPECT_TRUE(listed(path)) << path;
  }
}

// The secrets the configuration reply must never show are listed to be masked; the engine
// identifier is listed (stored files hold it encrypted) but shown.
TEST(ConfigSecretFields, TheDisplayedSecretsAreMaskedAndTheEngineIdentifierShown) {
  const auto display_of = [](std::string_view path) -> std::string {
    for (const SecretField& f : kConfigSecretFields)
      if (f.path == path) return f.display == SecretDisplay::Masked ? "masked" : "in clear";
    return "not listed";
  };
  for (std::string_view path :
       {"api_profiles[].api_key", "web_search.brave_api_key", "web_search.bing_api_key", "web_search.google_api_key",
        "web_search.serper_api_key", "web_search.deepseek_api_key", "web_search.semantic_scholar_api_key", "smtp_pass",
        "imap_pass", "permissions.system.sudo_password", "automation_hook.token", "task.mcp.servers[].bearer_token"}) {
    EXPECT_EQ(display_of(path), "masked") << path;
  }
  EXPECT_EQ(display_of("web_search.google_cx"), "in clear");
  for (const SecretField& f : kConfigSecretFields) {
    if (f.path == "web_search.google_cx") continue;
    EXPECT_EQ(f.display, SecretDisplay::Masked) << f.path;
  }
}

TEST(ConfigSecretFields, EveryPathNamesTextInTheFixture) {
  const auto path = ::zelt::testing::source_root() / "ai-core/ai/config" / "config_file_fixture.json";
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto config = ai_config_from_text(text.str());
  ASSERT_TRUE(config) << config.error().message;
  const nlohmann::json value = ai_config_to_json(*config);
  for (const SecretField& f : kConfigSecretFields) {
    SCOPED_TRACE(f.path);
    std::vector<const nlohmann::json*> found;
    collect(value, f.path, found);
    ASSERT_FALSE(found.empty());
    for (const nlohmann::json* member : found) EXPECT_TRUE(member->is_string()) << member->dump();
  }
  // The mail passwords carry the switch that says whether they are stored encrypted.
  for (const SecretField& f : kConfigSecretFields) {
    if (f.handling == SecretHandling::MailPassword) {
      const std::string prefix(f.path.substr(0, f.path.find('_')));
      EXPECT_TRUE(value.contains(prefix + "_encryption")) << f.path;
    }
  }
}

}  // namespace
}  // namespace zelt::config
