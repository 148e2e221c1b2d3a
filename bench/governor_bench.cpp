// The task governor on its two hot roads. A claim attempt with 50 live claims of this process in
// the folder: the blocking flock of broker.lock, the sweep and the count (50 small files read and
// parsed twice), the atomic write of the new claim and its deletion on release; goal under 2 ms.
// A provider slot asked for on a thread without a background mark, the road of every interactive
// model call; goal under 1 µs.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "base/record/record.hpp"
#include "base/atomic_write.hpp"
#include "base/time.hpp"
#include "task-governor/claim_records.hpp"
#include "task-governor/governor.hpp"
#include "task-governor/quota_broker.hpp"

namespace zelt::bench {

namespace {

namespace fs = std::filesystem;

void BM_TryClaimWithFiftyLiveClaims(benchmark::State& state) {
  std::string pattern = (fs::temp_directory_path() / "zelt-governor-bench-XXXXXX").string();
  const fs::path dir = ::mkdtemp(pattern.data());
  ::setenv("HOSTNAME", "bench-host", 1);
  for (int i = 0; i < 50; ++i) {
    const governor::Claim claim{"provider", "global", static_cast<std::uint32_t>(::getpid()), "bench-host",
                                static_cast<std::int64_t>(base::unix_now_secs())};
    (void)base::atomic_write(dir / "claims" / governor::claim_file_name("provider", "global", claim.pid,
                                                                        claim.created_at, 1000 + i),
                             record::to_text_compact(claim));
  }
  for (auto _ : state) {
    auto claim = governor::try_claim(dir, "provider", "global", 100);
    if (!claim || !*claim) state.SkipWithError("no claim granted");
    benchmark::DoNotOptimize(claim);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_TryClaimWithFiftyLiveClaims)->Unit(benchmark::kMicrosecond);

void BM_ProviderSlotWithoutABackgroundMark(benchmark::State& state) {
  for (auto _ : state) {
    auto slot = governor::acquire_background_provider_slot({2, 1});
    benchmark::DoNotOptimize(slot);
  }
}
BENCHMARK(BM_ProviderSlotWithoutABackgroundMark);

}  // namespace

}  // namespace zelt::bench

BENCHMARK_MAIN();
