// One attachment of a fetched e-mail message, as the MIME parser finds it, and the file-name test
// by which the `download_email_attachment` tool's selector picks an attachment from a piece of
// its name. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::mail {

struct EmailAttachment {
  std::string file_name;  // as the part's MIME headers give it; may be empty
  std::string content_type;       // the part's Content-Type value as written, parameters included
  std::string transfer_encoding;  // its Content-Transfer-Encoding value as written; may be empty
  std::string body;               // the part's body, still transfer-encoded, trimmed
  bool operator==(const EmailAttachment&) const = default;
};

// True when `wanted` occurs, as one run of bytes, in the attachment's file name with its ASCII
// letters lower-cased; every other byte must agree exactly, so non-ASCII letters keep their case
// ("rÉsumÉ" does not find "résumé.pdf"). `wanted` is compared as given: the caller lower-cases its
// ASCII letters first. An empty `wanted` matches every name, the empty one too.
bool attachment_name_matches(std::string_view wanted, const EmailAttachment& attachment);

}  // namespace zelt::mail
