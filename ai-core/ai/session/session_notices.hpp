// The short notices a session answers with, looked up by message id in the catalogue of the
// session's language. Where that catalogue has no text for an id, the en-US text is used; where no
// catalogue has one (or none could be loaded), the notice is the bare id itself.
#pragma once

#include <string>
#include <string_view>

namespace zelt::session {

inline constexpr std::string_view kNoticeNoActiveTurn = "common-core-status-no-active-turn";
inline constexpr std::string_view kNoticeNoPendingApprove = "common-core-status-no-pending-approve";
inline constexpr std::string_view kNoticeNoPendingReject = "common-core-status-no-pending-reject";

enum class NoticeLanguage { Chinese, English };

// The text of notice `id` in `language`.
std::string session_notice(NoticeLanguage language, std::string_view id);

}  // namespace zelt::session
