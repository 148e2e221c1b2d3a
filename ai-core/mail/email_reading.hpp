// Reading the user's INBOX for the mail tools: the newest unread (or newest) messages listed, or
// one message by UID; the raw text of one message, through the native IMAP client first and curl
// after it; one attachment saved into a folder. Reading never marks a message seen. Blocking (the
// calling tool's thread).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "mail/imap_client.hpp"
#include "mail/mail_target.hpp"

namespace zelt::mail {

// Which messages a listing takes.
enum class MailSelection { Unread, All };

// The native fetch that `fetch_message_raw` tries first; imap_session unless a caller gives
// another.
using NativeImapFetch =
    std::function<std::expected<std::string, std::string>(const MailAccount& account, std::string_view uid,
                                                          WholeMessage whole)>;
NativeImapFetch native_imap_fetch();

// With a UID (not blank): the listing of that one message. Without: the newest `limit` UIDs of
// the search, newest first, fetched in one call and listed, with the hints for an empty search.
// A UID that is not digits is refused before anything is sent.
std::expected<std::string, std::string> imap_search_curl(const MailAccount& account, std::size_t limit,
                                                         std::optional<std::string_view> uid, MailSelection selection);

// The message `uid` as text (invalid UTF-8 replaced): the native client's answer, else curl's
// (each failure of the native client is a WARN at `email.imap`). curl's answer is cut at 524288
// octets also when the whole message is asked for.
std::expected<std::string, std::string> fetch_message_raw(const MailAccount& account, std::string_view uid,
                                                          WholeMessage whole,
                                                          const NativeImapFetch& native = native_imap_fetch());

// One saved attachment.
struct SavedAttachment {
  std::filesystem::path path;
  std::string file_name;  // the sanitised name
  std::string content_type;
  std::optional<std::string> preview;
  std::uint64_t size = 0;
};

inline constexpr std::uint64_t kMaxSavedAttachment = 20971520;

// Saves the attachment `selector` (a number from 1 or a piece of its name) of message `uid` as
// "uid{uid}-{name}" in `folder` (made when missing), replacing a file of that name. A message
// without attachments answers with its text preview when it has one.
std::expected<SavedAttachment, std::string> fetch_email_attachment(const MailAccount& account, std::string_view uid,
                                                                   std::string_view selector,
                                                                   const std::filesystem::path& folder,
                                                                   const NativeImapFetch& native = native_imap_fetch());

}  // namespace zelt::mail
