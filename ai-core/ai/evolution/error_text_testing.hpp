// The tests' view of an operation's outcome: its error text, empty when it succeeded.
#pragma once

#include <string>

#include "base/error.hpp"

namespace zelt::evolution::testing {

template <class T>
std::string error_of(const Result<T>& outcome) {
  return outcome ? std::string() : outcome.error().message;
}

}  // namespace zelt::evolution::testing
