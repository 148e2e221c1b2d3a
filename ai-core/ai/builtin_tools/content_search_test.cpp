// The content search against the real `rg` in a temporary workspace, and its slow walk with
// the real folder walker or a walker the test holds.
#include "ai/builtin_tools/content_search.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>

#include "ai/tool_catalog/registry/turn_context.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools::builtin {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr std::string_view kHint =
    "\n💡 query 含正则/glob 元字符，本次按**正则**匹配；要按字面量精确查找请传 `literal=true`。";
constexpr std::string_view kMissingNotice =
    "⚠️ 本机没有可用的 ripgrep（rg），已回退慢速遍历：更慢，且可能没扫完；「无匹配」不等于「不存在」。";

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string repeated_lines(std::string_view word, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += std::string(word) + " " + std::to_string(i) + "\n";
  return text;
}

class ContentSearchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.path() / "ws";
    fs::create_directories(root_);
    deps_.warn = [this](std::string_view line) { warnings_.emplace_back(line); };
  }

  std::expected<std::string, std::string> search(nlohmann::json arguments) {
    return search_in_roots(arguments, {root_}, deps_);
  }

  // `rg` is looked for nowhere and its bare name starts nothing.
  void without_ripgrep() {
    deps_.ripgrep.candidates.clear();
    deps_.ripgrep.bare_name = "zelt-test-no-such-rg";
  }

  zelt::testing::ScopedTempDir dir_;
  fs::path root_;
  ContentSearchDeps deps_;
  std::vector<std::string> warnings_;
};

TEST_F(ContentSearchTest, TheFixedLookupListFindsDebiansRipgrep) {
  EXPECT_EQ(find_ripgrep(), "/usr/bin/rg");
  EXPECT_EQ(find_ripgrep({{dir_.path() / "none"}, "rg"}), "rg");
}

TEST_F(ContentSearchTest, HitsAreGroupedByFileWithTheFullDisplayPath) {
  write(root_ / "a.txt", "foo one\nbar\nfoo three\n");
  write(root_ / "sub" / "b.txt", "x\nfoo b\n");
  const auto result = search({{"query", "foo"}});
  ASSERT_TRUE(result) << result.error();
  const std::string a = (root_ / "a.txt").string();
  const std::string b = (root_ / "sub" / "b.txt").string();
  EXPECT_THAT(*result, HasSubstr(a + " (2):\n  1: foo one\n  3: foo three"));
  EXPECT_THAT(*result, HasSubstr(b + ":2:foo b"));
  EXPECT_THAT(*result, Not(HasSubstr("…（仅显示前")));
  EXPECT_TRUE(warnings_.empty());
}

TEST_F(ContentSearchTest, TheCapLineStandsFirstAtMaxResults) {
  write(root_ / "many.txt", repeated_lines("hit", 40));
  const struct {
    nlohmann::json arguments;
    int cap;
  } cases[] = {
      {{{"query", "hit"}}, 30},
      {{{"query", "hit"}, {"max_results", "5"}}, 30},  // a string is not a count
      {{{"query", "hit"}, {"max_results", 3}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    const auto result = search(c.arguments);
    ASSERT_TRUE(result);
    EXPECT_THAT(*result, StartsWith(fmt::format("…（仅显示前 {} 项，可能还有更多；请用更具体的关键词）\n", c.cap)));
    EXPECT_THAT(*result, HasSubstr(fmt::format("many.txt ({}):", c.cap)));
  }
}

TEST_F(ContentSearchTest, NoMatchAndTheRegexHint) {
  write(root_ / "a.txt", "foo(bar) and foo.bar\n");
  const struct {
    nlohmann::json arguments;
    std::string expected;
  } cases[] = {
      {{{"query", "absent"}}, "无匹配"},
      {{{"query", "absent.word"}}, "无匹配"},                        // the dot is no hint
      {{{"query", "foo("}}, "无匹配" + std::string(kHint)},          // rg rejects the expression
      {{{"query", "hit"}, {"max_results", 0}}, "无匹配"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.dump());
    EXPECT_EQ(search(c.arguments), c.expected);
  }
  EXPECT_TRUE(warnings_.empty());  // exit code 1 and 2 are no failures
}

TEST_F(ContentSearchTest, LiteralAddsFixedStringsAndNoHint) {
  write(root_ / "a.txt", "call foo(bar\n");
  std::vector<std::string> arguments;
  auto real_run = deps_.run;
  deps_.run = [&](base::ProcessCommand command, std::chrono::nanoseconds limit, std::string_view label) {
    arguments = command.arguments;
    EXPECT_EQ(label, "rg -e foo( .");
    EXPECT_EQ(command.working_dir, root_);
    return real_run(std::move(command), limit, label);
  };
  const auto result = search({{"query", "foo("}, {"literal", true}});
  EXPECT_EQ(result, (root_ / "a.txt").string() + ":1:call foo(bar");
  EXPECT_EQ(arguments, (std::vector<std::string>{"--fixed-strings", "--line-number", "--no-heading", "--null", "--color",
                                                 "never", "--max-filesize", "512K", "-m", "30", "-e", "foo(", "."}));
}

TEST_F(ContentSearchTest, AMissingQueryFails) {
  EXPECT_EQ(search({{"query", 3}}), std::unexpected(std::string("缺少 `query`")));
}

TEST_F(ContentSearchTest, WithoutRipgrepTheWalkAnswersUnderItsNotice) {
  without_ripgrep();
  write(root_ / "a.txt", "nothing\nFoo One   \n");
  write(root_ / ".hidden" / "h.txt", "foo hidden\n");
  write(root_ / "node_modules" / "m.txt", "foo module\n");
  const auto result = search({{"query", "foo"}});
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_THAT(warnings_[0], StartsWith("搜索快路径失败 1 个根（首个错误：命令启动失败"));
  EXPECT_THAT(warnings_[0], EndsWith("全部失败 ⇒ 回退慢速遍历"));
  EXPECT_EQ(result, std::string(kMissingNotice) + "\na.txt:Foo One");
}

TEST_F(ContentSearchTest, AWalkWithoutHitsSaysNoMatch) {
  without_ripgrep();
  EXPECT_EQ(search({{"query", "foo"}}), std::string(kMissingNotice) + "\n无匹配");
}

// A walker that finishes the root "first" at once and holds every other root until release().
// The held walks run on detached threads that outlive the search (and the test), so what they
// wait on is shared with them rather than owned by the test's frame.
class HeldWalker {
 public:
  SearchWalkRoot<SearchWalkQuery> walker() {
    return [state = state_](const fs::path& root, const fs::path&, const SearchWalkQuery&,
                            std::vector<std::string>& matches, std::size_t,
                            SearchClock::time_point) -> std::expected<SearchWalkStatus, std::string> {
      if (root.filename() == "first") {
        matches.push_back("early.txt:foo early");
        return SearchWalkStatus::Finished;
      }
      std::unique_lock lock(state->mu);
      state->released_cv.wait(lock, [&] { return state->released; });
      matches.push_back("late.txt:foo late");
      return SearchWalkStatus::Finished;
    };
  }
  void release() {
    {
      std::lock_guard lock(state_->mu);
      state_->released = true;
    }
    state_->released_cv.notify_all();
  }

 private:
  struct State {
    std::mutex mu;
    std::condition_variable released_cv;
    bool released = false;
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

TEST_F(ContentSearchTest, AStuckWalkGivesThePartialResultsAndTheStuckTexts) {
  without_ripgrep();
  fs::create_directories(dir_.path() / "first");
  fs::create_directories(dir_.path() / "second");
  HeldWalker held;
  deps_.walker = held.walker();
  deps_.budget = std::chrono::milliseconds(30);

  const auto with_hits = search_in_roots({{"query", "foo"}}, {dir_.path() / "first", dir_.path() / "second"}, deps_);
  const auto without_hits = search_in_roots({{"query", "foo"}}, {dir_.path() / "second"}, deps_);
  held.release();

  EXPECT_EQ(with_hits, std::string(kMissingNotice) +
                           "\n⏱ 慢速遍历 20s 未返回、**未搜完** —— 以下是卡住前的部分结果（不是「不存在」）\n"
                           "early.txt:foo early\n"
                           "⏱ （慢速遍历 20s 没回来，可能卡在磁盘/网络盘 —— 以上是**卡住前**收到的部分结果）");
  EXPECT_THAT(*without_hits, StartsWith(std::string(kMissingNotice) + "\n⏱ 慢速遍历 20s 没回来（很可能卡在磁盘/网络盘的系统调用上）"));
}

TEST_F(ContentSearchTest, ASetCancelFlagGivesTheAbortTexts) {
  without_ripgrep();
  write(root_ / "a.txt", "foo\n");
  auto turn = std::make_shared<TurnContext>();
  turn->cancel = base::make_cancel_flag();
  turn->cancel->store(true);
  ScopedTurnContext scoped(turn);
  EXPECT_EQ(search({{"query", "foo"}}), std::string(kMissingNotice) + "\n⏹ 搜索被用户中止（结果是部分的，**不代表不存在**）");

  // Hits that came back before the abort keep their header and footer.
  deps_.walker = [](const fs::path&, const fs::path&, const SearchWalkQuery&, std::vector<std::string>& matches,
                    std::size_t, SearchClock::time_point) -> std::expected<SearchWalkStatus, std::string> {
    matches.push_back("a.txt:foo");
    return SearchWalkStatus::Aborted;
  };
  EXPECT_EQ(search({{"query", "foo"}}), std::string(kMissingNotice) +
                                            "\n⏹ 搜索被用户中止 —— 以下是**部分**结果。\na.txt:foo\n"
                                            "⏹ 搜索被用户中止 —— 以上是**部分**结果。");
}

TEST_F(ContentSearchTest, AWalkOnTheCallerCountsAsBudgetLimited) {
  without_ripgrep();
  write(root_ / "a.txt", "foo\n");
  deps_.start_thread = [](const std::function<void()>&) { return false; };
  EXPECT_EQ(search({{"query", "foo"}}), std::string(kMissingNotice) +
                                            "\n⏱ 已达 20s 搜索上限、**未搜完** —— 以下是部分结果（不是「不存在」）\n"
                                            "a.txt:foo\n⏱ （已达 20s 搜索上限，结果可能不完整 —— 建议缩到更具体的目录）");
}

TEST_F(ContentSearchTest, APassedBudgetFailsEveryRoot) {
  write(root_ / "a.txt", "foo\n");
  auto start = SearchClock::now();
  int readings = 0;
  // The second reading (before the first root) is already past the deadline.
  deps_.now = [&] { return start + (readings++ == 0 ? std::chrono::seconds(0) : std::chrono::seconds(21)); };
  const auto result = search({{"query", "foo"}});
  ASSERT_EQ(warnings_.size(), 1u);
  EXPECT_THAT(warnings_[0], StartsWith("搜索快路径失败 1 个根（首个错误：预算用尽（20s））：" + root_.string() + "；"));
  EXPECT_THAT(*result, StartsWith("⚠️ ripgrep 快路径未成功（见日志），已回退慢速遍历；结果可能不完整。\n"));
}

TEST(FailedRoots, ThreeNamedThenACount) {
  EXPECT_EQ(format_failed_roots({"a"}), "a");
  EXPECT_EQ(format_failed_roots({"a", "b", "c"}), "a、b、c");
  EXPECT_EQ(format_failed_roots({"a", "b", "c", "d"}), "a、b、c 等 4 个");
}

}  // namespace
}  // namespace zelt::tools::builtin
