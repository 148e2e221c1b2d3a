// The breaker that keeps two front ends pushing different project roots in quick alternation from
// making a session flip between them: a switch that undoes the previous one within the flapping
// window is made, and from then on requests for the root it left are refused until the window
// passes without one. Times come from the caller's monotonic clock. One per session, driver
// thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelt::session {

struct RootSwitch {
  std::string from;
  std::string to;
  std::chrono::steady_clock::time_point at;
};

struct RootFlapBreaker {
  // The last switch made and recorded.
  std::optional<RootSwitch> last_switch;
  // While set the breaker is tripped and switches to this root are refused.
  std::optional<std::string> refused_root;
  // When the breaker tripped or a switch to the refused root was last refused.
  std::chrono::steady_clock::time_point last_attempt{};
  std::optional<std::chrono::steady_clock::time_point> last_warning;
  std::uint64_t refused_count = 0;
};

// A duration counts as past the window only when strictly longer.
inline constexpr std::chrono::seconds kRootFlapWindow{3};

// Whether the switch from `from` to `to` at `now` is refused; trips, releases and logs.
bool root_flap_check(RootFlapBreaker& breaker, std::string_view from, std::string_view to,
                     std::chrono::steady_clock::time_point now);
// Records a switch that was made.
void root_flap_record(RootFlapBreaker& breaker, std::string_view from, std::string_view to,
                      std::chrono::steady_clock::time_point now);

}  // namespace zelt::session
