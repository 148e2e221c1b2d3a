#include "ai/session/session_trace.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/time.hpp"
#include "log/secret_hooks.hpp"

namespace zelt::session {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

class SessionTrace : public ::testing::Test {
 protected:
  SessionTrace() {
    fs::remove(session_trace_path());
    on.task.session_trace = true;
  }
  ~SessionTrace() override { fs::remove(session_trace_path()); }

  static std::vector<std::string> lines() {
    std::ifstream in(session_trace_path());
    std::vector<std::string> out;
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  static nlohmann::json only_line() {
    const auto all = lines();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? nlohmann::json() : nlohmann::json::parse(all[0]);
  }

  config::AiConfig on;
};

TEST_F(SessionTrace, OffWritesNothingForAnyEvent) {
  const config::AiConfig off;
  ASSERT_FALSE(off.task.session_trace);
  trace_user_message(off, "hi", "assistant", "t1", 1);
  trace_assistant_message(off, "hello", "assistant", "t1", 1);
  trace_tool_call(off, "Read", "c1", true, "{}", "assistant", "t1", 1);
  trace_delegation_event(off, "developer", "start");
  trace_plan_event(off, "create", 3);
  append_session_trace(off, "turn", nlohmann::json::object());
  EXPECT_FALSE(fs::exists(session_trace_path()));
}

TEST_F(SessionTrace, ToolLineKeysAreInAlphabeticalOrder) {
  const auto before = base::unix_now_secs();
  trace_tool_call(on, "Read", "c1", false, R"({"path":"a"})", "developer", "t1", 3);
  const auto after = base::unix_now_secs();
  const auto all = lines();
  ASSERT_EQ(all.size(), 1u);
  const std::string prefix =
      R"({"detail":{"agent_id":"developer","args":"{\"path\":\"a\"}","call_id":"c1","conversation_id":"t1",)"
      R"("name":"Read","ok":false,"turn":3},"event":"tool","ts":)";
  ASSERT_EQ(all[0].substr(0, prefix.size()), prefix);
  const auto ts = std::stoull(all[0].substr(prefix.size()));
  EXPECT_GE(ts, before);
  EXPECT_LE(ts, after);
  EXPECT_EQ(all[0].back(), '}');
}

TEST_F(SessionTrace, EveryEventWritesItsDetail) {
  trace_user_message(on, "question", "assistant", "t1", 0);
  trace_assistant_message(on, "answer", "assistant", "t1", 1);
  trace_delegation_event(on, "developer", "end");
  trace_plan_event(on, "create", 4);
  append_session_trace(on, "turn", {{"agent_id", "assistant"}, {"conversation_id", "t1"}, {"phase", "start"}, {"turn", 1}});
  const auto all = lines();
  ASSERT_EQ(all.size(), 5u);
  const char* expected[] = {
      R"({"agent_id":"assistant","conversation_id":"t1","text":"question","turn":0})",
      R"({"agent_id":"assistant","conversation_id":"t1","text":"answer","turn":1})",
      R"({"agent_id":"developer","phase":"end"})",
      R"({"action":"create","steps":4})",
      R"({"agent_id":"assistant","conversation_id":"t1","phase":"start","turn":1})",
  };
  const char* events[] = {"user", "assistant", "delegation", "plan", "turn"};
  for (std::size_t i = 0; i < all.size(); ++i) {
    SCOPED_TRACE(events[i]);
    const auto line = nlohmann::json::parse(all[i]);
    EXPECT_EQ(line.at("event"), events[i]);
    EXPECT_EQ(line.at("detail").dump(), expected[i]);
  }
}

TEST_F(SessionTrace, TextsAreCutByCharactersWithoutAMark) {
  const struct {
    const char* name;
    std::function<void(const std::string&)> write;
    std::string text;
    std::string key;
    std::string kept;
  } cases[] = {
      {"user of 5000", [&](const std::string& t) { trace_user_message(on, t, "a", "t", 1); }, repeat("中", 5000),
       "text", repeat("中", 4000)},
      {"user of 4000", [&](const std::string& t) { trace_user_message(on, t, "a", "t", 1); }, repeat("x", 4000),
       "text", repeat("x", 4000)},
      {"assistant of 9000", [&](const std::string& t) { trace_assistant_message(on, t, "a", "t", 1); },
       repeat("é", 9000), "text", repeat("é", 8000)},
      {"arguments of 9000", [&](const std::string& t) { trace_tool_call(on, "Write", "c", true, t, "a", "t", 1); },
       repeat("y", 9000), "args", repeat("y", 8000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(session_trace_path());
    c.write(c.text);
    EXPECT_EQ(only_line().at("detail").at(c.key), c.kept);
  }
}

TEST_F(SessionTrace, ABlankReplyWritesNothingOtherWritersDoNotTest) {
  trace_assistant_message(on, " \n\t\u3000 ", "assistant", "t1", 1);
  EXPECT_FALSE(fs::exists(session_trace_path()));
  trace_user_message(on, "  ", "assistant", "t1", 1);
  EXPECT_EQ(only_line().at("detail").at("text"), "  ");
}

TEST_F(SessionTrace, UserAndAssistantTextsAreRedacted) {
  log::SecretGuardHooks hooks;
  hooks.redact_secrets_in_text = [](std::string_view text) {
    std::string out(text);
    for (auto at = out.find("sk-live-123"); at != std::string::npos; at = out.find("sk-live-123"))
      out.replace(at, 11, "sk-***");
    return out;
  };
  log::install_secret_guard_hooks(hooks);
  trace_user_message(on, "my key is sk-live-123", "assistant", "t1", 1);
  trace_assistant_message(on, "got sk-live-123", "assistant", "t1", 1);
  log::reset_secret_guard_hooks();
  const auto all = lines();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(all[0]).at("detail").at("text"), "my key is sk-***");
  EXPECT_EQ(nlohmann::json::parse(all[1]).at("detail").at("text"), "got sk-***");
}

TEST_F(SessionTrace, ADeletedFileIsMadeAgainAndBadBytesStillGiveALine) {
  trace_plan_event(on, "create", 1);
  fs::remove(session_trace_path());
  trace_user_message(on, std::string("bad \xff byte"), "assistant", "t1", 1);
  EXPECT_EQ(only_line().at("detail").at("text"), "bad \uFFFD byte");
}

TEST_F(SessionTrace, LinesOfConcurrentProcessesNeverMix) {
  constexpr int kLines = 1000;
  // A long text makes each line several kilobytes, so a split write would show.
  const std::string filler = repeat("z", 3000);
  std::vector<pid_t> children;
  for (int child = 0; child < 2; ++child) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0; i < kLines; ++i)
        trace_user_message(on, filler, "agent" + std::to_string(child), std::to_string(i), 1);
      _exit(0);
    }
    children.push_back(pid);
  }
  for (const pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const auto all = lines();
  ASSERT_EQ(all.size(), 2u * kLines);
  std::map<std::string, int> next;
  for (const auto& text : all) {
    const auto line = nlohmann::json::parse(text, nullptr, false);
    ASSERT_FALSE(line.is_discarded()) << text.substr(0, 80);
    const auto& detail = line.at("detail");
    EXPECT_EQ(detail.at("text"), filler);
    const std::string agent = detail.at("agent_id");
    EXPECT_EQ(detail.at("conversation_id"), std::to_string(next[agent]++)) << "each writer's lines in its order";
  }
  EXPECT_EQ(next.size(), 2u);
}

}  // namespace
}  // namespace zelt::session
