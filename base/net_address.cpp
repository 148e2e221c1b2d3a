#include "base/net_address.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <string>

namespace zelt::base {

bool is_loopback_address(std::string_view address) {
  const std::string text(address);
  unsigned char bytes[16];
  if (::inet_pton(AF_INET, text.c_str(), bytes) == 1) return bytes[0] == 127;
  if (::inet_pton(AF_INET6, text.c_str(), bytes) == 1)
    return std::all_of(bytes, bytes + 15, [](unsigned char b) { return b == 0; }) && bytes[15] == 1;
  return false;
}

}  // namespace zelt::base
