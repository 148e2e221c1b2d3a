// A fresh memory store in the test's temporary data directory, with small helpers to seed rows
// by SQL, read rows back as "a|b|c" lines and collect the store's log lines.
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/testing/early_log_capture.hpp"
#include "memory-store/embed.hpp"
#include "memory-store/schema.hpp"

namespace zelt::memory_store::testing {

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ec;
    std::filesystem::remove_all(memory_db_path().parent_path(), ec);
    auto opened = open_memory_store(HashedEmbedder{});
    ASSERT_TRUE(opened) << opened.error().message;
    store_.emplace(std::move(*opened));
    zelt::testing::EarlyLogCapture::instance().clear();
  }

  MemoryStore& store() { return *store_; }

  void exec(const std::string& sql) {
    auto done = store_->writer.exec(sql);
    ASSERT_TRUE(done) << sql << ": " << done.error().message;
  }

  std::vector<std::string> rows(const std::string& sql) {
    auto s = store_->writer.prepare(sql);
    EXPECT_TRUE(s) << sql << ": " << s.error().message;
    std::vector<std::string> out;
    if (!s) return out;
    while (s->step().value_or(false)) {
      std::string line;
      for (int i = 0; i < s->column_count(); ++i) {
        if (i) line += '|';
        switch (s->column_type(i)) {
          case sqlite::ColumnType::Integer: line += std::to_string(s->int64(i).value()); break;
          case sqlite::ColumnType::Float: line += fmt::format("{}", s->real(i)); break;
          case sqlite::ColumnType::Null: line += "NULL"; break;
          case sqlite::ColumnType::Blob: line += fmt::format("<{} bytes>", s->blob(i).size()); break;
          default: line += s->text(i).value_or("?");
        }
      }
      out.push_back(line);
    }
    return out;
  }

  // "LEVEL target message" of each line logged since the last call.
  static std::vector<std::string> logged() {
    std::vector<std::string> lines;
    for (const auto& e : zelt::testing::EarlyLogCapture::instance().entries())
      lines.push_back(e.level + " " + e.target + " " + e.message);
    zelt::testing::EarlyLogCapture::instance().clear();
    return lines;
  }

  std::optional<MemoryStore> store_;
};

// A unit vector whose cosine with the hashed embedding of `text` is `cosine`: that embedding
// turned towards a bucket it leaves empty.
inline Embedding vector_at_cosine(std::string_view text, float cosine) {
  Embedding q = hashed_embedding(text);
  std::size_t empty = 0;
  while (q[empty] != 0.0f) ++empty;
  const double sine = std::sqrt(1.0 - static_cast<double>(cosine) * cosine);
  for (float& v : q) v = static_cast<float>(v * static_cast<double>(cosine));
  q[empty] = static_cast<float>(sine);
  return q;
}

}  // namespace zelt::memory_store::testing
