#include "mail/email_attachment.hpp"

#include "base/text_case.hpp"

namespace zelt::mail {

bool attachment_name_matches(std::string_view wanted, const EmailAttachment& attachment) {
  return base::ascii_lower(attachment.file_name).find(wanted) != std::string::npos;
}

}  // namespace zelt::mail
