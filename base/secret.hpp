// A secret text (an access token, a password) held so that it cannot reach a log line, an error
// text or a debug print by accident: formatted or streamed it prints as a mask, and its text is
// read only through `reveal()`, at the one place that hands it on (a request header). Header-only.
#pragma once

#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

namespace zelt::base {

class Secret {
 public:
  Secret() = default;
  explicit Secret(std::string text) : text_(std::move(text)) {}

  // The secret itself, for the one use it is kept for.
  const std::string& reveal() const { return text_; }
  bool empty() const { return text_.empty(); }

  bool operator==(const Secret&) const = default;

 private:
  std::string text_;
};

// What every formatted form of a secret shows.
inline constexpr std::string_view kSecretMask = "***";

inline std::ostream& operator<<(std::ostream& out, const Secret&) { return out << kSecretMask; }

}  // namespace zelt::base

template <>
struct fmt::formatter<zelt::base::Secret> : fmt::formatter<std::string_view> {
  template <typename Context>
  auto format(const zelt::base::Secret&, Context& context) const {
    return fmt::formatter<std::string_view>::format(zelt::base::kSecretMask, context);
  }
};
