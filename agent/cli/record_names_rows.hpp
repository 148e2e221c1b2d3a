// The rows of the record name tests (record_names_test.cpp, record_names_settings_test.cpp): a
// record, the shortest array that fails to read as it, and the reader's error text.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/record/record.hpp"

namespace zelt::record_names {

// The reader's error for a whole `text` that `read` reads, empty when it reads: the error of
// record::from_text. Not a template, so that each row instantiates only its record's reader.
inline std::string read_error_with(std::string_view text, bool (*read)(record::TextReader&)) {
  record::TextReader r(text);
  r.context = &record::ReadContext::standard();
  if (read(r) && r.finish()) return {};
  return r.error().to_error(text).message;
}

// Reads one T at the reader's position into a default instance.
template <class T>
bool read_text_into(record::TextReader& r) {
  T out{};
  return record::read_text(r, out);
}

// The reader's error for `text` read as T, empty when it reads.
template <class T>
std::string read_error(std::string_view text) {
  return read_error_with(text, &read_text_into<T>);
}

struct Row {
  const char* name;
  std::string (*read)(std::string_view);
  const char* text;      // the shortest array of the record (or of one of its variants)
  const char* expected;  // empty: the array reads
};

inline void expect_rows(std::span<const Row> rows) {
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.read(row.text), row.expected);
  }
}

}  // namespace zelt::record_names
