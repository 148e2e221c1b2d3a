// One row of a record's reading table: a text either reads on both roads as the expected record
// (which then survives its round trips) or fails on both with the expected message, given without
// the text road's position.
#pragma once

#include <optional>
#include <string_view>

#include <gtest/gtest.h>

#include "base/testing/record_reads.hpp"

namespace zelt::testing {

template <class T>
void expect_row(std::string_view text, const std::optional<T>& expected, std::string_view error) {
  SCOPED_TRACE(text);
  if (expected) {
    EXPECT_EQ(read_both<T>(text), *expected);
    expect_round_trip(*expected);
  } else {
    EXPECT_EQ(text_error<T>(text), error);
    EXPECT_EQ(value_error<T>(text), error);
  }
}

}  // namespace zelt::testing
