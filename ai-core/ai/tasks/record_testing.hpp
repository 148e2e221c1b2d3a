// The record read helpers of the tests, under the task tests' own names.
#pragma once

#include "base/testing/record_reads.hpp"

namespace zelt::tasks::testing {

using zelt::testing::expect_round_trip;
using zelt::testing::read_both;
using zelt::testing::text_error;
using zelt::testing::value_error;

}  // namespace zelt::tasks::testing
