// The OpenAI-compatible gateway of `zelt-agent serve`, used by the official `openai` npm client:
// the package is fetched at test time (npm pack, checked against its digest) into a temporary
// folder and run by node against a server whose upstream is a scripted OpenAI-compatible model.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/source_root.hpp"
#include "tests/integration/serve_fixture.hpp"

namespace zelt::testing {
namespace {

using nlohmann::json;
namespace scripted = http::testing;

constexpr const char* kOpenAiPackage = "openai@7.74.1";
constexpr const char* kOpenAiSha256 = "24816b93440d37a90e42b30f2e3b2c8e7977c75e30386ad018298589f289be5d";

// Lists the models, asks once without and twice with streaming (text, then a tool call) and
// prints what the client library gave back as one JSON line.
constexpr const char* kClientScript = R"(
import OpenAI from 'openai';
const client = new OpenAI({ apiKey: process.env.GATEWAY_KEY, baseURL: process.env.GATEWAY_URL, maxRetries: 0 });
const out = {};
out.models = (await client.models.list()).data;
out.completion = await client.chat.completions.create({ model: 'assistant', messages: [{ role: 'user', content: 'hi' }] });
const collect = async (request) => {
  const chunks = [];
  for await (const chunk of await client.chat.completions.create({ ...request, stream: true })) chunks.push(chunk);
  return chunks;
};
out.text_chunks = await collect({ model: 'assistant', messages: [{ role: 'user', content: 'hi' }] });
out.tool_chunks = await collect({
  model: 'assistant', messages: [{ role: 'user', content: 'read it' }],
  tools: [{ type: 'function', function: { name: 'read_file', parameters: { type: 'object' } } }],
});
console.log(JSON.stringify(out));
)";

class OpenAiClient : public Serve {
 protected:
  void configure() {
    const json profiles = json::array({{{"id", "up"},
                                        {"name", "Upstream"},
                                        {"base_url", upstream.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                        {"api_key", "sk-test"},
                                        {"model", "gpt-4o-mini"},
                                        {"enabled", true},
                                        {"priority", 0}}});
    const json agents = json::array({{{"id", "writer"}, {"name", "Writer"}, {"description", ""}, {"system_prompt", "You write."}}});
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>>{
             {"enabled", "true"}, {"api_profiles", profiles.dump()}, {"active_api_id", "up"},
             {"custom_agents", agents.dump()}, {"task.intent_classifier.mode", "off"}}) {
      const RunResult set = run({"config", "set", key, value});
      ASSERT_EQ(set.exit_code, 0) << key << ": " << set.err;
    }
  }

  // The package unpacked into node_modules/openai below `dir`.
  void fetch_client(const fs::path& dir) {
    const RunResult fetched =
        run_program("/bin/bash", {(::zelt::testing::source_root() / "scripts" / "fetch-npm-package").string(), kOpenAiPackage,
                                  kOpenAiSha256, (dir / "node_modules" / "openai").string()});
    ASSERT_EQ(fetched.exit_code, 0) << fetched.err;
  }

  scripted::ScriptedHttpServer upstream;
};

TEST_F(OpenAiClient, ListsModelsAnswersAndStreamsTextAndToolCalls) {
  ASSERT_NO_FATAL_FAILURE(configure());
  TempDir client_dir;
  ASSERT_NO_FATAL_FAILURE(fetch_client(client_dir.path()));
  std::ofstream(client_dir.path() / "client.mjs") << kClientScript;

  upstream.push(scripted::ScriptedResponse::json(
      200, json{{"id", "up-1"},
                {"object", "chat.completion"},
                {"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", "Hello from upstream"}}}, {"finish_reason", "stop"}}}},
                {"usage", {{"prompt_tokens", 7}, {"completion_tokens", 3}, {"total_tokens", 10}}}}
               .dump()));
  upstream.push(scripted::text_reply("Hi!"));
  upstream.push(scripted::tool_reply("call_1", "read_file", R"({"path":"a"})"));

  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--token", "gw-token"}, "http://" + bind));
  const RunResult node = run_program("/usr/bin/node", {(client_dir.path() / "client.mjs").string()},
                                     {{"GATEWAY_URL", "http://" + bind + "/v1"}, {"GATEWAY_KEY", "gw-token"}},
                                     client_dir.path());
  ASSERT_EQ(node.exit_code, 0) << node.err;
  const json out = json::parse(node.out);

  // The custom agent first, then the built-ins, one `created` for all.
  ASSERT_GE(out["models"].size(), 2u);
  EXPECT_EQ(out["models"][0]["id"], "writer");
  EXPECT_EQ(out["models"][1]["id"], "assistant");
  for (const json& model : out["models"]) {
    EXPECT_EQ(model["owned_by"], "zelt-agent");
    EXPECT_EQ(model["created"], out["models"][0]["created"]);
  }

  const json& completion = out["completion"];
  EXPECT_EQ(completion["choices"][0]["message"]["content"], "Hello from upstream");
  EXPECT_TRUE(completion["id"].get<std::string>().starts_with("chatcmpl-"));
  EXPECT_EQ(completion["id"].get<std::string>().size(), 9u + 32u);
  EXPECT_EQ(completion["usage"]["total_tokens"], 10);

  const json& text = out["text_chunks"];
  ASSERT_EQ(text.size(), 4u) << text.dump();
  EXPECT_EQ(text[0]["choices"][0]["delta"]["role"], "assistant");
  EXPECT_EQ(text[1]["choices"][0]["delta"]["content"], "Hi!");
  EXPECT_EQ(text[2]["choices"][0]["finish_reason"], "stop");
  EXPECT_EQ(text[3]["usage"]["total_tokens"], 12);

  const json& tool = out["tool_chunks"];
  ASSERT_EQ(tool.size(), 4u) << tool.dump();
  const json& call = tool[1]["choices"][0]["delta"]["tool_calls"][0];
  EXPECT_EQ(call["index"], 0);
  EXPECT_EQ(call["id"], "call_1");
  EXPECT_EQ(call["function"]["name"], "read_file");
  EXPECT_EQ(call["function"]["arguments"], R"({"path":"a"})");
  EXPECT_EQ(tool[2]["choices"][0]["finish_reason"], "tool_calls");

  // The client's tool definitions went upstream unchanged.
  const json sent = json::parse(upstream.requests().at(2).body);
  EXPECT_EQ(sent["tools"][0]["function"]["name"], "read_file");
  EXPECT_EQ(interrupt().first, 0);
}

// The gateway keeps the configuration it read while the file stays the same; a change written by
// another process (the command line) or through the console's API is in force for the very next
// request.
TEST_F(OpenAiClient, EachRequestSeesTheConfigurationWrittenBeforeIt) {
  ASSERT_NO_FATAL_FAILURE(configure());
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string base = "http://" + bind;
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--token", "gw-token"}, base));
  const auto ask = [&] {
    return post_json(base + "/v1/chat/completions",
                     json{{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", "hi"}}}}}.dump(),
                     {{"Authorization", "Bearer gw-token"}});
  };
  const auto upstream_model = [&] { return json::parse(upstream.requests().back().body).value("model", ""); };

  for (int i = 0; i < 2; ++i) {
    upstream.push(scripted::completion_reply("first"));
    auto first = ask();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->status, 200) << first->body;
    EXPECT_EQ(upstream_model(), "gpt-4o-mini");
  }

  const auto answered_by = [&](const std::string& model) {
    upstream.push(scripted::completion_reply("from " + model));
    auto answer = ask();
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(body(answer)["choices"][0]["message"]["content"], "from " + model);
    EXPECT_EQ(upstream_model(), model);
  };
  const json next = json::array({{{"id", "up"},
                                  {"name", "Upstream"},
                                  {"base_url", upstream.url("/v1")}, {"context_window_tokens", kScriptedModelWindowTokens},
                                  {"api_key", "sk-test"},
                                  {"model", "gpt-4o-next"},
                                  {"enabled", true},
                                  {"priority", 0}}});
  const RunResult set = run({"config", "set", "api_profiles", next.dump()});
  ASSERT_EQ(set.exit_code, 0) << set.err;
  ASSERT_NO_FATAL_FAILURE(answered_by("gpt-4o-next"));

  // The console's settings form names the active profile's model by its flat key.
  const auto saved = post_json(base + "/api/config", R"({"model_name":"gpt-4o-console"})");
  ASSERT_EQ(body(saved)["ok"], true) << (saved ? saved->body : "");
  ASSERT_NO_FATAL_FAILURE(answered_by("gpt-4o-console"));

  const RunResult off = run({"config", "set", "openai_gateway.enabled", "false"});
  ASSERT_EQ(off.exit_code, 0) << off.err;
  const std::size_t asked = upstream.requests().size();
  auto refused = ask();
  ASSERT_TRUE(refused);
  EXPECT_EQ(body(refused)["error"]["message"], "OpenAI gateway is disabled");
  EXPECT_EQ(upstream.requests().size(), asked);
  EXPECT_EQ(interrupt().first, 0);
}

// Server mode through the real binary: each message is a turn of the conversation's pooled agent
// session, the conversation header keeps the conversation, and the gateway's own refusals.
TEST_F(OpenAiClient, ServerModeContinuesTheConversationOfItsHeader) {
  ASSERT_NO_FATAL_FAILURE(configure());
  const std::string bind = "127.0.0.1:" + std::to_string(free_loopback_port());
  const std::string base = "http://" + bind;
  ASSERT_NO_FATAL_FAILURE(start({"--bind", bind, "--token", "gw-token"}, base));
  const http::Headers headers = {{"Authorization", "Bearer gw-token"},
                                 {"x-zelt-agent-tool-execution", "server"},
                                 {"x-zelt-agent-conversation-id", "gw-conv-1"}};
  const auto ask = [&](const std::string& model, const std::string& text) {
    return post_json(base + "/v1/chat/completions",
                     json{{"model", model}, {"messages", {{{"role", "user"}, {"content", text}}}}}.dump(), headers);
  };
  upstream.push(scripted::text_reply("noted: the code is 4711"));
  auto first = ask("assistant", "the code is 4711");
  ASSERT_TRUE(first);
  ASSERT_EQ(first->status, 200) << first->body;
  EXPECT_EQ(body(first)["choices"][0]["message"]["content"], "noted: the code is 4711");

  upstream.push(scripted::text_reply("4711"));
  auto second = ask("assistant", "what was the code?");
  ASSERT_TRUE(second);
  EXPECT_EQ(body(second)["choices"][0]["message"]["content"], "4711");
  ASSERT_EQ(upstream.requests().size(), 2u);
  EXPECT_NE(upstream.requests()[1].body.find("the code is 4711"), std::string::npos);
  EXPECT_NE(upstream.requests()[1].body.find("noted: the code is 4711"), std::string::npos);

  auto unknown = ask("no-such-agent", "hi");
  EXPECT_EQ(body(unknown)["error"]["message"], "Unknown model/agent: no-such-agent");
  auto empty = post_json(base + "/v1/chat/completions",
                         json{{"model", "assistant"}, {"messages", {{{"role", "user"}, {"content", "  "}}}}}.dump(),
                         headers);
  EXPECT_EQ(body(empty)["error"]["message"], "messages must contain a non-empty user message");
  EXPECT_EQ(upstream.requests().size(), 2u);
  EXPECT_EQ(interrupt().first, 0);
}

}  // namespace
}  // namespace zelt::testing
