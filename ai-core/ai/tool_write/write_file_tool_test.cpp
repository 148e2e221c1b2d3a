#include "ai/tool_write/write_file_tool.hpp"

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "ai/config/folder_authorisation.hpp"
#include "ai/tool_catalog/execute/dispatch_tool_call.hpp"
#include "ai/tool_write/write_testing.hpp"
#include "ai/tool_catalog/execute/write_leases.hpp"
#include "task-governor/governor.hpp"

namespace zelt::tools::testing {

ToolCallResult WriteFixture::write_call(const nlohmann::json& arguments) const {
  return dispatch_tool_call("write_file", arguments, context());
}

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

class WriteFileToolTest : public WriteFixture {};

TEST_F(WriteFileToolTest, EachModeWritesTheFileAndOneChangeRecordThroughTheDispatcher) {
  const std::string file = (project_ / "notes.txt").string();
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "one two two"}})), "ok 已写入 " + file);
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "!"}, {"append", true}})), "ok 已追加到 " + file);
  EXPECT_EQ(shown(write_call({{"path", file}, {"old_string", "two"}, {"new_string", "2"}})),
            "ok 已替换 2 处片段并写入 " + file);
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "fresh"}})), "ok 已写入 " + file);
  EXPECT_EQ(read(file), "fresh");

  const auto records = change_records();
  ASSERT_EQ(records.size(), 4u);
  const std::vector<std::string> actions = {"create", "append", "patch", "overwrite"};
  const std::vector<std::string> summaries = {"全文覆写", "追加", "片段替换 2 处", "全文覆写"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(records[i]["action"], actions[i]);
    EXPECT_EQ(records[i]["summary"], summaries[i]);
    EXPECT_EQ(records[i]["tool"], "write_file");
    EXPECT_EQ(records[i]["path"], "notes.txt");
  }
  EXPECT_FALSE(records[0].contains("bytes_before"));
  // No `.git` here: the patch and the overwrite both left a backup; the last one holds "one 2 2!".
  EXPECT_EQ(records[2]["backup_path"], ".zelt-agent/backups/notes.txt");
  EXPECT_EQ(read(project_ / ".zelt-agent/backups/notes.txt"), "one 2 2!");
}

TEST_F(WriteFileToolTest, FragmentAndContentRulesInBothLanguages) {
  const std::string file = write("f.txt", "aaa abab ab").string();
  const std::string long_fragment(70, 'z');
  struct Case {
    const char* name;
    json arguments;
    std::string zh;
    std::string en;
  };
  const std::vector<Case> cases = {
      {"only old_string falls to content", {{"path", file}, {"old_string", "a"}}, "Tool 工具 `write_file` 错误: 缺少 `content`",
       "Tool 工具 `write_file` 错误: 缺少 `content`"},
      {"empty old_string",
       {{"path", file}, {"old_string", ""}, {"new_string", "x"}},
       "Tool 工具 `write_file` 错误: old_string 不能为空（空串替换会把内容插入全文每个位置）。请重新读取文件后提供非空片段",
       "Tool 工具 `write_file` 错误: old_string must not be empty (replacing the empty string inserts everywhere). Re-read the "
       "file and provide a non-empty fragment"},
      {"not found shows 60 characters",
       {{"path", file}, {"old_string", long_fragment}, {"new_string", "x"}},
       "Tool 工具 `write_file` 错误: 文件中未找到要替换的片段（文件可能已被修改）。old_string 前 60 字符: «" +
           std::string(60, 'z') + "»。请重新读取文件后重试",
       "Tool 工具 `write_file` 错误: The fragment to replace was not found (the file may have changed). First 60 chars of "
       "old_string: «" +
           std::string(60, 'z') + "». Re-read the file and retry"},
      {"expected occurrences differ",
       {{"path", file}, {"old_string", "ab"}, {"new_string", "x"}, {"expected_occurrences", 2}},
       "Tool 工具 `write_file` 错误: old_string 在文件中出现 3 次，但 expected_occurrences=2。请核实后重试",
       "Tool 工具 `write_file` 错误: old_string appears 3 times but expected_occurrences=2. Verify and retry"},
  };
  for (const bool english : {false, true}) {
    config_.prompt_language = english ? config::PromptLanguage::En : config::PromptLanguage::Zh;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (english ? " en" : " zh"));
      const std::string got = shown(write_call(c.arguments));
      EXPECT_EQ(got.substr(0, english ? c.en.size() : c.zh.size()), english ? c.en : c.zh) << got;
    }
  }
  EXPECT_EQ(read(file), "aaa abab ab");
  for (const auto& [name, bytes, reason] : {std::tuple{"missing", std::string(), "文件不存在"},
                                           std::tuple{"not UTF-8", std::string("\xff\xfe"), "不是有效的 UTF-8 文本"}}) {
    SCOPED_TRACE(name);
    const fs::path other = project_ / "other.txt";
    fs::remove(other);
    if (!bytes.empty()) write("other.txt", bytes);
    EXPECT_EQ(shown(write_call({{"path", other.string()}, {"old_string", "a"}, {"new_string", "b"}})),
              "Tool 工具 `write_file` 错误: 无法读取 " + other.string() + ": " + reason);
  }

  // A count given as text is ignored; matches are counted without overlap ("aaa" holds one "aa").
  config_.prompt_language = config::PromptLanguage::Zh;
  EXPECT_EQ(shown(write_call({{"path", file}, {"old_string", "aa"}, {"new_string", "b"}, {"expected_occurrences", "2"}})),
            "ok 已替换 1 处片段并写入 " + file);
  EXPECT_EQ(read(file), "ba abab ab");
  // All three given: the fragment wins and `content` is not written.
  EXPECT_EQ(shown(write_call({{"path", file}, {"old_string", "ba abab"}, {"new_string", "c"}, {"content", "lost"}})),
            "ok 已替换 1 处片段并写入 " + file);
  EXPECT_EQ(read(file), "c ab");
  // `append` as text overwrites.
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "new"}, {"append", "true"}})), "ok 已写入 " + file);
  EXPECT_EQ(read(file), "new");
  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "+"}, {"append", true}})), "ok Appended to " + file);
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "x"}})), "ok Wrote " + file);
}

TEST_F(WriteFileToolTest, CredentialFolderAndJailRefusals) {
  zelt::testing::ScopedEnv home("HOME", dir_.path().string());
  fs::create_directories(dir_.path() / ".ssh");
  fs::create_directories(dir_.path() / "extra");
  config_.authorized_roots = {fs::canonical(dir_.path()).string()};
  const std::string key = (fs::canonical(dir_.path()) / ".ssh" / "config").string();
  EXPECT_EQ(shown(write_call({{"path", key}, {"content", "x"}})),
            "Tool 工具 `write_file` 错误: ❌ `" + key +
                "` 在**凭据目录**里（SSH / GPG / 云凭据等），默认不允许 AI 写入 —— 这类文件改坏了会直接导致连不上、且往往不可恢复。"
                "请让用户自己改；确需改动请把内容写到项目内，再由用户搬过去。");
  // Readable but not writable under the sandbox (explained, so the outside-write guard lets it by).
  const std::string extra = (fs::canonical(dir_.path()) / "extra" / "x.txt").string();
  const json explained = {{"path", extra},
                          {"content", "x"},
                          {"why_outside", "test"},
                          {"what_changes", "one file"},
                          {"rollback", "delete it"}};
  EXPECT_EQ(shown(write_call(explained)),
            "Tool 工具 `write_file` 错误: 路径 " + extra + " 不在写工具根狱内（task.file_sandbox）。允许写入的根: [" +
                project_.string() + "]。额外授权目录仅可读；若需写入请关闭 file_sandbox 或把该路径纳入活动工作根。");
  EXPECT_FALSE(fs::exists(extra));
  config_.task.file_sandbox = false;
  EXPECT_EQ(shown(write_call(explained)), "ok 已写入 " + extra);
}

TEST_F(WriteFileToolTest, PlaceholderNote) {
  struct Case {
    const char* name;
    std::string text;
    std::string note;
  };
  const std::string long_one = "@@SEG" + std::string(58, 'x') + "@@";  // 65 characters
  const std::vector<Case> cases = {
      {"none", "plain", ""},
      {"distinct and sorted", "@@SEG:b@@ x @@SEG:a@@ @@SEG:b@@",
       "\n⚠️ 文中仍有 2 个未填充的分段占位符：@@SEG:a@@、@@SEG:b@@ —— 分段尚未完成，请继续用 old_string/new_string 填充后再结束。"},
      {"longer than 64 is not listed", long_one + " @@SEG1@@",
       "\n⚠️ 文中仍有 1 个未填充的分段占位符：@@SEG1@@ —— 分段尚未完成，请继续用 old_string/new_string 填充后再结束。"},
      {"seven found, five listed", "@@SEG7@@@@SEG6@@@@SEG5@@@@SEG4@@@@SEG3@@@@SEG2@@@@SEG1@@",
       "\n⚠️ 文中仍有 7 个未填充的分段占位符：@@SEG1@@、@@SEG2@@、@@SEG3@@、@@SEG4@@、@@SEG5@@ —— "
       "分段尚未完成，请继续用 old_string/new_string 填充后再结束。"},
      {"unclosed", "@@SEG never closed", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(segment_placeholder_note(c.text), c.note);
  }
  const std::string file = (project_ / "doc.md").string();
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "@@SEG:b@@ x @@SEG:a@@ @@SEG:b@@"}})),
            "ok 已写入 " + file + cases[1].note);
}

TEST_F(WriteFileToolTest, AFailedChangeRecordReportsTheWriteDoneWithAWarning) {
  write(".zelt-agent", "a file where the folder should be");
  const std::string file = (project_ / "log.txt").string();
  const auto result = write_call({{"path", file}, {"content", "line\n"}, {"append", true}});
  ASSERT_TRUE(result) << shown(result);
  EXPECT_TRUE(result->starts_with("已追加到 " + file + "\n⚠️ 文件已写入，但变更记录（.zelt-agent/changes.jsonl）未能写入：创建目录失败: "))
      << *result;
  EXPECT_EQ(read(file), "line\n");
}

TEST_F(WriteFileToolTest, PostWriteStepsNeverTurnASuccessIntoAFailure) {
  std::vector<fs::path> invalidated;
  DispatchServices services;
  services.invalidate_file_spills = [&](const fs::path& path) -> std::size_t {
    invalidated.push_back(path);
    throw std::runtime_error("memory store unavailable");
  };
  ScopedDispatchServices installed(std::move(services));
  const std::string file = (project_ / "a.txt").string();
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "x"}})), "ok 已写入 " + file);
  EXPECT_EQ(invalidated, std::vector<fs::path>{file});
}

// A delegated agent's call carries its plan step's paths: a write outside them is refused
// before anything is written; inside them, and without a scope, it goes through.
TEST_F(WriteFileToolTest, ThePlannerScopeOfTheCallDecidesBeforeAnythingIsWritten) {
  const struct {
    const char* name;
    std::vector<std::string> scope;
    const char* target;
    std::string shown;
  } cases[] = {
      {"outside the step's paths", {"src/"}, "docs/a.txt",
       "Tool 工具 `write_file` 错误: 规划器写范围：`docs/a.txt` 不在本步声明的 paths 内（允许：src）。请 revise 计划或缩小写入路径。"},
      {"a sibling that only shares the prefix", {"src"}, "srcx/a.txt",
       "Tool 工具 `write_file` 错误: 规划器写范围：`srcx/a.txt` 不在本步声明的 paths 内（允许：src）。请 revise 计划或缩小写入路径。"},
      {"inside the step's paths", {"src"}, "src/main.rs", "ok 已写入 {}"},
      {"no scope", {}, "docs/b.txt", "ok 已写入 {}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ToolContext scoped = context();
    scoped.planner_write_scope = c.scope;
    const std::string file = (project_ / c.target).string();
    const std::string got = shown(dispatch_tool_call("write_file", {{"path", file}, {"content", "x"}}, scoped));
    EXPECT_EQ(got, fmt::format(fmt::runtime(c.shown), file));
    EXPECT_EQ(fs::exists(file), got.starts_with("ok "));
  }
}

// --- Project instruction files --------------------------------------------------------------

TEST_F(WriteFileToolTest, InstructionFileSizeLimits) {
  const std::string agents = (project_ / "AGENTS.md").string();
  auto lines = [](std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i) text += "l\n";
    return text;
  };
  struct Case {
    const char* name;
    std::string content;
    bool passes;
  };
  const std::vector<Case> cases = {
      {"100 lines ending with a line feed", lines(100), true},
      {"101 lines", lines(100) + "x", false},
      {"12288 bytes", std::string(12288, 'a'), true},
      {"12289 bytes", std::string(12289, 'a'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(agents);
    const std::string got = shown(write_call({{"path", agents}, {"content", c.content}}));
    EXPECT_EQ(got.starts_with("ok "), c.passes) << got;
  }
  EXPECT_EQ(shown(write_call({{"path", agents}, {"content", lines(100) + "x"}})),
            "Tool 工具 `write_file` 错误: ❌ 项目指令文件过大（101 行 / 201 字节，上限 100 行 / 12288 字节）。它每轮都会进系统提示，"
            "臃肿等于每轮多花钱。请**重写一份精简版**（只留：项目简介与栈、目录结构、构建与测试命令、约定、常见工作流），"
            "不要在上面追加。");
}

TEST_F(WriteFileToolTest, LegacyInstructionFileIsNeverCreatedButMayBeOverwritten) {
  const std::string legacy = (project_ / "AGENT.md").string();
  EXPECT_EQ(shown(write_call({{"path", legacy}, {"content", "x"}})),
            "Tool 工具 `write_file` 错误: ❌ 不要新建 `AGENT.md`（历史名，只读）。项目指令文件请用 `AGENTS.md`；项目里已有 `CLAUDE.md` "
            "时就更新它，两者只维护一个。");
  EXPECT_FALSE(fs::exists(legacy));
  write("AGENT.md", "old");
  EXPECT_EQ(shown(write_call({{"path", legacy}, {"content", "new"}})), "ok 已写入 " + legacy);
  // Not governed: in a sub-folder, or in lower case.
  EXPECT_TRUE(write_call({{"path", (project_ / "sub" / "AGENT.md").string()}, {"content", "x"}}));
  EXPECT_TRUE(write_call({{"path", (project_ / "agent.md").string()}, {"content", "x"}}));
}

TEST_F(WriteFileToolTest, AnInstructionFileChangedSinceTheAgentsWriteIsShownNotOverwritten) {
  const std::string claude = (project_ / "CLAUDE.md").string();
  const std::string stale_prefix =
      "Tool 工具 `write_file` 错误: ❌ 这个文件在你上次写入之后**被改动过**（用户手改或别的工具写的）。直接覆盖会把那些改动抹掉。"
      "请**在下面这份现状之上**做修改（或先 read_file 取全文），再写一次：\n─── 当前磁盘内容 ───\n";
  struct Case {
    const char* name;
    std::string user_text;
    std::string shown_tail;
  };
  const std::string whole(3999, 'u');
  const std::vector<Case> cases = {
      {"4000 characters whole", whole + "é", whole + "é"},
      {"4001 characters cut", whole + "éé", whole + "é\n…（截断，完整内容请 read_file）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(write_call({{"path", claude}, {"content", "agent text"}}));
    write("CLAUDE.md", c.user_text);
    EXPECT_EQ(shown(write_call({{"path", claude}, {"old_string", "u"}, {"new_string", "v"}})),
              stale_prefix + c.shown_tail);
    EXPECT_EQ(read(claude), c.user_text);
    // The refusal took the text on disk as known: the next write passes.
    EXPECT_TRUE(write_call({{"path", claude}, {"content", "agent again"}}));
  }
  // A file of that name in a sub-folder is not governed.
  const std::string nested = (project_ / "docs" / "AGENTS.md").string();
  ASSERT_TRUE(write_call({{"path", nested}, {"content", "a"}}));
  write("docs/AGENTS.md", "user");
  EXPECT_TRUE(write_call({{"path", nested}, {"content", "b"}}));
}

// --- Leases and pre-emption -----------------------------------------------------------------

// An in-process lease table standing in for the workspace lease service. A request for a held
// lease waits only while a release has been asked of its holder (the holder's run was cancelled
// and is winding down); otherwise it times out at once, so no test waits on a clock.
class FakeLeases {
 public:
  WorkspaceLockHold acquire(const fs::path& path, std::chrono::seconds timeout, bool interactive) {
    const std::string key = config::canonicalize_allowing_missing(path).string();
    std::unique_lock lock(mu_);
    requests_.push_back({key, timeout, interactive});
    cv_.wait(lock, [&] { return !held_.contains(key) || !releasing_.contains(held_[key]); });
    if (held_.contains(key)) return nullptr;
    held_[key] = "tool";
    return std::shared_ptr<void>(new int(0), [this, key](void* token) {
      delete static_cast<int*>(token);
      std::lock_guard inner(mu_);
      held_.erase(key);
      cv_.notify_all();
    });
  }

  // A background run `run_id` on its own thread takes `path`'s lease and keeps it until its run is
  // cancelled.
  void hold_on_thread(const fs::path& path, std::string run_id) {
    const std::string key = config::canonicalize_allowing_missing(path).string();
    std::unique_lock lock(mu_);
    ASSERT_FALSE(held_.contains(key));
    held_[key] = run_id;
    holders_.emplace_back([this, key, run_id] {
      std::unique_lock inner(mu_);
      cv_.wait(inner, [&] { return cancelled_.contains(run_id); });
      held_.erase(key);
      cv_.notify_all();
    });
  }

  bool cancel(std::string_view run_id) {
    std::lock_guard lock(mu_);
    cancelled_.insert(std::string(run_id));
    for (const auto& [key, holder] : held_) {
      if (holder == run_id) releasing_.insert(holder);
    }
    cancel_calls_.push_back(std::string(run_id));
    cv_.notify_all();
    return true;
  }

  ~FakeLeases() {
    for (auto& t : holders_) {
      {
        std::lock_guard lock(mu_);
        for (const auto& [key, holder] : held_) cancelled_.insert(holder);
        cv_.notify_all();
      }
      t.join();
    }
  }

  struct Request {
    std::string key;
    std::chrono::seconds timeout;
    bool interactive;
  };
  std::vector<Request> requests() {
    std::lock_guard lock(mu_);
    return requests_;
  }
  std::vector<std::string> cancel_calls() {
    std::lock_guard lock(mu_);
    return cancel_calls_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::map<std::string, std::string> held_;  // key -> holder run id
  std::set<std::string> releasing_;
  std::set<std::string> cancelled_;
  std::vector<Request> requests_;
  std::vector<std::string> cancel_calls_;
  std::vector<std::thread> holders_;
};

class WriteLeaseTest : public WriteFixture {
 protected:
  WriteLeaseTest() {
    DispatchServices services;
    // As the program's workspace lease does: an interactive caller that finds the lease held
    // pre-empts one background run and asks once more.
    services.acquire_workspace_lock = [this](const fs::path& path, std::chrono::seconds timeout, bool interactive) {
      auto hold = leases_.acquire(path, timeout, interactive);
      if (!hold && interactive && acquire_interactive_write_lock()) hold = leases_.acquire(path, timeout, interactive);
      return hold;
    };
    services.cancel_running_task = [this](std::string_view id) { return leases_.cancel(id); };
    services.running_task_runs = [this] {
      ++registry_reads_;
      return runs_;
    };
    services.note_preempted_task = [this](std::string_view id) { return preempted_.emplace(id).second; };
    install_dispatch_services(std::move(services));
  }
  ~WriteLeaseTest() override { install_dispatch_services({}); }

  FakeLeases leases_;
  std::vector<RunningTaskRun> runs_ = {
      {"high", RunningTaskRun::Priority::High, true},
      {"normal", RunningTaskRun::Priority::Normal, true},
      {"fixed", RunningTaskRun::Priority::Low, false},
      {"low", RunningTaskRun::Priority::Low, true},
  };
  int registry_reads_ = 0;
  std::set<std::string, std::less<>> preempted_;  // the task runner's pre-empted set, as the writer sees it
};

TEST_F(WriteLeaseTest, AnUncontendedWriteTakesTheRootThenTheFileLease) {
  const std::string file = (project_ / "a.txt").string();
  ASSERT_TRUE(write_call({{"path", file}, {"content", "x"}}));
  const auto requests = leases_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].key, project_.string());
  EXPECT_EQ(requests[1].key, file);
  EXPECT_EQ(requests[0].timeout, std::chrono::seconds(2));
  EXPECT_TRUE(requests[1].interactive);
  EXPECT_EQ(registry_reads_, 0);
}

TEST_F(WriteLeaseTest, InteractiveWritersPreemptLowThenNormalThenHighRunsThenGiveUp) {
  const std::string file = (project_ / "a.txt").string();
  // The low run holds the work root: it is pre-empted first and lets go within the second wait.
  leases_.hold_on_thread(project_, "low");
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "1"}})), "ok 已写入 " + file);
  // Now the normal run holds it; "low" is still in the pre-empted set, so the next pick is "normal",
  // and after it the high one: any priority gives way, the lowest first.
  leases_.hold_on_thread(project_, "normal");
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "2"}})), "ok 已写入 " + file);
  leases_.hold_on_thread(project_, "high");
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "3"}})), "ok 已写入 " + file);
  // The non-pre-emptible run is never pre-empted and every other one already is: the writer gives up.
  leases_.hold_on_thread(project_, "fixed");
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "4"}})),
            "Tool 工具 `write_file` 错误: 文件「" + file + "」或工作区正在被另一写入方占用（等待 2s 超时）。请稍后重试，避免覆盖对方写入。");
  EXPECT_EQ(leases_.cancel_calls(), (std::vector<std::string>{"low", "normal", "high"}));
  EXPECT_EQ(preempted_, (std::set<std::string, std::less<>>{"high", "low", "normal"}));
  EXPECT_EQ(read(file), "3");
  config_.prompt_language = config::PromptLanguage::En;
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "4"}})),
            "Tool 工具 `write_file` 错误: File `" + file +
                "` or the workspace is being written by another writer (2s timeout). Retry later to avoid clobbering it.");
}

// Without the task runner's set nothing is pre-empted: a cancelled run would never run again.
TEST_F(WriteLeaseTest, WithoutThePreemptedSetNoRunIsCancelled) {
  DispatchServices services = *dispatch_services();
  services.note_preempted_task = nullptr;
  install_dispatch_services(std::move(services));
  const std::string file = (project_ / "a.txt").string();
  leases_.hold_on_thread(project_, "low");
  EXPECT_NE(shown(write_call({{"path", file}, {"content", "1"}})).find("等待 2s 超时"), std::string::npos);
  EXPECT_TRUE(leases_.cancel_calls().empty());
  EXPECT_FALSE(fs::exists(file));
}

TEST_F(WriteLeaseTest, ABackgroundWriterWaitsSixtySecondsAndNeverPreempts) {
  governor::enter_background_task();
  const std::string file = (project_ / "a.txt").string();
  leases_.hold_on_thread(file, "low");
  EXPECT_EQ(shown(write_call({{"path", file}, {"content", "x"}})),
            "Tool 工具 `write_file` 错误: 文件「" + file + "」或工作区正在被另一写入方占用（等待 60s 超时）。请稍后重试，避免覆盖对方写入。");
  EXPECT_EQ(registry_reads_, 0);
  EXPECT_TRUE(leases_.cancel_calls().empty());
  const auto requests = leases_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].timeout, std::chrono::seconds(60));
  EXPECT_FALSE(requests[1].interactive);
  EXPECT_FALSE(fs::exists(file));
  governor::leave_background_task();
}

}  // namespace
}  // namespace zelt::tools::testing
