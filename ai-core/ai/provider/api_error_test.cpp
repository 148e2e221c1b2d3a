#include "ai/provider_error/api_error.hpp"

#include <gtest/gtest.h>

namespace zelt::provider {
namespace {

TEST(ApiError, EveryVariantHasItsDisplayText) {
  const struct {
    ApiError error;
    const char* shown;
  } cases[] = {
      {ApiError::config("x"), "配置错误: x"},
      {ApiError::network("x"), "网络错误: x"},
      {ApiError::rate_limited("slow down", 12), "速率限制: slow down（等待 12s）"},
      {ApiError::insufficient_balance("x"), "余额不足: x。请前往对应模型平台充值。"},
      {ApiError::auth("x"), "认证失败: x"},
      {ApiError::token_limit("x", 10, 20), "Token 超限: x（已用 10/20）"},
      {ApiError::context_overflow("x"), "上下文超限: x"},
      {ApiError::parse("x"), "解析错误: x"},
      {ApiError::tool("read_file", "x"), "工具 `read_file` 错误: x"},
      {ApiError::permission("x"), "权限不足: x"},
      {ApiError::crypto("x"), "加密错误: x"},
      {ApiError::io("x"), "IO 错误: x"},
      {ApiError::cancelled(), "已取消"},
      {ApiError::other("just this"), "just this"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(fmt_api_error(c.error), c.shown);
  }
}

}  // namespace
}  // namespace zelt::provider
