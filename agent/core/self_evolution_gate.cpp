#include "agent/core/self_evolution_gate.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "ai/eval_replay/l1_gate.hpp"
#include "ai/provider/gate_input.hpp"
#include "ai/self_evolution/gate_data_folder.hpp"
#include "base/file_bytes.hpp"

namespace zelt::core {

namespace {

int fail_with(std::string_view message) {
  const std::string line = fmt::format("{}\n", message);
  std::fwrite(line.data(), 1, line.size(), stderr);
  return 1;
}

}  // namespace

int run_gate_child(const std::string& input_path, const std::function<void()>& install_services) {
  const auto bytes = base::read_file_bytes(input_path);
  if (!bytes) return fail_with(fmt::format("读取 gate 输入失败: {}", bytes.error().message));
  if (!*bytes) return fail_with(fmt::format("读取 gate 输入失败: {}", os_error(ENOENT).message));
  // The input is this program's own file, but the child acts on its values: it is read as any
  // outside text is (UTF-8, nesting limit, nothing but white space after the record).
  const auto input = record::from_text<provider::GateInput>(**bytes);
  if (!input) return fail_with(fmt::format("解析 gate 输入失败: {}", input.error().message));

  // The replays write sessions and state files: a gate started without a data directory gets a
  // private one instead of the user's. Nothing else runs in this process, so setting the
  // environment here races with no other thread.
  if (std::getenv("ZELT_DATA_DIR") == nullptr) {
    const auto folder = self_evolution::create_gate_data_folder(fmt::format("zelt-ai-gate-data-{}", ::getpid()));
    if (!folder) return fail_with(fmt::format("创建 gate 数据目录失败: {}", folder.error().message));
    ::setenv("ZELT_DATA_DIR", folder->c_str(), 1);
  }

  install_services();
  const auto outcome = eval_replay::run_l1_gate(*input);
  if (!outcome) return fail_with(fmt::format("L1 gate 失败: {}", outcome.error().message));
  // The outcome is the only thing this process writes to its standard output.
  const std::string line = record::to_text_compact(*outcome) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return 0;
}

}  // namespace zelt::core
