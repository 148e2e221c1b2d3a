#include "ai/secret_guard/secret_redaction.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ai/secret_guard/secret_registration.hpp"
#include "ai/secret_guard/test_support.hpp"
#include "base/process.hpp"

namespace zelt::secret_guard {
namespace {

using testing::LogWatch;

const std::string kRedactedPem = "-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----";

class SecretRedactionTest : public testing::VaultTest {
 protected:
  // A secret the user added (the AI may not use it) or one the AI may use.
  std::string add(std::string_view value, bool ai_usable = false) {
    const auto id = vault_register_secret(value, "manual", "manual", "", "", "").id;
    if (ai_usable) vault_set_ai_usable(id, true);
    return id;
  }
  static std::string ref(std::string_view id) { return make_secret_reference(id); }
};

TEST_F(SecretRedactionTest, MasksEveryFormOfAVaultedValueAndCountsTheHit) {
  const auto id = add("hunter2-Sup3r");
  const std::string text = "pw hunter2-Sup3r, again hunter2-Sup3r, hex 68756E746572322D5375703372, b64 aHVudGVyMi1TdXAzcg==";
  EXPECT_EQ(redact_secrets_in_text(text),
            "pw " + ref(id) + ", again " + ref(id) + ", hex " + ref(id) + ", b64 " + ref(id));
  const auto entry = list_vault_entries()[0];
  EXPECT_EQ(entry.hit_count, 1u);
  EXPECT_NEAR(std::stoll(entry.last_hit_at), static_cast<long long>(base::unix_now_secs()), 5);
}

// A configured secret or a session token is masked wherever it stands, though no detector knows
// its shape, and it never enters the vault.
TEST_F(SecretRedactionTest, KnownSecretsAreMaskedWithoutEnteringTheVault) {
  const std::string token = "9f2c4e6a8b0d1f3e5a7c9e1b3d5f7a9c2e4f6a8b0c1d3e5f7a9b1c3d5e7f9a1b";
  register_known_secret(token);
  const std::string line = "GET /api/vault x-auth " + token;
  EXPECT_TRUE(looks_like_secret(line));
  EXPECT_EQ(redact_secrets_in_text(line), "GET /api/vault x-auth " + ref(vault_entry_id(token)));
  EXPECT_TRUE(list_vault_entries().empty());
}

// A long text that came through unchanged is not scanned again, yet a value that joins the vault
// or the known secrets afterwards, or other settings, are masked in it at once.
TEST_F(SecretRedactionTest, ALongCleanTextIsRecheckedOnceTheSecretsChange) {
  std::string prompt;
  while (prompt.size() < 4096) prompt += "Use the password tool with care; name a token only by its reference. ";
  EXPECT_EQ(redact_secrets_in_text(prompt), prompt);
  EXPECT_EQ(redact_secrets_in_text(prompt), prompt);

  const std::string value = "Kx9-vault-value-41";
  const std::string with_value = prompt + " login " + value;
  EXPECT_EQ(redact_secrets_in_text(with_value), with_value);  // a value no rule knows
  const auto id = add(value);
  EXPECT_EQ(redact_secrets_in_text(with_value), prompt + " login " + ref(id));

  const std::string known = "a1b2c3d4e5f6a7b8c9d0e1f2a3b4c5d6";
  const std::string with_known = prompt + " session " + known;
  EXPECT_EQ(redact_secrets_in_text(with_known), with_known);
  register_known_secret(known);
  EXPECT_EQ(redact_secrets_in_text(with_known), prompt + " session " + ref(vault_entry_id(known)));

  SecretGuardConfig short_values;
  short_values.min_mask_len = 100;  // the vault value is shorter: left in the text
  EXPECT_EQ(redact_text_with_options(with_value, short_values), with_value);
  EXPECT_EQ(redact_text_with_options(with_value, SecretGuardConfig{}), prompt + " login " + ref(id));
}

TEST_F(SecretRedactionTest, SettingsDecideWhatRuns) {
  const auto known = add("known-secret-value");
  const std::string text = "known-secret-value and " + kRedactedPem;
  SecretGuardConfig off;
  off.enabled = false;
  EXPECT_EQ(redact_text_with_options(text, off), text);

  SecretGuardConfig no_detect;
  no_detect.register_on_detect = false;
  EXPECT_EQ(redact_text_with_options(text, no_detect), ref(known) + " and " + kRedactedPem);
  EXPECT_EQ(list_vault_entries().size(), 1u) << "the key was not vaulted";

  add("abcd");  // four bytes: below the default minimum
  EXPECT_EQ(redact_text_with_options("abcd password", SecretGuardConfig{}), "abcd password");

  // The process-wide settings are those installed last.
  install_secret_guard_config(off);
  EXPECT_EQ(redact_secrets_in_text(text), text);
  install_secret_guard_config(SecretGuardConfig{});
  const auto redacted = redact_secrets_in_text(text);
  EXPECT_EQ(redacted, ref(known) + " and " + ref(vault_entry_id(kRedactedPem)));
}

TEST_F(SecretRedactionTest, NeverRewritesInsideAnExistingReference) {
  const std::string existing = "{{secret:sg_abcdef123456}}";
  const auto id = add("cdef1234");
  EXPECT_EQ(mask_known_secrets(existing + " and cdef1234", 5), existing + " and " + ref(id));
}

TEST_F(SecretRedactionTest, LooksLikeSecretIsACheapFirstTest) {
  add("vaulted-value-9");
  const struct {
    const char* text;
    bool expected;
  } cases[] = {{"an sk- prefix", true},        {"postgres://h/db", true},   {"{{secret:sg_x}}", true},
               {"the PassWord is", true},      {"Authorization", true},     {"vaulted-xyz", true},
               {"a plain sentence", false},    {"AKI", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(looks_like_secret(c.text), c.expected);
  }
}

TEST_F(SecretRedactionTest, JsonStringsAndArraysAreRedactedObjectsAreNot) {
  const auto id = add("json-secret-1");
  nlohmann::json value = "x json-secret-1";
  redact_json_strings(value, SecretGuardConfig{});
  EXPECT_EQ(value, "x " + ref(id));
  value = nlohmann::json::array({"json-secret-1", 5, nlohmann::json::array({"json-secret-1"}),
                                 nlohmann::json{{"k", "json-secret-1"}}});
  redact_json_strings(value, SecretGuardConfig{});
  EXPECT_EQ(value, nlohmann::json::array({ref(id), 5, nlohmann::json::array({ref(id)}),
                                          nlohmann::json{{"k", "json-secret-1"}}}));
}

TEST_F(SecretRedactionTest, ChatMessageScopeLabels) {
  const struct {
    const char* role;
    const char* tool;
    std::optional<std::string_view> origin;
    std::optional<std::string> label;
  } cases[] = {{"assistant", "", std::nullopt, "助手回复"},
               {"system", "", std::nullopt, "系统提示"},
               {"tool", "read_file", std::nullopt, "read_file 输出"},
               {"tool", "", std::nullopt, "工具输出"},
               {"user", "", "telegram:42", "远程消息 telegram:42"},
               {"user", "", std::nullopt, "用户输入"},
               {"", "", std::nullopt, std::nullopt},
               {"developer", "", std::nullopt, "developer"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.role);
    EXPECT_EQ(chat_message_scope_label(c.role, c.tool, c.origin), c.label);
  }
}

// The shape of the conversation's message record, as the provider layer declares it.
struct FunctionCall {
  std::string name;
  std::string arguments;
};
struct ToolCall {
  FunctionCall function;
};
struct Message {
  std::string role;
  std::optional<nlohmann::json> content;
  std::optional<std::vector<ToolCall>> tool_calls;
  std::optional<std::string> name;
  std::optional<std::string> reasoning_content;
};

TEST_F(SecretRedactionTest, ChatMessagesAreRedactedUnderTheirRolesLabels) {
  const auto known = add("known-chat-secret");
  std::vector<Message> messages{
      {"assistant", "here: Authorization: Bearer assistant-token-77", std::nullopt, std::nullopt,
       "thinking about known-chat-secret"},
      {"tool", nlohmann::json::array({"TOKEN=tool-output-token-1"}), std::nullopt, "read_file", std::nullopt},
      {"assistant", nlohmann::json{{"text", "known-chat-secret"}},
       std::vector<ToolCall>{{{"run_shell", R"({"cmd":"curl -H 'Authorization: Bearer call-token-12345'"})"}}},
       std::nullopt, std::nullopt},
      {"user", "redis://:user-cache-pw@h/0", std::nullopt, std::nullopt, std::nullopt},
  };
  auto outer = secret_scope_guard("outer", false);
  redact_chat_messages(messages, SecretGuardConfig{}, "telegram:7");
  EXPECT_EQ(thread_secret_scope().label, "outer");
  EXPECT_EQ(messages[0].content, "here: Authorization: Bearer " + ref(vault_entry_id("assistant-token-77")));
  EXPECT_EQ(messages[0].reasoning_content, "thinking about " + ref(known));
  EXPECT_EQ(messages[1].content, nlohmann::json::array({"TOKEN=" + ref(vault_entry_id("tool-output-token-1"))}));
  EXPECT_EQ(messages[2].content, (nlohmann::json{{"text", "known-chat-secret"}})) << "objects are not entered";
  EXPECT_NE((*messages[2].tool_calls)[0].function.arguments.find(ref(vault_entry_id("call-token-12345"))),
            std::string::npos);
  std::map<std::string, std::string> notes;
  for (const auto& e : list_vault_entries()) notes[e.id] = e.note;
  EXPECT_EQ(notes[vault_entry_id("assistant-token-77")], "来自 Authorization 请求头（助手回复）");
  EXPECT_EQ(notes[vault_entry_id("tool-output-token-1")], "来自 TOKEN= 赋值（read_file 输出）");
  EXPECT_EQ(notes[vault_entry_id("call-token-12345")], "来自 Authorization 请求头（run_shell 调用参数）");
  EXPECT_EQ(notes[vault_entry_id("redis://:user-cache-pw@h/0")], "来自 redis:// 连接串（远程消息 telegram:7）");

  std::vector<Message> untouched{{"user", "Bearer known-chat-secret", std::nullopt, std::nullopt, std::nullopt}};
  SecretGuardConfig off;
  off.enabled = false;
  redact_chat_messages(untouched, off);
  EXPECT_EQ(untouched[0].content, "Bearer known-chat-secret");
}

TEST_F(SecretRedactionTest, NamedSecretsInCallArgumentsAreMasked) {
  const auto masked = [](std::string_view value) { return make_secret_reference(vault_entry_id(value)); };
  const struct {
    const char* arguments;
    std::string expected;  // empty: the text stays as it is
  } cases[] = {
      {R"({"action":"api","field":"api_key","value":"plain-k1"})",
       R"({"action":"api","field":"api_key","value":")" + masked("plain-k1") + R"("})"},
      {R"({"action":"update","path":"remote.slack_bot_token","value":"xo-2"})",
       R"({"action":"update","path":"remote.slack_bot_token","value":")" + masked("xo-2") + R"("})"},
      {R"({"changes":[{"path":"api_profiles[0].api_key","value":"k3"},{"path":"temperature","value":"0.3"}]})",
       R"({"changes":[{"path":"api_profiles[0].api_key","value":")" + masked("k3") +
           R"("},{"path":"temperature","value":"0.3"}]})"},
      {R"({"smtp_pass":"mail-pw","imap":{"Password":"pw-2"},"host":"h"})",
       R"({"host":"h","imap":{"Password":")" + masked("pw-2") + R"("},"smtp_pass":")" + masked("mail-pw") + R"("})"},
      // Nothing named a secret, an empty secret, a masked one, no JSON: unchanged, byte for byte.
      {R"({ "action": "api", "field": "model", "value": "gpt" })", ""},
      {R"({"api_key":"","token":7})", ""},
      {R"({"field":"api_key","value":"{{secret:sg_0123456789ab}}"})", ""},
      {"not json", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    EXPECT_EQ(mask_named_secret_argument_text(c.arguments), c.expected.empty() ? c.arguments : c.expected);
  }
  // Also with redaction off, a request never carries a named secret back to the model.
  std::vector<Message> messages{{"assistant", "", std::vector<ToolCall>{{{"manage_profile", cases[0].arguments}}},
                                 std::nullopt, std::nullopt}};
  SecretGuardConfig off;
  off.enabled = false;
  redact_chat_messages(messages, off);
  EXPECT_EQ((*messages[0].tool_calls)[0].function.arguments, cases[0].expected);
}

TEST_F(SecretRedactionTest, FindsReferencesInOrder) {
  EXPECT_EQ(find_secret_references("a {{secret:sg_1}} b {{secret:}} c {{secret:sg_2}}"),
            (std::vector<SecretReferenceSpan>{{2, 17, "sg_1"}, {34, 49, "sg_2"}}));
  EXPECT_EQ(find_secret_references("{{secret:sg_1}} {{secret:sg_2 no close {{secret:sg_3}}").size(), 2u)
      << "the unclosed one takes the next close";
  EXPECT_TRUE(find_secret_references("{{secret:sg_1").empty());
}

TEST_F(SecretRedactionTest, ExpandsOnlyWhatTheAiMayUse) {
  const auto usable = add("usable-value-1", true);
  const auto private_id = add("private-value-1");
  const auto other_private = add("private-value-2");
  LogWatch log;
  const std::string args =
      ref(usable) + " " + ref(private_id) + " " + ref(other_private) + " {{secret:sg_unknown}} {{secret:";
  EXPECT_EQ(expand_secret_references(args),
            "usable-value-1 " + ref(private_id) + " " + ref(other_private) + " {{secret:sg_unknown}} {{secret:");
  // One line per refused reference (the log folds a line repeated right after itself).
  EXPECT_EQ(log.count("引用 " + private_id + " 未授权 AI 使用，拒绝代换"), 1u);
  EXPECT_EQ(log.count("引用 " + other_private + " 未授权 AI 使用，拒绝代换"), 1u);
  EXPECT_EQ(log.count("sg_unknown"), 0u);
  EXPECT_EQ(expand_secret_references("no references"), "no references");
}

TEST_F(SecretRedactionTest, ShellCommandsGetValuesThroughTheEnvironment) {
  const auto usable = add("shell value 'quoted'", true);
  const auto private_id = add("private-value-3");
  const auto out = secret_references_to_env("printf '%s|%s' \"" + ref(usable) + "\" \"" + ref(usable) + "\" " +
                                            ref(private_id));
  std::string name = "ZELT_SECRET_SG_" + usable.substr(3);
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(out.command, "printf '%s|%s' \"${" + name + "}\" \"${" + name + "}\" " + ref(private_id));
  EXPECT_EQ(out.variables, (std::vector<std::pair<std::string, std::string>>{{name, "shell value 'quoted'"},
                                                                             {name, "shell value 'quoted'"}}));
  EXPECT_EQ(secret_variable_name("sg_0a1b"), "ZELT_SECRET_SG_0A1B");

  // The command shell really finds the value there.
  auto command = base::cmd_command("printf '%s|%s' \"${" + name + "}\" \"${" + name + "}\"");
  for (const auto& [n, v] : out.variables) command.env(n, v);
  const auto run = base::run_captured(command);
  ASSERT_TRUE(run) << run.error().message;
  EXPECT_EQ(run->out, "shell value 'quoted'|shell value 'quoted'");
}

}  // namespace
}  // namespace zelt::secret_guard
