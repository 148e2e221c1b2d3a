// Masking secrets for display, dropping masked values from updates and taking stored keys back.
#include "ai/config/secret_masking.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/ai_config.hpp"
#include "ai/config/config_file.hpp"
#include "ai/config/config_secret_fields.hpp"
#include "ai/config/secret_field_paths.hpp"

namespace zelt::config {
namespace {

using nlohmann::json;

TEST(SecretMasking, NamesASecretByTheNameRuleAlone) {
  const struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"API_KEY", true},      {"Bearer_Token", true}, {"_pass", true},   {"token", true},
      {"Credentials", true},  {"smtp_pass", true},    {"hook_webhook", true},
      {"key", false},         {"pass", false},        {"tokens", false}, {"_key", true},
      {"google_cx", false},   {"passwords", false},   {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_secret_key_name(c.name), c.secret);
  }
}

TEST(SecretMasking, MasksSetSecretsAndLeavesUnsetOnesEmpty) {
  json value = {{"api_key", "sk-1"},
                {"smtp_pass", ""},
                {"agent_tls_client_key", "/home/u/client.key"},
                {"google_cx", "cx-1"},
                {"servers", json::array({{{"bearer_token", "b"}, {"url", "u"}}})},
                {"secret", {{"token", "inner"}}},
                {"password", 5}};
  mask_secret_values(value);
  EXPECT_EQ(value["api_key"], "***");
  EXPECT_EQ(value["smtp_pass"], "");
  EXPECT_EQ(value["agent_tls_client_key"], "***");
  EXPECT_EQ(value["google_cx"], "cx-1");
  EXPECT_EQ(value["servers"][0]["bearer_token"], "***");
  EXPECT_EQ(value["servers"][0]["url"], "u");
  // A secret name over an object is walked into; over a number it is left alone.
  EXPECT_EQ(value["secret"]["token"], "***");
  EXPECT_EQ(value["password"], 5);
}

// The configuration's display form masks every field of the secret table, also those whose name
// the rule does not catch, so no stored secret is shown; only the one marked for display in clear
// (the Google engine identifier) keeps its text.
TEST(SecretMasking, ConfigurationDisplayMasksEveryTabledSecret) {
  AiConfig config = default_ai_config();
  ApiProvider provider;
  provider.id = "p";
  config.api_providers.push_back(provider);
  // Keys left out of the written form when empty must be there to be found.
  config.permissions.system.sudo_password = "set";
  config.task.mcp.servers.at(0).bearer_token = "set";
  json form = ai_config_to_json(config);
  std::size_t filled = 0;
  for (const SecretField& field : kConfigSecretFields) {
    SCOPED_TRACE(field.path);
    std::size_t here = 0;
    for_each_secret_slot(form, field.path, [&](SecretSlot& slot) {
      slot.value = "plain-" + std::to_string(filled++);
      ++here;
    });
    EXPECT_GT(here, 0u);
  }
  const std::string cx = form["web_search"]["google_cx"].get<std::string>();
  mask_config_secrets(form);
  EXPECT_EQ(form["web_search"]["google_cx"], cx);
  form["web_search"].erase("google_cx");
  const std::string text = form.dump();
  EXPECT_EQ(text.find("plain-"), std::string::npos) << text;
  EXPECT_EQ(form["web_search"]["brave_api_key"], "***");
}

TEST(SecretMasking, DropsMaskedMembersAtEveryDepth) {
  json value = json::parse(R"({"a":"***","b":{"c":"***","d":"x"},"l":[{"e":"***","f":1}],"g":["***"]})");
  drop_masked_values(value);
  EXPECT_EQ(value, json::parse(R"({"b":{"d":"x"},"l":[{"f":1}],"g":["***"]})"));
}

ApiProfile profile(std::string id, std::string base_url, std::string key) {
  ApiProfile p = new_api_profile(id, id);
  p.base_url = std::move(base_url);
  p.api_key = std::move(key);
  return p;
}

TEST(SecretMasking, RestoresKeysByIdAndOnlyToTheSameAddressForUntrustedInput) {
  const KeptApiKeys kept{{profile("a", "https://a", "key-a"), profile("b", "https://b", "key-b")}, "key-a",
                         "https://a", {}};
  const struct {
    const char* name;
    KeyRefill refill;
    const char* new_url;
    const char* new_key;
    const char* expected;
  } cases[] = {
      {"masked, trusted", KeyRefill::ByIdAnyAddress, "https://a", "***", "key-a"},
      {"empty, trusted", KeyRefill::ByIdAnyAddress, "https://a", "", "key-a"},
      {"moved, trusted", KeyRefill::ByIdAnyAddress, "https://elsewhere", "***", "key-a"},
      {"same address, untrusted", KeyRefill::SameAddressOnly, "https://a", "***", "key-a"},
      {"moved, untrusted", KeyRefill::SameAddressOnly, "https://elsewhere", "", ""},
      {"own key kept", KeyRefill::ByIdAnyAddress, "https://a", "new-key", "new-key"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AiConfig config;
    config.api_profiles = {profile("a", c.new_url, c.new_key), profile("z", "https://z", "***")};
    config.base_url = c.new_url;
    config.api_key = c.new_key;
    restore_masked_api_keys(config, kept, c.refill);
    EXPECT_EQ(config.api_profiles[0].api_key, c.expected);
    EXPECT_EQ(config.api_key, c.expected);
    // No kept profile has the id: the value stays.
    EXPECT_EQ(config.api_profiles[1].api_key, "***");
  }
}

}  // namespace
}  // namespace zelt::config
