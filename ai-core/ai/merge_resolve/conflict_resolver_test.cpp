#include "ai/merge_resolve/conflict_resolver.hpp"

#include <optional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/scripted_http_server.hpp"
#include "base/testing/temporary_data_dir.hpp"

namespace zelt::merge_resolve {
namespace {

using config::MergeConflictResolverMode;
using http::testing::ScriptedHttpServer;
using http::testing::ScriptedResponse;
using nlohmann::json;

constexpr std::string_view kResolverKeptBoth = "\n\n<!-- merge-resolve: kept both sides (ast) -->\n\n";

ScriptedResponse resolver_model_reply(const std::string& text) {
  return ScriptedResponse::json(
      200, json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", text}}}, {"finish_reason", "stop"}}}}}
               .dump());
}

class ConflictResolverTest : public ::testing::Test {
 protected:
  ConflictResolverTest() {
    config = config::default_ai_config();
    config::ApiProfile profile = config::new_api_profile("mr", "Resolver");
    profile.base_url = server.url("/v1");
    profile.api_key = "sk-test";
    profile.model = "gpt-4o-mini";
    profile.context_window_tokens = 200000;  // the 48000-byte file fits
    config.api_profiles = {profile};
    config.active_api_id = "mr";
  }
  std::expected<std::string, std::string> resolve(MergeConflictResolverMode mode, std::string_view path,
                                                  std::string_view content) {
    const std::vector<std::string> produces{"api.users"}, consumes{"db.schema", "auth"};
    return resolve_conflicted_file(mode, config, path, content, produces, consumes);
  }
  ScriptedHttpServer server;
  config::AiConfig config;
};

constexpr const char* kBothSides = "head\n<<<<<<< HEAD\nmain side\n=======\nbranch side\n>>>>>>> abc123 (work)\ntail\n";

TEST_F(ConflictResolverTest, RulesByPathContentAndMode) {
  using M = MergeConflictResolverMode;
  const std::string kept_both = std::string("head\nmain side") + std::string(kResolverKeptBoth) + "branch side\ntail\n";
  const struct {
    const char* path;
    std::string content;
    M mode;
    std::optional<std::string> resolved;
    std::string error;
  } cases[] = {
      {"a.rs", "x\n<<<<<<< HEAD\n=======\nadded\n>>>>>>> b\ny\n", M::Ast, "x\nadded\ny\n", ""},
      {"a.rs", "x\n<<<<<<< HEAD\nkept\n=======\n>>>>>>> b\ny\n", M::Ast, "x\nkept\ny\n", ""},
      {"a.rs", "<<<<<<< HEAD\n  same  \n=======\nsame\n>>>>>>> b\n", M::Ast, "  same  \n", ""},
      {"notes.md", kBothSides, M::Ast, kept_both, ""},
      {"NOTES.MD", kBothSides, M::Ast, kept_both, ""},
      {"main.rs", kBothSides, M::Ast, std::nullopt, "AST 无法安全自动合并 `main.rs`（两侧均非空且非散文/数据类）"},
      {"main.py", kBothSides, M::Ast, std::nullopt, "AST 无法安全自动合并 `main.py`（两侧均非空且非散文/数据类）"},
      {"a.txt", "<<<<<<< HEAD\nours\n", M::Ast, std::nullopt, "冲突标记不成对（缺 =======）"},
      {"a.txt", "<<<<<<< HEAD\nours\n=======\ntheirs\n", M::Ast, std::nullopt, "冲突标记不成对（缺 >>>>>>>）"},
      {"a.txt", "text\n>>>>>>> b\n", M::Ast, std::nullopt, "未解析到冲突块"},
      {"a.txt", "no markers at all\n", M::Ast, "no markers at all\n", ""},
      // A string that mentions a marker is no marker.
      {"a.rs", "let m = \"<<<<<<< HEAD\";\n", M::Ast, "let m = \"<<<<<<< HEAD\";\n", ""},
      // A heading underline longer than the separator stays inside its side.
      {"doc.md", "<<<<<<< HEAD\nTitle\n==========\n=======\n>>>>>>> b\n", M::Ast, "Title\n==========\n", ""},
      {"doc.md", "<<<<<<< HEAD\r\nours\r\n=======\r\n>>>>>>> b\r\n", M::Ast, "ours\r\n", ""},
      {"a.md", "<<<<<<< HEAD\nours\n||||||| base\nold\n=======\ntheirs\n>>>>>>> b\n", M::Ast, std::nullopt,
       "`a.md` 的冲突块含 diff3 基线段（|||||||），AST 不自动合并"},
      {"a.md", kBothSides, M::Off, std::nullopt, "自动解冲突未开启（task.merge_conflict_resolver.mode=off）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + ": " + c.content);
    const auto result = resolve(c.mode, c.path, c.content);
    if (c.resolved) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *c.resolved);
    } else {
      ASSERT_FALSE(result.has_value()) << *result;
      EXPECT_EQ(result.error(), c.error);
    }
  }
  EXPECT_TRUE(server.requests().empty()) << "ast and off never ask the model";
}

TEST_F(ConflictResolverTest, TheModelResolvesWhatTheRulesRefuse) {
  const struct {
    std::optional<ScriptedResponse> reply;
    std::optional<std::string> resolved;
    std::string error;
  } cases[] = {
      {resolver_model_reply("```rust\nfn main() {}\n```"), "fn main() {}", ""},
      {resolver_model_reply("```\nfn main() {}"), "fn main() {}", ""},
      {resolver_model_reply("  fn main() {}\n\n"), "fn main() {}", ""},
      {resolver_model_reply("   "), std::nullopt, "AST 失败（AST 无法安全自动合并 `main.rs`（两侧均非空且非散文/数据类））；LLM：LLM 返回空内容"},
      {resolver_model_reply("<<<<<<< HEAD\nx\n=======\ny\n>>>>>>> b"), std::nullopt,
       "AST 失败（AST 无法安全自动合并 `main.rs`（两侧均非空且非散文/数据类））；LLM：LLM 输出仍含冲突标记"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resolved.value_or(c.error));
    const std::size_t before = server.requests().size();
    server.push(*c.reply);
    const auto result = resolve(MergeConflictResolverMode::Llm, "main.rs", kBothSides);
    ASSERT_EQ(server.requests().size(), before + 1);
    if (c.resolved) {
      ASSERT_TRUE(result.has_value()) << result.error();
      EXPECT_EQ(*result, *c.resolved);
    } else {
      ASSERT_FALSE(result.has_value());
      EXPECT_EQ(result.error(), c.error);
    }
  }
  // One call with one user message naming the file, its contracts and content; the system
  // prompt goes with it (this wire sends it inside the user's message).
  const json body = json::parse(server.requests().back().body);
  const json& messages = body.at("messages");
  ASSERT_EQ(messages.size(), 1u) << messages.dump();
  EXPECT_EQ(messages.at(0).at("role"), "user");
  const std::string text = messages.at(0).at("content").get<std::string>();
  EXPECT_NE(text.find("你是合并冲突解决助手。只输出解决后的完整文件正文，不要解释，不要用 markdown 代码围栏。保留必要语义；不得留下 "
                      "<<<<<<< / ======= / >>>>>>> 标记。"),
            std::string::npos)
      << text;
  EXPECT_TRUE(text.ends_with(std::string("文件路径：main.rs\nproduces：api.users\nconsumes：db.schema, auth\n\n带冲突标记的内容：\n") +
                             kBothSides))
      << text;
  EXPECT_FALSE(body.contains("tools"));
}

TEST_F(ConflictResolverTest, TheModelBoundIsBytesAndAFailedCallIsNamed) {
  const std::vector<std::string> none;
  std::string content = std::string(kBothSides);
  content.append(kModelMaxBytes - content.size(), 'x');
  server.push(resolver_model_reply("resolved"));
  const auto sent = resolve_conflicts_with_model(config, "big.rs", content, none, none);
  EXPECT_EQ(sent, "resolved") << (sent ? *sent : sent.error());
  EXPECT_EQ(server.requests().size(), 1u);
  content.push_back('x');
  EXPECT_EQ(resolve_conflicts_with_model(config, "big.rs", content, none, none).error(),
            "冲突文件过大（48001 字符 > 48000），拒绝 LLM 自动解");
  EXPECT_EQ(server.requests().size(), 1u);
  server.push(ScriptedResponse::json(400, R"({"error":{"message":"bad request here"}})"));
  const auto failed = resolve_conflicts_with_model(config, "main.rs", kBothSides, none, none);
  ASSERT_FALSE(failed.has_value());
  EXPECT_TRUE(failed.error().starts_with("LLM 解冲突调用失败：")) << failed.error();
  EXPECT_NE(failed.error().find("bad request here"), std::string::npos) << failed.error();
}

}  // namespace
}  // namespace zelt::merge_resolve
