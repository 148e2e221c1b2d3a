#include "ai/tool_catalog/search_walk.hpp"

#include <map>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zelt::tools {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// What the scripted walker does for one root: the matches it finds (cut at the cap as the real
// walk does), how far it moves the clock, and whether it fails.
struct RootScript {
  std::vector<std::string> matches;
  SearchClock::duration takes{};
  bool fails = false;
};

// A walker over scripted roots and a clock that only the walks move.
class ScriptedWalk {
 public:
  explicit ScriptedWalk(std::map<fs::path, RootScript> roots) : roots_(std::move(roots)) {}

  SearchWalkRoot<std::string> walker() {
    return [this](const fs::path& root, const fs::path& current, const std::string& query,
                  std::vector<std::string>& local, std::size_t cap,
                  SearchClock::time_point deadline) -> std::expected<SearchWalkStatus, std::string> {
      EXPECT_EQ(root, current);
      EXPECT_EQ(query, "needle");
      walked.push_back(root);
      deadlines.push_back(deadline);
      const RootScript& script = roots_.at(root);
      now_ += script.takes;
      if (script.fails) return std::unexpected("权限不足");
      for (const auto& m : script.matches) {
        if (local.size() >= cap) return SearchWalkStatus::CapReached;
        local.push_back(m);
      }
      return now_ >= deadline ? SearchWalkStatus::DeadlinePassed : SearchWalkStatus::Finished;
    };
  }
  std::function<SearchClock::time_point()> clock() {
    return [this] { return now_; };
  }

  // Runs the worker over `roots` and gives the flag it sent.
  bool run(std::vector<fs::path> roots, std::size_t cap, std::chrono::nanoseconds budget = 20s) {
    SearchWalkJob<std::string> job{std::move(roots), "needle", budget, cap, shared, done};
    search_walk_worker<std::string>(std::move(job), walker(), clock());
    auto flag = done->try_receive();
    EXPECT_TRUE(flag.has_value());
    EXPECT_FALSE(done->try_receive().has_value()) << "one flag only";
    return flag.value_or(false);
  }
  std::vector<std::string> matches() {
    std::lock_guard lock(shared->mu);
    return shared->matches;
  }

  std::shared_ptr<SharedSearchMatches> shared = std::make_shared<SharedSearchMatches>();
  std::shared_ptr<base::Channel<bool>> done = std::make_shared<base::Channel<bool>>();
  std::vector<fs::path> walked;
  std::vector<SearchClock::time_point> deadlines;

 private:
  std::map<fs::path, RootScript> roots_;
  SearchClock::time_point now_{1000s};
};

TEST(SearchWalkWorker, WalksEveryRootInOrderIntoTheSharedList) {
  ScriptedWalk walk({{"/a", {{"/a/1:needle"}, 1s}}, {"/b", {{}, 1s}}, {"/c", {{"/c/1:needle", "/c/2:needle"}, 1s}}});
  EXPECT_FALSE(walk.run({"/a", "/b", "/c"}, 10, 20s));
  EXPECT_THAT(walk.walked, ElementsAre("/a", "/b", "/c"));
  EXPECT_THAT(walk.matches(), ElementsAre("/a/1:needle", "/c/1:needle", "/c/2:needle"));
  // One deadline for the whole walk: the worker's start plus the budget.
  EXPECT_THAT(walk.deadlines, ElementsAre(SearchClock::time_point{1020s}, SearchClock::time_point{1020s},
                                           SearchClock::time_point{1020s}));
  // The worker dropped its share of the common state.
  EXPECT_EQ(walk.shared.use_count(), 1);
  EXPECT_EQ(walk.done.use_count(), 1);
}

TEST(SearchWalkWorker, CapReachedStopsBeforeTheNextRootKeepingTheSurplus) {
  ScriptedWalk walk({{"/a", {{"a1", "a2"}}}, {"/b", {{"b1", "b2", "b3"}}}, {"/c", {{"c1"}}}});
  EXPECT_FALSE(walk.run({"/a", "/b", "/c"}, 3));
  EXPECT_THAT(walk.walked, ElementsAre("/a", "/b"));
  // The cap is tested after a whole root: /b's walk stopped at its own cap of three.
  EXPECT_THAT(walk.matches(), ElementsAre("a1", "a2", "b1", "b2", "b3"));
}

TEST(SearchWalkWorker, DeadlinePassedInTheFirstRootStillAppendsItThenReportsTimedOut) {
  ScriptedWalk walk({{"/a", {{"a1"}, 25s}}, {"/b", {{"b1"}}}});
  EXPECT_TRUE(walk.run({"/a", "/b"}, 100, 20s));
  EXPECT_THAT(walk.walked, ElementsAre("/a"));
  EXPECT_THAT(walk.matches(), ElementsAre("a1"));
}

TEST(SearchWalkWorker, AFailedWalkDropsThatRootAndStops) {
  ScriptedWalk walk({{"/a", {{"a1"}}}, {"/b", {{"b1"}, {}, true}}, {"/c", {{"c1"}}}});
  EXPECT_FALSE(walk.run({"/a", "/b", "/c"}, 100));
  EXPECT_THAT(walk.walked, ElementsAre("/a", "/b"));
  EXPECT_THAT(walk.matches(), ElementsAre("a1"));
}

TEST(SearchWalkWorker, AnEmptyRootListSendsFalseAtOnce) {
  ScriptedWalk walk({});
  EXPECT_FALSE(walk.run({}, 10));
  EXPECT_THAT(walk.walked, IsEmpty());
  EXPECT_THAT(walk.matches(), IsEmpty());
}

TEST(SearchWalkWorker, ALateFlagAfterTheToolGaveUpIsIgnored) {
  // The tool stopped waiting and dropped its end; the worker's send finds a closed channel.
  ScriptedWalk walk({{"/a", {{"a1"}}}});
  walk.done->close();
  SearchWalkJob<std::string> job{{"/a"}, "needle", 20s, 10, walk.shared, walk.done};
  std::jthread thread([&] { search_walk_worker<std::string>(std::move(job), walk.walker(), walk.clock()); });
  thread.join();
  EXPECT_THAT(walk.matches(), ElementsAre("a1"));
  EXPECT_FALSE(walk.done->try_receive().has_value());
}

}  // namespace
}  // namespace zelt::tools
