// Building the repository map of a project of 5000 small source files in 50 folders, without git
// (the walk, the modification-time hot list and the symbol blocks). Run by hand.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "ai/repo_map/repo_map_build.hpp"

namespace {

namespace fs = std::filesystem;

void BM_BuildRepoMapOf5000Files(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "zelt-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path root = pattern;
  for (int folder = 0; folder < 50; ++folder) {
    fs::create_directories(root / fmt::format("mod{}", folder));
    for (int file = 0; file < 100; ++file)
      std::ofstream(root / fmt::format("mod{}/f{}.rs", folder, file))
          << fmt::format("pub fn f{}() {{}}\npub struct S{};\n", file, file);
  }
  zelt::repo_map::RepoMapEnvironment environment;
  environment.run_git = [](zelt::base::ProcessCommand, std::chrono::nanoseconds, std::string_view) {
    return zelt::shell::ShellOutcome(std::unexpected(std::string("no git")));
  };
  for (auto _ : state) benchmark::DoNotOptimize(zelt::repo_map::build_repo_map(root, environment));
  fs::remove_all(root);
}
BENCHMARK(BM_BuildRepoMapOf5000Files)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
