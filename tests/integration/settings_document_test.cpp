// The configuration as the real `zelt-agent serve` shows it to the administrator, and the query
// strings it refuses before a route runs: a configuration file holding a search key, an engine
// identifier, a hook token, an MCP server's bearer token and an earlier inbox mode, served with
// both tokens set; a stored configuration that sets every settings record and secret, whose
// document is its golden reply text and goes back with every secret kept. Besides, the prompt
// language a fresh configuration takes from the program's environment.
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/config_file.hpp"
#include "ai/config/config_secret_fields.hpp"
#include "ai/config/secret_field_paths.hpp"
#include "ai/config_store/config_store.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "base/testing/source_root.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;

constexpr const char* kSettingsAdminToken = "settings-admin-token-1";

class SettingsDocument : public Serve {
 protected:
  void SetUp() override {
    extra_env_["ZELT_AGENT_TOKEN"] = "settings-api-token-1";
    extra_env_["ZELT_AGENT_ADMIN_TOKEN"] = kSettingsAdminToken;
    const RunResult init = run({"config", "init"});
    ASSERT_EQ(init.exit_code, 0) << init.err;
    const fs::path file = data_dir() / "ai" / "config.json";
    json config = json::parse(read_all(file));
    config["web_search"]["brave_api_key"] = "brave-live-1";
    config["web_search"]["google_cx"] = "engine-cx-1";
    config["automation_hook"]["token"] = "hook-live-1";
    ASSERT_FALSE(config["task"]["mcp"]["servers"].empty());
    config["task"]["mcp"]["servers"][0]["bearer_token"] = "bearer-live-1";
    config["smtp_pass"] = "smtp-live-1";
    config["imap_pass"] = "imap-live-1";
    config["admin_token"] = "agent-admin-live-1";
    config.erase("light_mode_snapshot");
    // A word of an earlier inbox mode: read as "on", noted once in the life of the server.
    config["task"]["durable_inbox_mode"] = " Shadow ";
    std::ofstream(file, std::ios::binary | std::ios::trunc) << config.dump(2);

    base_ = "http://127.0.0.1:" + std::to_string(free_loopback_port());
    ASSERT_NO_FATAL_FAILURE(start({"--bind", base_.substr(7)}, base_));
  }
  void TearDown() override {
    if (server_) interrupt();
    Serve::TearDown();
  }
  std::expected<http::HttpResponse, http::TransportError> admin_get(const std::string& path) const {
    return get(base_ + path, {{"x-auth", kSettingsAdminToken}});
  }

  std::string base_;
};

TEST_F(SettingsDocument, TheFullDocumentMasksTheSecretsAndWritesEverySection) {
  const auto refused = get(base_ + "/api/config/full", http::Headers{});
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 401);

  const auto got = admin_get("/api/config/full");
  ASSERT_TRUE(got) << got.error().full_text();
  ASSERT_EQ(got->status, 200) << got->body;
  const json document = body(got);
  EXPECT_EQ(document["web_search"]["brave_api_key"], "***");
  EXPECT_EQ(document["web_search"]["bing_api_key"], "");
  EXPECT_EQ(document["web_search"]["google_cx"], "engine-cx-1");
  EXPECT_EQ(document["automation_hook"]["token"], "***");
  EXPECT_EQ(document["task"]["mcp"]["servers"][0]["bearer_token"], "***");
  for (const char* key : {"smtp_pass", "imap_pass", "admin_token"}) EXPECT_EQ(document[key], "***") << key;
  for (const char* secret : {"brave-live-1", "hook-live-1", "bearer-live-1", "smtp-live-1", "imap-live-1",
                             "agent-admin-live-1"})
    EXPECT_EQ(got->body.find(secret), std::string::npos) << secret;

  // Every task key: the loader gives the built-in agents their tool limits, so the one key that is
  // left out when empty, `agent_capabilities`, is there too.
  EXPECT_EQ(document["task"].size(), 65u);
  EXPECT_TRUE(document["task"]["agent_capabilities"].contains("scout"));
  EXPECT_THAT(got->body, ::testing::HasSubstr(R"("min_rule_confidence":0.7200000286102295)"));
  ASSERT_TRUE(document.contains("light_mode_snapshot"));
  EXPECT_TRUE(document["light_mode_snapshot"].is_null());

  // The document goes back as it came: the masked secrets are kept, the file still has no
  // snapshot and keeps its single-precision text.
  const auto saved = post_json(base_ + "/api/config/full", document.dump(), {{"x-auth", kSettingsAdminToken}});
  ASSERT_TRUE(saved);
  EXPECT_EQ(body(saved)["ok"], true) << saved->body;
  const std::string file = read_all(data_dir() / "ai" / "config.json");
  EXPECT_EQ(file.find("light_mode_snapshot"), std::string::npos);
  EXPECT_THAT(file, ::testing::HasSubstr(R"("min_rule_confidence": 0.72,)"));
  EXPECT_EQ(file.find("\"***\""), std::string::npos);
  // Saving a document with `enabled` false marks the configuration as set up; nothing else moves.
  json again = body(admin_get("/api/config/full"));
  EXPECT_EQ(again["initialized"], true);
  again["initialized"] = document["initialized"];
  // The e-mail passwords are stored protected from then on, and their words say so.
  for (const char* key : {"smtp_encryption", "imap_encryption"}) {
    EXPECT_EQ(again[key], "Aes256") << key;
    again[key] = document[key];
  }
  EXPECT_EQ(again, document);

  EXPECT_EQ(document["task"]["durable_inbox_mode"], "on");
  const auto [code, out] = interrupt();
  EXPECT_EQ(code, 0) << out;
  std::vector<std::string> notices;
  std::istringstream log(read_all(data_dir() / "logs" / "zelt-agent.log"));
  for (std::string line; std::getline(log, line);)
    if (line.find("[inbox.mode_legacy_mapped]") != std::string::npos) notices.push_back(line);
  ASSERT_EQ(notices.size(), 1u);
  EXPECT_THAT(notices[0], ::testing::EndsWith("[INFO ] [inbox.mode_legacy_mapped] durable_inbox_mode= Shadow  已废弃，按 on 处理"));
}

TEST_F(SettingsDocument, AnUnreadableQueryIsRefusedBeforeTheRoute) {
  const struct {
    std::string path;
    int status;
    std::string body;
  } cases[] = {
      {"/wechat?echostr=a&echostr=b", 400, "Failed to deserialize query string: duplicate field `echostr`"},
      {"/wechat?echostr=a", 400, "verify failed"},
      {"/api/logs/chat?tail=abc", 400, "Failed to deserialize query string: invalid digit found in string"},
      // A '+' is a blank by the form rules; only the escaped sign reads as one.
      {"/api/logs/chat?tail=+20", 400, "Failed to deserialize query string: invalid digit found in string"},
      {"/api/logs/app?tail=1&tail=2", 400, "Failed to deserialize query string: duplicate field `tail`"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto r = admin_get(c.path);
    ASSERT_TRUE(r) << r.error().full_text();
    EXPECT_EQ(r->status, c.status);
    EXPECT_EQ(r->body, c.body);
  }
  const auto tail = admin_get("/api/logs/chat?tail=%2B20");
  ASSERT_TRUE(tail);
  EXPECT_EQ(tail->status, 200) << tail->body;
  EXPECT_TRUE(body(tail)["lines"].is_array()) << tail->body;
}

// Every secret text of a configuration's JSON form, table path by table path, a list's in the
// order of its elements.
std::map<std::string, std::vector<std::string>> secrets_of(json form) {
  std::map<std::string, std::vector<std::string>> found;
  for (const config::SecretField& field : config::kConfigSecretFields)
    config::for_each_secret_slot(form, field.path, [&](config::SecretSlot& slot) {
      found[std::string(field.path)].push_back(slot.value.get<std::string>());
    });
  return found;
}

// The configuration of ai-core/ai/web_console/testdata that sets every settings record and every
// secret (each a text beginning "live-"), served by `serve` with the admin token of tokens.env.
class FullDocumentOfEveryRecord : public AdminServe {
 protected:
  static fs::path testdata(const std::string& file) {
    return source_root() / "ai-core/ai/web_console/testdata" / file;
  }
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(AdminServe::SetUp());
    stored_ = json::parse(read_all(testdata("config_full_every_record.json")));
    write_file(data_dir() / "ai" / "config.json", stored_.dump(2));
    ASSERT_NO_FATAL_FAILURE(start_serve());
  }
  // The configuration the program stored, read by its own loader (the master key is the one of
  // the data directory, as the server's).
  config::AiConfig stored_config() const {
    ScopedEnv data("ZELT_DATA_DIR", data_dir().string());
    ScopedEnv keyring("ZELT_DISABLE_OS_KEYRING", "1");
    return config_store::load_ai_config();
  }
  json stored_;
};

TEST_F(FullDocumentOfEveryRecord, TheDocumentIsItsReplyTextAndPostedBackKeepsEverySecret) {
  const auto got = get(base_ + "/api/config/full", {{"x-auth", admin_}});
  ASSERT_TRUE(got) << got.error().full_text();
  ASSERT_EQ(got->status, 200) << got->body;
  EXPECT_EQ(got->body, json::parse(read_all(testdata("config_full_every_record.reply.json"))).dump());

  // Every secret of the table is set, each list's in every element.
  const auto before = secrets_of(stored_);
  ASSERT_EQ(before.size(), config::kConfigSecretFields.size());
  EXPECT_EQ(before.at("api_profiles[].api_key").size(), 3u);
  EXPECT_EQ(before.at("task.mcp.servers[].bearer_token").size(), 2u);
  for (const auto& [path, values] : before)
    for (const std::string& value : values) {
      SCOPED_TRACE(path);
      if (path != "web_search.google_cx") {
        EXPECT_TRUE(value.starts_with("live-")) << value;
      }
    }
  // The masked document goes back as it came: every secret stays the one stored, the list
  // elements' ones each with its own element.
  EXPECT_EQ(admin_post("/api/config/full", got->body)["ok"], true);
  EXPECT_EQ(secrets_of(config::ai_config_to_json(stored_config())), before);
  const std::string file = read_all(data_dir() / "ai" / "config.json");
  EXPECT_EQ(file.find("\"***\""), std::string::npos);
  EXPECT_EQ(file.find("live-"), std::string::npos) << "a secret stored in clear";
}

// The prompt language of a configuration created afresh follows the environment of the process
// that creates it; a file without the key reads as Chinese whatever the environment says.
using SettingsLanguage = AgentTest;

TEST_F(SettingsLanguage, AFreshConfigurationTakesTheLanguageOfTheEnvironment) {
  const struct {
    std::map<std::string, std::string> env;  // an empty value unsets the variable
    const char* language;
  } cases[] = {
      {{{"LC_ALL", ""}, {"LANG", "zh_CN.UTF-8"}}, "zh\n"},
      {{{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}}, "en\n"},
      {{{"LC_ALL", ""}, {"LANG", ""}}, "en\n"},
      {{{"LC_ALL", "en_GB"}, {"LANG", "zh_CN.UTF-8"}}, "en\n"},
      {{{"LC_ALL", " \t "}, {"LANG", "ZH"}}, "zh\n"},
      {{{"LC_ALL", ""}, {"LANG", "z"}}, "en\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.env.at("LC_ALL") + "|" + c.env.at("LANG"));
    std::map<std::string, std::string> env = c.env;
    env["ZELT_AGENT_NO_REEXEC"] = "1";
    env["ZELT_DISABLE_OS_KEYRING"] = "1";
    const RunResult r = agent({"config", "get", "prompt_language"}, env);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, c.language);
    ASSERT_FALSE(fs::exists(data_dir() / "ai" / "config.json"));
  }
  write_file(data_dir() / "ai" / "config.json",
             R"({"enabled":true,"temperature":0.5,"max_tokens":4096,)"
             R"("permissions":{"file":{"read":true,"write":false},"project":{"read":true,"write":false},)"
             R"("system":{"shell":false}},"token_limits":{"enforce":true},)"
             R"("pricing":{"input_per_1m":1.0,"output_per_1m":2.0}})");
  const RunResult r = agent({"config", "get", "prompt_language"},
                            {{"LC_ALL", ""}, {"LANG", "en_US.UTF-8"}, {"ZELT_AGENT_NO_REEXEC", "1"},
                             {"ZELT_DISABLE_OS_KEYRING", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, "zh\n");
}

// A fresh data folder has no configuration file; what the program reads still holds one
// profile per kind of media, each the active one.
TEST_F(SettingsLanguage, AFreshDataFolderShowsTheThreeDefaultMediaProfiles) {
  const RunResult r =
      agent({"config", "get", "media_apis"}, {{"ZELT_AGENT_NO_REEXEC", "1"}, {"ZELT_DISABLE_OS_KEYRING", "1"}});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const json media = json::parse(r.out, nullptr, false);
  ASSERT_TRUE(media.is_object()) << r.out;
  const struct {
    const char* kind;
    const char* id;
    const char* name;
    const char* model;
    const char* path;
  } kinds[] = {
      {"image", "image_default", "图片 API", "dall-e-3", "v1/images/generations"},
      {"audio", "audio_default", "音频 API", "tts-1", "v1/audio/speech"},
      {"video", "video_default", "视频 API", "", "v1/videos/generations"},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    const json& kind = media.at(k.kind);
    EXPECT_EQ(kind.at("active_profile_id"), k.id);
    ASSERT_EQ(kind.at("profiles").size(), 1u);
    const json& profile = kind.at("profiles").at(0);
    EXPECT_EQ(profile.at("id"), k.id);
    EXPECT_EQ(profile.at("name"), k.name);
    EXPECT_EQ(profile.at("enabled"), true);
    EXPECT_EQ(profile.at("base_url"), "");
    EXPECT_EQ(profile.at("model"), k.model);
    EXPECT_EQ(profile.at("path"), k.path);
  }
}

}  // namespace
}  // namespace zelt::testing
