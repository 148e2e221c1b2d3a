// Test helpers of the session loop's tests (session_loop_test.cpp,
// session_loop_during_turn_test.cpp): the status lines among a run's events and the notices in
// each language.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ai/session/session_event.hpp"
#include "ai/session/session_notices.hpp"

namespace zelt::session::testing {

inline std::vector<std::string> status_texts(const std::vector<SessionEvent>& events) {
  std::vector<std::string> texts;
  for (const auto& event : events)
    if (auto* status = std::get_if<Status>(&event)) texts.push_back(status->text);
  return texts;
}

inline std::string zh(std::string_view id) { return session_notice(NoticeLanguage::Chinese, id); }
inline std::string en(std::string_view id) { return session_notice(NoticeLanguage::English, id); }

}  // namespace zelt::session::testing
