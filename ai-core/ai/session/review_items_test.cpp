#include "ai/session/review_items.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace zelt::session {
namespace {

TEST(ReviewItems, FindingsReadLenientlyAndOnlyHighSeveritiesBlock) {
  const auto finding = [](std::string issue, std::string file, std::optional<std::uint64_t> line, std::string fix,
                          bool blocking) { return ReviewFinding{std::move(issue), std::move(file), line, std::move(fix), blocking}; };
  const struct {
    const char* element;
    std::optional<ReviewFinding> read;
  } cases[] = {
      {R"({"issue":" 空指针 ","file":" src/lib.rs ","line":42,"fix":" 判空 ","severity":"Blocker "})",
       finding("空指针", "src/lib.rs", 42, "判空", true)},
      {R"({"summary":"from summary","severity":"warning"})", finding("from summary", "<unknown>", std::nullopt, "", false)},
      {R"({"issue":"x","line":"+42","severity":"HIGH"})", finding("x", "<unknown>", 42, "", true)},
      {R"({"issue":"x","line":"4 2","severity":"error"})", finding("x", "<unknown>", std::nullopt, "", true)},
      {R"({"issue":"x","line":"-1","severity":"critical"})", finding("x", "<unknown>", std::nullopt, "", true)},
      {R"({"issue":"x","line":"x"})", finding("x", "<unknown>", std::nullopt, "", false)},
      {R"({"issue":"x","line":42.5})", finding("x", "<unknown>", std::nullopt, "", false)},
      {R"({"issue":"x","line":-1,"severity":"Ｂlocker"})", finding("x", "<unknown>", std::nullopt, "", false)},
      {R"({"issue":"   ","summary":"not used"})", std::nullopt},
      {R"({"file":"a.rs"})", std::nullopt},
      {R"("a text")", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.element);
    EXPECT_EQ(read_review_finding(nlohmann::json::parse(c.element)), c.read);
  }
}

TEST(ReviewItems, AcceptanceItemsNeedATextId) {
  EXPECT_EQ(read_acceptance_item(nlohmann::json::parse(R"({"id":" A1 ","status":" met ","evidence":" tests "})")),
            (AcceptanceItem{"A1", "met", "tests"}));
  EXPECT_EQ(read_acceptance_item(nlohmann::json::parse(R"({"id":"A2"})")), (AcceptanceItem{"A2", "unclear", ""}));
  EXPECT_EQ(read_acceptance_item(nlohmann::json::parse(R"({"id":"  "})")), (AcceptanceItem{"", "unclear", ""}));
  EXPECT_FALSE(read_acceptance_item(nlohmann::json::parse(R"({"id":3,"status":"met"})")).has_value());
  EXPECT_FALSE(read_acceptance_item(nlohmann::json::parse(R"({"status":"met"})")).has_value());
}

TEST(ReviewItems, ChangedPathsAreShownRelativeToTheProject) {
  const struct {
    const char* changed;
    std::optional<std::string> shown;
  } cases[] = {
      {"/proj/app/src/main.rs", "src/main.rs"},
      {"/proj/app/src/./lib.rs", "src/lib.rs"},
      {"/other/x.rs", std::nullopt},
      {"/proj/apple/x.rs", std::nullopt},
      {"src\\.\\lib.rs", "src/lib.rs"},
      {"  src/a.rs  ", "src/a.rs"},
      {"..\\x.rs", std::nullopt},
      {"../x.rs", std::nullopt},
      {"/proj/app", std::nullopt},
      {"   ", std::nullopt},
      {"a/../b.rs", "b.rs"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.changed);
    EXPECT_EQ(review_display_path("/proj/app", c.changed), c.shown);
  }
  EXPECT_EQ(review_display_path("/proj/./app/", "/proj/app/src/x.rs"), "src/x.rs") << "the root is normalised too";
}

}  // namespace
}  // namespace zelt::session
