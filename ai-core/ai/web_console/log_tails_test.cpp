#include "ai/web_console/log_tails.hpp"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "log/log.hpp"

namespace zelt::web_console {
namespace {

using nlohmann::json;

TEST(LogTails, CountsAreClampedAndThePathIsAlwaysThere) {
  const std::filesystem::path chat = log::chat_log_path();
  std::filesystem::remove(chat);
  // Before any line is written: no lines, and the path where the file will be.
  EXPECT_EQ(json::parse(chat_log_tail_json(10)), (json{{"lines", json::array()}, {"path", chat.string()}}));

  std::filesystem::create_directories(chat.parent_path());
  {
    std::ofstream out(chat, std::ios::binary);
    for (int i = 1; i <= 2500; ++i) out << "line " << i << (i % 2 ? "\r\n" : "\n");
  }
  const struct {
    std::uint64_t asked;
    std::size_t lines;
    const char* last;
  } cases[] = {{0, 1, "line 2500"}, {1, 1, "line 2500"}, {1999, 1999, "line 2500"},
               {2000, 2000, "line 2500"}, {5000, 2000, "line 2500"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.asked);
    const json reply = json::parse(chat_log_tail_json(c.asked));
    ASSERT_EQ(reply.at("lines").size(), c.lines);
    EXPECT_EQ(reply.at("lines").back(), c.last) << "no empty last line, no carriage return";
    EXPECT_EQ(reply.at("path"), chat.string());
  }
  EXPECT_EQ(json::parse(chat_log_tail_json(5000)).at("lines").front(), "line 501");
  std::filesystem::remove(chat);

  const json app = json::parse(app_log_tail_json(3));
  EXPECT_EQ(app.at("path"), log::main_log_path().string());
  EXPECT_TRUE(app.at("lines").is_array());
  EXPECT_EQ(app_log_tail_json(3).rfind(R"({"lines":)", 0), 0u) << "keys in byte order";
}

}  // namespace
}  // namespace zelt::web_console
