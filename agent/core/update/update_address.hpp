// The check of an update address that a user or the environment supplies: https, or any scheme
// on the local host.
#pragma once

#include <string_view>

#include "base/error.hpp"

namespace zelt::core {

// True for the host texts "localhost", "127.0.0.1", "::1" and "[::1]", exactly.
bool is_local_update_host(std::string_view host);

// True when `url` parses as an absolute address whose host is local (above).
bool is_local_update_address(std::string_view url);

// Trims `url`; empty: "更新地址为空"; not an absolute URL: "更新地址无效: {}" with the parser's
// message; neither https nor a local host: "更新地址必须使用 HTTPS（仅 localhost 允许 HTTP）: {}"
// with the trimmed text. Changes nothing.
Result<void> validate_update_url(std::string_view url);

}  // namespace zelt::core
