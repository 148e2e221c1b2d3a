#include "mail/mail_transport_errors.hpp"

#include <utility>

namespace zelt::mail {

std::string curl_failure_text(std::string error) { return "curl 执行失败: " + std::move(error); }

std::string attachment_read_failure_text(std::string_view path, std::string error) {
  std::string text = "无法读取附件 ";
  text += path;
  text += ": ";
  text += std::move(error);
  return text;
}

}  // namespace zelt::mail
