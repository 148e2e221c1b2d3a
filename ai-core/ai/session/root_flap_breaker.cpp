#include "ai/session/root_flap_breaker.hpp"

#include <fmt/format.h>

#include "log/log.hpp"

namespace zelt::session {
namespace {

constexpr std::string_view kRootFlapBreakerLog = "ai.session";
// A refusal warning waits until more than this many whole seconds passed since the last one.
constexpr std::int64_t kWarningQuietSecs = 4;

}  // namespace

bool root_flap_check(RootFlapBreaker& breaker, std::string_view from, std::string_view to,
                     std::chrono::steady_clock::time_point now) {
  if (!breaker.refused_root) {
    if (!breaker.last_switch) return false;
    if (now - breaker.last_switch->at > kRootFlapWindow) {
      breaker.last_switch.reset();
      return false;
    }
    if (to == breaker.last_switch->from && from == breaker.last_switch->to) {
      const RootSwitch last = *breaker.last_switch;
      log::warn(kRootFlapBreakerLog, fmt::format("检测到项目根来回抖动（{} ↔ {}）⇒ 保留抖动前正在用的 {}，忽略被反复推来的 {}"
                                     "（用户口径：以新打开的为主）",
                                     last.from, last.to, last.from, last.to));
      breaker.refused_root = last.to;
      breaker.last_attempt = now;
      breaker.refused_count = 0;
      breaker.last_switch.reset();
    }
    return false;
  }
  if (now - breaker.last_attempt > kRootFlapWindow) {
    log::info(kRootFlapBreakerLog, fmt::format("项目根抖动已停（此前拒绝 {} 次）⇒ 解除熔断，恢复正常切换", breaker.refused_count));
    breaker.refused_root.reset();
    breaker.last_switch.reset();
    breaker.last_warning.reset();
    return false;
  }
  if (to != *breaker.refused_root) return false;
  ++breaker.refused_count;
  breaker.last_attempt = now;
  const bool warn =
      !breaker.last_warning ||
      std::chrono::duration_cast<std::chrono::seconds>(now - *breaker.last_warning).count() > kWarningQuietSecs;
  if (warn) {
    breaker.last_warning = now;
    log::warn(kRootFlapBreakerLog, fmt::format("项目根来回抖动：忽略本次切到 {} 的请求（当前 {}，已拒绝 {} 次）—— 保留抖动前正在用的那个根",
                                   to, from, breaker.refused_count));
  }
  return true;
}

void root_flap_record(RootFlapBreaker& breaker, std::string_view from, std::string_view to,
                      std::chrono::steady_clock::time_point now) {
  breaker.last_switch = RootSwitch{std::string(from), std::string(to), now};
  if (!breaker.refused_root) breaker.refused_count = 0;
}

}  // namespace zelt::session
