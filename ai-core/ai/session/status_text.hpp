// The status lines the session loop writes in the session's interface language (a rejected tool
// call, a finished delegation): one message of the built-in catalogues rendered in en-US or zh-CN
// with its arguments. Any thread.
#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "i18n/message_bundle.hpp"

namespace zelt::session {

// The status messages and their arguments:
//   msg::kCommonCoreStatusDelegationDone   (none)
//   msg::kCommonCoreStatusRejectedStopped  tool
//   msg::kCommonCoreStatusRejectedTool     tool, remaining
//
// `key` rendered with `args` in en-US when `english`, else zh-CN, with the catalogues' fallback
// (other regions of the language, then en-US; without any text, the key with the arguments put
// in). Never fails.
std::string render_status_text(bool english, std::string_view key, std::span<const i18n::MessageArg> args);
inline std::string render_status_text(bool english, std::string_view key,
                                      std::initializer_list<i18n::MessageArg> args = {}) {
  return render_status_text(english, key, std::span<const i18n::MessageArg>(args.begin(), args.size()));
}

}  // namespace zelt::session
