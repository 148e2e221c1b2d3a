#include "ai/remote/force_reply_marker.hpp"

#include <gtest/gtest.h>

namespace zelt::remote {
namespace {

TEST(ForceReplyMarker, IsStrippedOnlyAtTheStart) {
  static_assert(kForceReplyMarker.size() == 21);
  const struct {
    std::string_view text;
    ForceReplyText result;
  } rows[] = {
      {"<!--tg:force_reply-->", {"", true}},
      {"", {"", false}},
      {" <!--tg:force_reply-->请输入标题", {" <!--tg:force_reply-->请输入标题", false}},
      {"<!--tg:force_reply-->请输入搜索关键词", {"请输入搜索关键词", true}},
      {"<!--tg:force_reply--", {"<!--tg:force_reply--", false}},
      {"<!--TG:force_reply-->x", {"<!--TG:force_reply-->x", false}},
      {"<!--tg:force_reply--><!--tg:force_reply-->", {"<!--tg:force_reply-->", true}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.text));
    EXPECT_EQ(strip_force_reply_marker(row.text), row.result);
  }
}

}  // namespace
}  // namespace zelt::remote
