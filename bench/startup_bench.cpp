// Start-up of the program as a user meets it: `zelt-agent --version` and `zelt-agent config get
// enabled` run as whole processes (spawn to exit) beside `/bin/true`, the floor of what starting any
// process costs on this machine. Each row after the first shows its ratio to `/bin/true`
// (`x_true`) and the milliseconds it takes beyond it (`over_true_ms`); the goal for `--version`
// is within 3 ms of `/bin/true` on an idle machine.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace zelt::bench {
namespace {

namespace fs = std::filesystem;

// A data folder of its own for the runs, with a configuration file in it; removed at exit.
const fs::path& data_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "zelt-startup-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    ::setenv("ZELT_DATA_DIR", pattern.c_str(), 1);
    ::setenv("ZELT_AGENT_NO_REEXEC", "1", 1);
    ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(data_dir(), ec);
    });
    return fs::path(pattern);
  }();
  return dir;
}

// Runs the program to its end with output discarded; false when it could not run or failed.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

double floor_seconds = 0;  // mean of one /bin/true, measured first

void measure(benchmark::State& state, const std::vector<std::string>& args, bool is_floor) {
  data_dir();
  if (!run(args)) {
    state.SkipWithError("the program did not run successfully");
    return;
  }
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const bool ok = run(args);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    if (!ok) {
      state.SkipWithError("the program failed");
      return;
    }
    state.SetIterationTime(took.count());
    total += took.count();
  }
  const double mean = total / static_cast<double>(state.iterations());
  if (is_floor) {
    floor_seconds = mean;
  } else if (floor_seconds > 0) {
    state.counters["x_true"] = mean / floor_seconds;
    state.counters["over_true_ms"] = (mean - floor_seconds) * 1000.0;
  }
}

const std::string kAgent = ZELT_AGENT_BINARY;

void BM_BinTrue(benchmark::State& state) { measure(state, {"/bin/true"}, true); }
void BM_Version(benchmark::State& state) { measure(state, {kAgent, "--version"}, false); }
void BM_ConfigGetEnabled(benchmark::State& state) { measure(state, {kAgent, "config", "get", "enabled"}, false); }

// In this order: the floor first, so the rows after it can be compared with it.
BENCHMARK(BM_BinTrue)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Version)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ConfigGetEnabled)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace zelt::bench

BENCHMARK_MAIN();
