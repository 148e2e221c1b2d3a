// libFuzzer target of the mail readers, which take bytes from mail servers and messages: the first
// byte picks one, the rest is its input. 0: a message through the MIME readers (headers, encoded
// words, the body text, attachments, the summary); 1: an IMAP FETCH response; 2: a transfer
// encoding's decoding; 3: SMTP reply lines and 4: IMAP response lines with literals, both read
// from a real socket as the clients read them; 5: an address in a header. Built by `make fuzz`.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "mail/email_address.hpp"
#include "mail/imap_client.hpp"
#include "mail/mail_stream.hpp"
#include "mail/mime_message.hpp"
#include "mail/smtp_client.hpp"

namespace {

// A plain stream whose peer has sent `bytes` and then ended its side.
template <typename Read>
void read_from_socket(std::string_view bytes, Read read) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fds[1], bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  ::shutdown(fds[1], SHUT_WR);
  auto stream = zelt::mail::MailStream::plain(zelt::platform::UniqueFd(fds[0]));
  read(stream);
  ::close(fds[1]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt::mail;
  if (size == 0) return 0;
  const std::uint8_t pick = data[0] % 6;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (pick) {
    case 0: {
      (void)header_value(input, "Subject");
      (void)decode_encoded_words(header_value(input, "From"));
      (void)extract_body_text(input);
      (void)preview_text(input);
      for (const EmailAttachment& attachment : collect_attachments(input)) {
        (void)safe_filename(attachment.file_name);
        (void)transfer_decode(attachment.body, attachment.transfer_encoding);
      }
      (void)message_summary("1", input);
      break;
    }
    case 1: {
      (void)fetch_literal(input);
      const auto summaries = parse_fetch_response(input);
      (void)format_listing(summaries, summaries.size(), summaries.size(), "INBOX");
      break;
    }
    case 2:
      for (const std::string_view encoding : {"base64", "quoted-printable", "7bit", "8bit", "binary"})
        (void)transfer_decode(input, encoding);
      break;
    case 3:
      read_from_socket(input, [](MailStream& stream) {
        for (int i = 0; i < 8; ++i)
          if (!read_smtp_reply(stream)) break;
      });
      break;
    case 4:
      read_from_socket(input, [](MailStream& stream) {
        (void)imap_command(stream, "A1", "NOOP");
        for (int i = 0; i < 8; ++i) {
          const auto line = read_imap_line(stream);
          if (!line) break;
          (void)tagged_status(*line, "A1");
          if (const auto count = literal_size(*line))
            if (!read_imap_literal(stream, *count)) break;
        }
      });
      break;
    default:
      (void)extract_email_address(input);
      break;
  }
  return 0;
}
