// The verification loop through the real `zelt-agent ai -y -m` in a small Python project against a
// scripted model on loopback: the project's tests run after the model's reply, their failure goes
// back to the model as a user message, the fixed code passes, and both runs leave their folders
// under `ai/verify/`. A verification file the model wrote itself runs nothing.
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/http/testing/openai_stream_replies.hpp"
#include "base/http/testing/scripted_http_server.hpp"
#include "tests/integration/harness.hpp"

namespace zelt::testing {
namespace {

namespace fs = std::filesystem;
using http::testing::ScriptedHttpServer;
using http::testing::text_reply;
using http::testing::tool_reply;
using nlohmann::json;
using ::testing::HasSubstr;
using ::testing::StartsWith;

constexpr std::string_view kVerifyFile =
    "[verify]\nenabled = true\n[verify.test]\nprogram = \"python3\"\nargs = [\"-m\", \"unittest\"]\n";

class VerifyLoopRoad : public AgentTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(agent({"config", "init"}).exit_code, 0);
    configure_scripted_model(data_dir(), model_.url("/v1"), "zh", [](json& c) {
      c["permissions"]["system"]["shell"] = true;
      c["permissions"]["project"]["write"] = true;
      c["permissions"]["file"]["write"] = true;
    });
    write_file(project_.path() / "calc.py", "def add(a, b):\n    return 0\n");
    write_file(project_.path() / "test_calc.py",
               "import unittest\n\nfrom calc import add\n\n\nclass CalcTest(unittest.TestCase):\n"
               "    def test_add(self):\n        self.assertEqual(add(2, 3), 5)\n");
  }

  RunResult ask(const std::string& message) {
    return run_program_with_input(agent_binary(), {"ai", "-y", "-m", message}, loopback_model_environment(data_dir()),
                                  project_.path(), "");
  }

  static std::string write_calc(std::string_view body) {
    return json{{"path", "calc.py"}, {"content", std::string("def add(a, b):\n    return ") + std::string(body) + "\n"}}
        .dump();
  }

  // The user messages of model request `i`.
  std::vector<std::string> user_messages(std::size_t i) const {
    std::vector<std::string> texts;
    const json body = json::parse(model_.requests().at(i).body);
    for (const auto& m : body.at("messages"))
      if (m.at("role") == "user" && m.at("content").is_string()) texts.push_back(m.at("content").get<std::string>());
    return texts;
  }

  // Every text of the saved conversations' UI messages.
  std::vector<std::string> saved_ui_texts() const {
    std::vector<std::string> texts;
    const fs::path folder = data_dir() / "ai" / "conversations";
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
      if (entry.path().extension() != ".json") continue;
      const auto snapshot = json::parse(read_file(entry.path()), nullptr, false);
      if (!snapshot.is_object() || !snapshot.contains("ui_messages")) continue;
      for (const auto& m : snapshot.at("ui_messages"))
        if (m.is_object() && m.contains("text") && m.at("text").is_string()) texts.push_back(m.at("text").get<std::string>());
    }
    return texts;
  }

  std::vector<fs::path> run_folders() const {
    std::vector<fs::path> folders;
    std::error_code ec;
    for (const auto& project : fs::directory_iterator(data_dir() / "ai" / "verify", ec))
      for (const auto& run : fs::directory_iterator(project.path(), ec)) folders.push_back(run.path());
    std::sort(folders.begin(), folders.end());
    return folders;
  }

  static bool any_starts_with(const std::vector<std::string>& texts, std::string_view prefix) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.starts_with(prefix); });
  }

  ScriptedHttpServer model_;
  TempDir project_;
};

TEST_F(VerifyLoopRoad, AFailingTestGoesBackToTheModelUntilTheFixPasses) {
  write_file(project_.path() / "pelora-verify.toml", kVerifyFile);
  model_.push(tool_reply("call_1", "write_file", write_calc("a - b")));
  model_.push(text_reply("改好了。"));
  model_.push(tool_reply("call_2", "write_file", write_calc("a + b")));
  model_.push(text_reply("这次修好了。"));
  const auto r = ask("修好 add");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_EQ(model_.requests().size(), 4u) << r.out << r.err;
  EXPECT_TRUE(any_starts_with(user_messages(2), "(Verify Loop) 测试 failed · exit=Some(1)"));
  EXPECT_EQ(read_file(project_.path() / "calc.py"), "def add(a, b):\n    return a + b\n");

  const auto folders = run_folders();
  ASSERT_EQ(folders.size(), 2u);
  const auto first = json::parse(read_file(folders[0] / "report.json"));
  const auto second = json::parse(read_file(folders[1] / "report.json"));
  EXPECT_EQ(first.at("verified"), false);
  EXPECT_EQ(first.at("phases").at(0).at("status"), "failed");
  EXPECT_EQ(second.at("verified"), true);
  EXPECT_EQ(second.at("phases").at(0).at("command"), "python3 -m unittest");
  EXPECT_THAT(read_file(folders[0] / "test.log"), StartsWith("phase=test\ncommand=python3 -m unittest\nstatus=failed\n"
                                                             "exit_code=Some(1)\n"));

  const auto shown = saved_ui_texts();
  EXPECT_TRUE(any_starts_with(shown, "❌ Verify 未通过：")) << ::testing::PrintToString(shown);
  EXPECT_TRUE(any_starts_with(shown, "✅ Verify 通过：")) << ::testing::PrintToString(shown);
}

TEST_F(VerifyLoopRoad, AVerificationFileTheModelWroteRunsNothing) {
  model_.push(tool_reply("call_1", "write_file", json{{"path", "pelora-verify.toml"}, {"content", kVerifyFile}}.dump()));
  model_.push(tool_reply("call_2", "write_file", write_calc("a + b")));
  model_.push(text_reply("改好了，也加了验证配置。"));
  const auto r = ask("修好 add");
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(model_.requests().size(), 3u);
  EXPECT_EQ(read_file(project_.path() / "pelora-verify.toml"), kVerifyFile);
  EXPECT_TRUE(run_folders().empty());
  EXPECT_TRUE(any_starts_with(saved_ui_texts(), "⚠️ Verify 未运行：")) << ::testing::PrintToString(saved_ui_texts());
}

}  // namespace
}  // namespace zelt::testing
