// The error texts of the e-mail transport: the mail program could not be run, or an attachment
// file could not be read. Each takes over the underlying error's text. Pure; any thread.
#pragma once

#include <string>
#include <string_view>

namespace zelt::mail {

// "curl 执行失败: {error}".
std::string curl_failure_text(std::string error);

// "无法读取附件 {path}: {error}".
std::string attachment_read_failure_text(std::string_view path, std::string error);

}  // namespace zelt::mail
