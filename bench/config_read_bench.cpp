// Reading a full configuration file into AiConfig: the text of a `config.json` that sets every
// section, parsed and read by the record engine, and the whole load of the configuration store
// (file read, passes, secrets, providers) from a data folder holding that file. Goal: under 2 ms.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "ai/config/config_file.hpp"
#include "ai/config_store/config_store.hpp"

namespace zelt::bench {
namespace {

namespace fs = std::filesystem;

// The configuration file of the record tests, which sets every section of the file.
const std::string& full_config_text() {
  static const std::string text = [] {
    std::ifstream in(fs::path(ZELT_SOURCE_ROOT) / "ai-core/ai/config/config_file_fixture.json", std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.empty()) std::abort();
    return bytes;
  }();
  return text;
}

void BM_ConfigTextToAiConfig(benchmark::State& state) {
  const std::string& text = full_config_text();
  for (auto _ : state) {
    auto config = config::ai_config_from_text(text);
    if (!config) {
      state.SkipWithError(config.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(config);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ConfigTextToAiConfig)->Unit(benchmark::kMicrosecond);

void BM_LoadAiConfigFromDataFolder(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "zelt-config-bench-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) std::abort();
  const fs::path dir(pattern);
  ::setenv("ZELT_DATA_DIR", pattern.c_str(), 1);
  ::setenv("ZELT_DISABLE_OS_KEYRING", "1", 1);
  fs::create_directories(dir / "ai");
  std::ofstream(dir / "ai" / "config.json", std::ios::binary) << full_config_text();
  for (auto _ : state) {
    config::AiConfig config = config_store::load_ai_config();
    benchmark::DoNotOptimize(config);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_LoadAiConfigFromDataFolder)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelt::bench

BENCHMARK_MAIN();
