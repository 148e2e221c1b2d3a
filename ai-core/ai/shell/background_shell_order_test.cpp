#include <algorithm>

#include <gtest/gtest.h>

#include "ai/shell/background_shell.hpp"

namespace zelt::shell {
namespace {

TEST(BackgroundShellOrder, LaterStartFirstAndTiesKeepTheirOrder) {
  std::vector<BackgroundShell> shells(4);
  const std::vector<std::pair<std::string, std::uint64_t>> entries{{"bg_1", 100}, {"bg_2", 300}, {"bg_3", 100}, {"bg_4", 200}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    shells[i].id = entries[i].first;
    shells[i].started_at = entries[i].second;
  }
  std::stable_sort(shells.begin(), shells.end(), background_shell_order);
  std::vector<std::string> ids;
  for (const auto& s : shells) ids.push_back(s.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"bg_2", "bg_4", "bg_1", "bg_3"}));
}

}  // namespace
}  // namespace zelt::shell
