#include "ai/permission_policy/call_precheck.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/atomic_write.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::permission_policy {
namespace {

using Json = nlohmann::json;

class CallPrecheckTest : public ::testing::Test {
 protected:
  CallPrecheckTest() {
    config::AiConfig config;
    config.project_root = dir_.path().string();
    context_.config = std::make_shared<const config::AiConfig>(std::move(config));
    EXPECT_TRUE(base::atomic_write_str(dir_.path() / "a.txt", "x = 1; x = 2; x = 3\n"));
  }
  std::optional<tools::PendingChangePreview> preview(const Json& args) {
    return precheck_edit_call("write_file", args, context_);
  }
  zelt::testing::ScopedTempDir dir_;
  tools::ToolContext context_;
};

TEST_F(CallPrecheckTest, EditPreviewCountsOccurrences) {
  const std::string file = (dir_.path() / "a.txt").string();
  const Json edit = {{"path", file}, {"old_string", "x ="}, {"new_string", "y ="}};
  auto p = preview(edit);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->occurrences, 3u);
  EXPECT_EQ(p->old_text, "x = 1; x = 2; x = 3\n");
  EXPECT_EQ(p->new_text, "y = 1; y = 2; y = 3\n");
  EXPECT_EQ(p->path, file);

  const struct {
    const char* name;
    Json expected;
    bool previewed;
  } counts[] = {{"3 matches", 3, true}, {"2 does not", 2, false}, {"a text is not checked", "2", true},
                {"a negative number is not checked", -2, true}};
  for (const auto& c : counts) {
    SCOPED_TRACE(c.name);
    Json args = edit;
    args["expected_occurrences"] = c.expected;
    EXPECT_EQ(preview(args).has_value(), c.previewed);
  }
  // Non-overlapping, from the start.
  ASSERT_TRUE(base::atomic_write_str(dir_.path() / "b.txt", "aaaa"));
  p = preview({{"path", "b.txt"}, {"old_string", "aa"}, {"new_string", "b"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->occurrences, 2u);
  EXPECT_EQ(p->new_text, "bb");
}

TEST_F(CallPrecheckTest, WhatGivesNoPreview) {
  const struct {
    const char* name;
    Json args;
  } cases[] = {
      {"all three forms", {{"path", "a.txt"}, {"old_string", "x"}, {"new_string", "y"}, {"content", "z"}}},
      {"missing file", {{"path", "missing.txt"}, {"old_string", "x"}, {"new_string", "y"}}},
      {"no occurrence", {{"path", "a.txt"}, {"old_string", "zzz"}, {"new_string", "y"}}},
      {"no path", {{"old_string", "x"}, {"new_string", "y"}}},
      {"path not a string", {{"path", 3}, {"content", "z"}}},
      {"only old_string", {{"path", "a.txt"}, {"old_string", "x"}}},
      {"outside every authorised folder", {{"path", "/etc/hostname"}, {"content", "z"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(preview(c.args), std::nullopt);
  }
}

TEST_F(CallPrecheckTest, WholeFileWritePreview) {
  auto p = preview({{"path", "a.txt"}, {"content", "new\n"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->old_text, "x = 1; x = 2; x = 3\n");
  EXPECT_EQ(p->new_text, "new\n");
  EXPECT_EQ(p->occurrences, std::nullopt);
  p = preview({{"path", "new.txt"}, {"content", "n"}});
  ASSERT_TRUE(p);
  EXPECT_EQ(p->old_text, "");
}

chat::ToolCall call(std::string name, std::string arguments) {
  chat::ToolCall c;
  c.function.name = std::move(name);
  c.function.arguments = std::move(arguments);
  return c;
}

TEST(ToolCallReadKeys, KeysByTool) {
  const struct {
    const char* name;
    chat::ToolCall call;
    std::vector<std::string> keys;
  } cases[] = {
      {"paths array", call("read_file", R"({"paths":["a.rs","  ",3," b.rs "]})"), {"read_file:a.rs", "read_file:b.rs"}},
      {"empty path stops", call("read_file", R"({"path":"","file_path":"x"})"), {}},
      {"file_path", call("read_file", R"({"path":3,"file_path":" x "})"), {"read_file:x"}},
      {"image", call("read_image_file", R"({"file":"i.png"})"), {"read_image_file:i.png"}},
      {"search with only a path", call("search", R"({"path":" src "})"), {"search:content:@src"}},
      {"search action", call("search", R"({"action":"files","query":" q "})"), {"search:files:q@"}},
      {"search without query or path", call("search", R"({"action":"files"})"), {}},
      {"list", call("list_directory", R"({"path":"src"})"), {"list_directory:src"}},
      {"legacy list name", call("list_dir", R"({"path":"src"})"), {"list_directory:src"}},
      {"memory id", call("memory_fetch", R"({"memory_id":42,"hash":"h"})"), {"memory_fetch:42"}},
      {"memory id negative", call("memory_fetch", R"({"memory_id":-1})"), {"memory_fetch:-1"}},
      {"memory id too large", call("memory_fetch", R"({"memory_id":18446744073709551615,"hash":" h "})"),
       {"memory_fetch:hash= h "}},
      {"memory float id", call("memory_fetch", R"({"memory_id":1.5})"), {}},
      {"diagnostics without JSON", call("get_diagnostics", "not json"), {"get_diagnostics"}},
      {"read without JSON", call("read_file", "not json"), {}},
      {"other tool", call("write_file", R"({"path":"a"})"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tool_call_read_keys(std::span(&c.call, 1)), c.keys);
  }
  // All calls in order, duplicates kept.
  const std::vector<chat::ToolCall> calls = {call("read_file", R"({"path":"a"})"), call("get_diagnostics", "{}"),
                                             call("read_file", R"({"path":"a"})")};
  EXPECT_EQ(tool_call_read_keys(calls), (std::vector<std::string>{"read_file:a", "get_diagnostics", "read_file:a"}));
}

}  // namespace
}  // namespace zelt::permission_policy
