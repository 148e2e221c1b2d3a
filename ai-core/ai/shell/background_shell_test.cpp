#include "ai/shell/background_shell.hpp"

#include <algorithm>
#include <thread>

#include <gtest/gtest.h>

#include "ai/sandbox/exec_audit.hpp"
#include "task-governor/workspace_writers.hpp"
#include "base/testing/scoped_temp_dir.hpp"
#include "log/test_support.hpp"

namespace zelt::shell {
namespace {

using namespace std::chrono_literals;

BackgroundShellRequest start(std::string command, std::optional<std::string> session = std::nullopt) {
  BackgroundShellRequest r;
  r.command = std::move(command);
  r.permissions.system.shell = true;
  r.session_id = std::move(session);
  return r;
}

BackgroundShell settled(const std::string& id) {
  auto shell = wait_background_shell(id, 20s, 10ms);
  EXPECT_TRUE(shell.has_value());
  return shell.value_or(BackgroundShell{});
}

int id_number(const std::string& id) { return std::stoi(id.substr(3)); }

TEST(BackgroundShellTest, IdsCountUpAndOutputIsSplit) {
  const auto first = spawn_background_shell(start("echo hi"));
  const auto second = spawn_background_shell(start("printf 'a\\nstderr:\\nb'; echo e >&2; exit 4"));
  ASSERT_TRUE(first.starts_with("bg_"));
  EXPECT_EQ(id_number(second), id_number(first) + 1);
  const auto hi = settled(first);
  EXPECT_EQ(hi.status, BackgroundShellStatus(BackgroundShellExited{}));
  EXPECT_EQ(hi.exit_code, 0);
  EXPECT_EQ(hi.stdout_text, "hi\n");
  EXPECT_EQ(hi.stderr_text, "");
  EXPECT_EQ(hi.command, "echo hi");
  const auto split = settled(second);
  EXPECT_EQ(split.exit_code, 4);
  EXPECT_EQ(split.stdout_text, "a");
  EXPECT_EQ(split.stderr_text, "b\nstderr:\ne\n");
  EXPECT_NE(log::testing::read_file(sandbox::exec_audit_path()).find(R"("detail":"echo hi","kind":"shell","name":"bg_shell")"),
            std::string::npos);
}

TEST(BackgroundShellTest, RefusedStartIsFailedWithTheRefusal) {
  const auto id = spawn_background_shell(start("pkill -f node"));
  const auto shell = get_background_shell(id);
  ASSERT_TRUE(shell.has_value());
  EXPECT_EQ(shell->command, "pkill -f node");
  ASSERT_TRUE(std::holds_alternative<BackgroundShellFailed>(shell->status));
  EXPECT_TRUE(std::get<BackgroundShellFailed>(shell->status).message.starts_with("⛔ 检测到 `pkill -f`"));
}

TEST(BackgroundShellTest, CancelAndWait) {
  const auto id = spawn_background_shell(start("sleep 60"));
  const auto waited = wait_background_shell(id, 300ms, 20ms);
  ASSERT_TRUE(waited.has_value());
  EXPECT_TRUE(waited->running());
  EXPECT_TRUE(cancel_background_shell(id));
  EXPECT_EQ(settled(id).status, BackgroundShellStatus(BackgroundShellFailed{"已取消"}));
  EXPECT_FALSE(cancel_background_shell(id));  // no longer registered
  EXPECT_FALSE(wait_background_shell("bg_0", 0ms, 1ms).has_value());
}

TEST(BackgroundShellTest, CancellingBySessionAndAll) {
  const auto a = spawn_background_shell(start("sleep 60", "s1"));
  const auto b = spawn_background_shell(start("sleep 60", "s2"));
  const auto c = spawn_background_shell(start("sleep 60", "s2"));
  EXPECT_EQ(cancel_session_background_shells("s1"), 1u);
  EXPECT_EQ(settled(a).status, BackgroundShellStatus(BackgroundShellFailed{"已取消"}));
  EXPECT_TRUE(get_background_shell(b)->running());
  EXPECT_EQ(cancel_all_background_shells(), 2u);
  settled(b);
  settled(c);
}

TEST(BackgroundShellTest, AShellInAFolderMarksItBusyWhileItRuns) {
  zelt::testing::ScopedTempDir folder;
  auto request = start("sleep 60; echo " + std::string(200, 'x'));
  request.working_folder = folder.path().string();
  const auto id = spawn_background_shell(request);
  const auto busy = [&] { return governor::has_active_workspace_writers(folder.path()); };
  // The worker registers the folder as soon as it starts.
  for (int i = 0; i < 100 && !busy(); ++i) std::this_thread::sleep_for(10ms);
  const auto writers = governor::active_workspace_writers(folder.path());
  ASSERT_EQ(writers.size(), 1u);
  EXPECT_TRUE(writers[0].starts_with("bg_shell: " + request.command.substr(0, 120) + "（已运行 ")) << writers[0];
  EXPECT_TRUE(cancel_background_shell(id));
  settled(id);
  EXPECT_FALSE(busy());
}

TEST(BackgroundShellTest, TakeReportsAShellOnce) {
  const auto id = spawn_background_shell(start("true"));
  settled(id);
  const auto has = [&](const std::vector<BackgroundShell>& shells) {
    return std::any_of(shells.begin(), shells.end(), [&](const BackgroundShell& s) { return s.id == id; });
  };
  EXPECT_TRUE(has(peek_finished_background_shells()));
  EXPECT_TRUE(has(take_finished_background_shells()));
  EXPECT_FALSE(has(take_finished_background_shells()));
  EXPECT_FALSE(has(peek_finished_background_shells()));
  EXPECT_TRUE(get_background_shell(id)->reported);
  EXPECT_TRUE(has(list_background_shells()));
}

}  // namespace
}  // namespace zelt::shell
