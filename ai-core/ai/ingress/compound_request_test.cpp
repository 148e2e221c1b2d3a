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

}  // namespace
}  // namespace zelt::ingress
