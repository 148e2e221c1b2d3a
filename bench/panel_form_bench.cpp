// One headless frame of the channels page's settings form, drawn from the real settings schema,
// which the form localizes anew every frame. Run by hand: build/bin/zelt_panel_form_bench.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include "agent/panel/schema_form/schema_form.hpp"
#include "agent/panel/testing/headless_ui.hpp"

namespace {

void BM_ChannelGroupsFrame(benchmark::State& state) {
  zelt::panel::testing::HeadlessUi ui;
  nlohmann::json tree = nlohmann::json::object();
  for (auto _ : state) ui.frame([&] { zelt::panel::render_channel_groups(tree); });
}
BENCHMARK(BM_ChannelGroupsFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
