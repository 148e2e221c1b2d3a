// Facts about network address literals, for the checks that must tell a peer on this machine
// from any other. Pure functions; any thread.
#pragma once

#include <string_view>

namespace zelt::base {

// Whether `address` is an IP address literal of this machine's loopback: 127.0.0.0/8, or ::1
// exactly (an IPv4-mapped form is not loopback). Host names and bracketed forms are not literals.
bool is_loopback_address(std::string_view address);

}  // namespace zelt::base
