// The error value of every fallible operation: a message text meant for the person reading it,
// already localised where it reaches a user. Operations return std::expected<T, Error>.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include <fmt/format.h>

namespace zelt {

struct Error {
  std::string message;

  Error() = default;
  explicit Error(std::string text) : message(std::move(text)) {}

  template <typename... Args>
  static Error format(fmt::format_string<Args...> pattern, Args&&... args) {
    return Error(fmt::format(pattern, std::forward<Args>(args)...));
  }

  bool operator==(const Error&) const = default;
};

template <typename T>
using Result = std::expected<T, Error>;

// The failed result of an operation returning a Result: `return fail("…");`.
inline std::unexpected<Error> fail(std::string text) { return std::unexpected(Error(std::move(text))); }

// The error of a failed system call from its errno value, in the system's own words.
Error os_error(int err);

namespace detail {
template <typename T, typename E>
T try_unwrap(std::expected<T, E>&& r) {
  if constexpr (!std::is_void_v<T>) return std::move(r).value();
}
}  // namespace detail

}  // namespace zelt

// Evaluates `expr` (a std::expected); on error returns its error from the enclosing function,
// otherwise yields the value (nothing for std::expected<void, E>).
#define ZELT_TRY(expr)                                                    \
  ({                                                                      \
    auto&& zelt_try_result_ = (expr);                                     \
    if (!zelt_try_result_)                                                \
      return std::unexpected(std::move(zelt_try_result_).error());        \
    ::zelt::detail::try_unwrap(std::move(zelt_try_result_));              \
  })
