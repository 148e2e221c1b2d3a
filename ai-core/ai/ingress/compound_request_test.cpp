#include "ai/ingress/compound_request.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::ingress {
namespace {

TEST(CompoundRequest, SplitsAtTheFirstConnectorElseAtASentenceMark) {
  using Parts = std::vector<std::string>;
  const struct {
    std::string text;
    Parts parts;
  } cases[] = {
      {"帮我修复登录页面的报错，顺便把文档更新一下", {"帮我修复登录页面的报错，", "把文档更新一下"}},
      {"顺便问一下天气", {"顺便问一下天气"}},  // a connector at the start does not cut
      {"Fix the tests. BTW update docs", {"Fix the tests.", "update docs"}},
      {"fix it btw ok", {"fix it btw ok"}},          // a tail of 2 characters
      {"A btw please do X", {"please do X"}},         // the head of 1 character is dropped
      {"好的。明天再说吧", {"好的。明天再说吧"}},         // a head of 3 characters
      {"这个函数有问题。请帮我重写一下它", {"这个函数有问题。", "请帮我重写一下它"}},
      {"Hello!!! ", {"Hello!!!"}},                     // first mark: a tail of 2 characters
      {"先跑测试然后顺便更新文档", {"先跑测试然后", "更新文档"}},  // "顺便" before "然后顺便"
      {"ship it also, add the changelog", {"ship it", "add the changelog"}},
      {"x", {}},
      {"", {}},
      {" \t\n ", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_compound_request(c.text), c.parts);
  }
}

// A message of three requests comes apart into all three, in order, whichever connector is tried
// first; a message of one request stays whole.
TEST(CompoundRequest, SegmentsCutEveryPartAgain) {
  using Segments = std::vector<std::string>;
  const struct {
    std::string text;
    Segments segments;
  } cases[] = {
      {"修复登录页的报错，另外更新文档，顺便跑一遍测试", {"修复登录页的报错，", "更新文档，", "跑一遍测试"}},
      {"fix the parser btw bump the version also, tag the release",
       {"fix the parser", "bump the version", "tag the release"}},
      {"修一下登录页", {"修一下登录页"}},
      {"", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(split_message_segments(c.text), c.segments);
  }
}

}  // namespace
}  // namespace zelt::ingress
