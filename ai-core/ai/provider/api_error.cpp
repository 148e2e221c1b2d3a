#include "ai/provider/api_error.hpp"

#include <fmt/format.h>

namespace zelt::provider {

std::string fmt_api_error(const ApiError& e) {
  using Kind = ApiError::Kind;
  switch (e.kind) {
    case Kind::Config: return fmt::format("配置错误: {}", e.message);
    case Kind::Network: return fmt::format("网络错误: {}", e.message);
    case Kind::RateLimited: return fmt::format("速率限制: {}（等待 {}s）", e.message, e.retry_after_secs);
    case Kind::InsufficientBalance:
      return fmt::format("余额不足: {}。请前往对应模型平台充值。", e.message);
    case Kind::Auth: return fmt::format("认证失败: {}", e.message);
    case Kind::TokenLimit:
      return fmt::format("Token 超限: {}（已用 {}/{}）", e.message, e.used, e.limit);
    case Kind::ContextOverflow: return fmt::format("上下文超限: {}", e.message);
    case Kind::Parse: return fmt::format("解析错误: {}", e.message);
    case Kind::Tool: return fmt::format("工具 `{}` 错误: {}", e.tool_name, e.message);
    case Kind::Permission: return fmt::format("权限不足: {}", e.message);
    case Kind::Crypto: return fmt::format("加密错误: {}", e.message);
    case Kind::Io: return fmt::format("IO 错误: {}", e.message);
    case Kind::Cancelled: return "已取消";
    case Kind::Other: return e.message;
  }
  return e.message;
}

}  // namespace zelt::provider
