#include "ai/tool_catalog/read_window.hpp"

#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/log_lines_testing.hpp"
#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::tools {
namespace {

using config::ReadFileWindowMode;

constexpr std::string_view kWindowHint = "💡 中间内容未显示；用 offset/limit 读指定段，或 full=true 读全文。";
constexpr std::string_view kLargeHint = "💡 大文件请继续用 offset/limit 翻页，勿一次读全文。";
constexpr std::string_view kCopyHint = "💡 这份副本无需重复读取；需要其它区段请用 offset/limit（分页读取不走缓存）。";
constexpr std::string_view kPartialCopy =
    "\n⚠️ 该缓存的只是文件的一部分（外置时被截断）；需要完整内容请用 offset/limit 分段读。";

// "line first" … "line last", one a line, without a final line end.
std::string numbered(std::size_t first, std::size_t last) {
  std::string out;
  for (std::size_t i = first; i <= last; ++i) {
    if (i != first) out += '\n';
    out += fmt::format("line {}", i);
  }
  return out;
}

// Files written into a temporary folder, read through the window with no spill lookup unless a
// test gives one.
class ReadWindowTest : public ::testing::Test {
 protected:
  std::filesystem::path write(std::string_view name, std::string_view bytes) {
    const auto path = dir_ / std::string(name);
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::filesystem::path lines_file(std::size_t n) {
    return write(fmt::format("lines-{}.txt", n), numbered(1, n) + "\n");
  }
  Result<std::string> read(const std::filesystem::path& path, std::string_view arguments = "{}",
                           ReadFileWindowMode mode = ReadFileWindowMode::HeadTail,
                           const FileSpillLookup& lookup = {}) {
    return read_file_windowed(path, nlohmann::json::parse(arguments), mode, lookup);
  }
  static std::uint64_t size_of(const std::filesystem::path& path) { return std::filesystem::file_size(path); }

  zelt::testing::ScopedTempDir dir_;
};

TEST_F(ReadWindowTest, SmallFilesComeBackWholeWindowedOrPaged) {
  const auto whole = [&](std::size_t n) {
    return fmt::format("[UTF-8 · {} 字节 · {} 行]\n\n{}\n", size_of(lines_file(n)), n, numbered(1, n));
  };
  const auto window = [&](std::size_t n, std::size_t head, std::size_t tail) {
    const std::size_t omitted = n - head - tail;
    return fmt::format("[窗口 · UTF-8 · {} 字节 · 共 {} 行 · 显示 1-{} + {}-{} · 省略 {} 行]\n{}\n\n{}\n…（省略 {} 行）…\n{}",
                       size_of(lines_file(n)), n, head, n - tail + 1, n, omitted, kWindowHint,
                       numbered(1, head), omitted, numbered(n - tail + 1, n));
  };
  const auto page = [&](std::size_t n, std::size_t first, std::size_t last) {
    return fmt::format("[UTF-8 · {} 字节 · {} 行] · 第 {}-{} 行\n\n{}", size_of(lines_file(n)), n, first, last,
                       first > last ? std::string() : numbered(first, last));
  };

  const struct {
    const char* name;
    std::size_t lines;
    const char* arguments;
    ReadFileWindowMode mode;
    std::string reply;
  } cases[] = {
      {"400 lines", 400, "{}", ReadFileWindowMode::HeadTail, whole(400)},
      {"401 lines", 401, "{}", ReadFileWindowMode::HeadTail, window(401, 200, 80)},
      {"401 lines in full", 401, R"({"full":true})", ReadFileWindowMode::HeadTail, whole(401)},
      {"401 lines, window off", 401, "{}", ReadFileWindowMode::Off, whole(401)},
      {"full given as a text", 401, R"({"full":"true"})", ReadFileWindowMode::HeadTail, window(401, 200, 80)},
      {"window_lines 10 is 40", 401, R"({"window_lines":10})", ReadFileWindowMode::HeadTail, window(401, 26, 14)},
      {"window_lines 5000 is 2000", 2401, R"({"window_lines":5000})", ReadFileWindowMode::HeadTail,
       window(2401, 1333, 667)},
      {"window_lines as a text", 401, R"({"window_lines":"40"})", ReadFileWindowMode::HeadTail, window(401, 200, 80)},
      {"a window as large as the file", 401, R"({"window_lines":401})", ReadFileWindowMode::HeadTail, whole(401)},
      {"offset without limit", 401, R"({"offset":10})", ReadFileWindowMode::HeadTail, window(401, 200, 80)},
      {"limit 5000 gives 2000", 2500, R"({"limit":5000})", ReadFileWindowMode::HeadTail, page(2500, 1, 2000)},
      {"a page", 10, R"({"offset":8,"limit":5})", ReadFileWindowMode::HeadTail, page(10, 9, 10)},
      {"limit 0", 10, R"({"offset":5,"limit":0})", ReadFileWindowMode::HeadTail, page(10, 6, 5)},
      {"limit 0 at the end", 10, R"({"offset":10,"limit":0})", ReadFileWindowMode::HeadTail,
       fmt::format("[UTF-8 · {} 字节 · 10 行]\n⚠️ offset=10 超出文件总行数 10", size_of(lines_file(10)))},
      {"offset past the end", 10, R"({"offset":12,"limit":3})", ReadFileWindowMode::HeadTail,
       fmt::format("[UTF-8 · {} 字节 · 10 行]\n⚠️ offset=12 超出文件总行数 10", size_of(lines_file(10)))},
      {"a negative offset", 10, R"({"offset":-1,"limit":3})", ReadFileWindowMode::HeadTail, page(10, 1, 3)},
      {"a fractional offset", 10, R"({"offset":2.5,"limit":3})", ReadFileWindowMode::HeadTail, page(10, 1, 3)},
      {"a fractional limit", 10, R"({"limit":2.0})", ReadFileWindowMode::HeadTail, whole(10)},
      {"a negative limit", 10, R"({"limit":-3})", ReadFileWindowMode::HeadTail, whole(10)},
      {"arguments that are not an object", 10, "[1,2]", ReadFileWindowMode::HeadTail, whole(10)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto reply = read(lines_file(c.lines), c.arguments, c.mode);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, c.reply);
  }
}

TEST_F(ReadWindowTest, TheWindowIsLogged) {
  config::testing::LogLines log;
  const auto path = lines_file(401);
  ASSERT_TRUE(read(path));
  EXPECT_EQ(log.count(fmt::format("[read_file.window] path={} total=401 shown=200+80 omitted=121 mode=head_tail",
                                  path.string())),
            1u);
}

TEST_F(ReadWindowTest, LinesEndAtNewlinesWithOrWithoutCarriageReturns) {
  const auto path = write("crlf.txt", "a\r\nb\r\n\r\nc");
  EXPECT_EQ(read(path, R"({"offset":1,"limit":3})"), fmt::format("[UTF-8 · 9 字节 · 4 行] · 第 2-4 行\n\nb\n\nc"));
  EXPECT_EQ(read(write("empty.txt", "")), "[UTF-8 · 0 字节 · 0 行]\n\n");
}

TEST_F(ReadWindowTest, LegacyAndUtf16FilesShowTheirLabels) {
  const struct { const char* name; std::string bytes; std::string reply; } cases[] = {
      {"GB18030", "\xD6\xD0\xCE\xC4\n\xB2\xE2\xCA\xD4\n", "[GB18030 · 10 字节 · 2 行]\n\n中文\n测试\n"},
      {"UTF-16 LE", std::string("\xFF\xFE" "a\0\n\0b\0", 8), "[UTF-16 LE · 8 字节 · 2 行]\n\na\nb"},
      {"UTF-16 BE", std::string("\xFE\xFF\0a\0\n\0b", 8), "[UTF-16 BE · 8 字节 · 2 行]\n\na\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read(write(c.name, c.bytes)), c.reply);
  }
}

TEST_F(ReadWindowTest, LargeFilesAreReadOnlyInPages) {
  // 6144 rows of 100 bytes: 600 KiB.
  std::string bytes;
  const auto row = [](std::size_t i) { return fmt::format("row {:05}{}", i, std::string(90, '.')); };
  for (std::size_t i = 1; i <= 6144; ++i) bytes += row(i) + "\n";
  const auto path = write("large.txt", bytes);
  const auto rows = [&](std::size_t first, std::size_t last) {
    std::string out;
    for (std::size_t i = first; i <= last; ++i) out += (i == first ? "" : "\n") + row(i);
    return out;
  };

  const auto refused = read(path);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message,
            "文件过大（614400 > 524288 字节）。请用 offset/limit 分段读取。\n示例: offset=0 limit=200");

  const struct { const char* arguments; std::string reply; } cases[] = {
      {R"({"offset":0,"limit":200})",
       fmt::format("[大文件分页 · 614400 字节 · 已扫描至第 200 行] · 第 1-200 行\n{}\n\n{}", kLargeHint, rows(1, 200))},
      {R"({"offset":6140,"limit":10})",
       fmt::format("[大文件分页 · 614400 字节 · 已扫描至第 6144 行] · 第 6141-6144 行\n{}\n\n{}", kLargeHint,
                   rows(6141, 6144))},
      {R"({"offset":6144,"limit":10})",
       "[大文件分页 · 614400 字节 · 已扫描至第 6144 行]\n⚠️ offset=6144 超出可读范围（文件约 6144 行）"},
      {R"({"offset":3,"limit":0})", "[大文件分页 · 614400 字节 · 已扫描至第 3 行]\n⚠️ offset=3 超出可读范围（文件约 3 行）"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const auto reply = read(path, c.arguments);
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(*reply, c.reply);
  }

  // A line that is not UTF-8 ends the call once the reader reaches it, and only then.
  bytes.replace(300 * 100 + 4, 1, "\xFF");
  const auto broken = write("broken.txt", bytes);
  EXPECT_TRUE(read(broken, R"({"limit":300})"));
  const auto failed = read(broken, R"({"limit":301})");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "stream did not contain valid UTF-8");
}

TEST_F(ReadWindowTest, AMissingFileFailsWithTheSystemsText) {
  const auto reply = read(dir_ / "missing.txt");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().message, "No such file or directory (os error 2)");
}

// A spill lookup that answers `copy` for the file's exact stamp and records what it was asked.
struct FakeSpills {
  std::optional<std::string> copy;
  std::vector<std::tuple<std::string, std::int64_t, std::uint64_t>> asked;
  FileSpillLookup lookup() {
    return [this](std::string_view path, std::int64_t mtime_ns, std::uint64_t len) {
      asked.emplace_back(std::string(path), mtime_ns, len);
      return copy;
    };
  }
};

std::int64_t mtime_ns_of(const std::filesystem::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0);
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

TEST_F(ReadWindowTest, ASpilledCopyServesTheWholeFile) {
  const auto path = lines_file(10);
  const std::uint64_t size = size_of(path);
  const std::string whole_copy = numbered(1, 10) + "\n";
  const std::string short_copy = numbered(1, 3);
  const std::string whole_file = fmt::format("[UTF-8 · {} 字节 · 10 行]\n\n{}", size, whole_copy);
  const auto served = [&](std::size_t lines, std::string_view warning, const std::string& copy) {
    return fmt::format("[已缓存副本 · 文件 {} 字节 · 副本 {} 行]{}\n{}\n\n{}", size, lines, warning, kCopyHint, copy);
  };

  const struct {
    const char* name;
    const char* arguments;
    ReadFileWindowMode mode;
    std::optional<std::string> copy;
    bool asked;
    std::string reply;
  } cases[] = {
      {"window off, a partial copy", "{}", ReadFileWindowMode::Off, short_copy, true, served(3, kPartialCopy, short_copy)},
      {"full, the whole copy", R"({"full":true})", ReadFileWindowMode::HeadTail, whole_copy, true, served(10, "", whole_copy)},
      {"full, a partial copy", R"({"full":true})", ReadFileWindowMode::HeadTail, short_copy, true, whole_file},
      {"no copy", R"({"full":true})", ReadFileWindowMode::HeadTail, std::nullopt, true, whole_file},
      {"the window on", "{}", ReadFileWindowMode::HeadTail, whole_copy, false, whole_file},
      {"an offset", R"({"full":true,"offset":1})", ReadFileWindowMode::HeadTail, whole_copy, false, whole_file},
      {"a limit", R"({"full":true,"limit":10})", ReadFileWindowMode::HeadTail, whole_copy, false,
       fmt::format("[UTF-8 · {} 字节 · 10 行] · 第 1-10 行\n\n{}", size, numbered(1, 10))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSpills spills{c.copy, {}};
    EXPECT_EQ(read(path, c.arguments, c.mode, spills.lookup()), c.reply);
    if (c.asked) {
      ASSERT_EQ(spills.asked.size(), 1u);
      EXPECT_EQ(spills.asked[0], std::make_tuple(path.string(), mtime_ns_of(path), size));
    } else {
      EXPECT_TRUE(spills.asked.empty());
    }
  }
}

TEST_F(ReadWindowTest, TheCopysHeaderNamesADeclaredCharset) {
  const auto path = write("legacy.py", "# -*- coding: gbk -*-\nprint('\xD6\xD0')\n");
  FakeSpills spills{"# -*- coding: gbk -*-\nprint('中')\n", {}};
  EXPECT_EQ(read(path, "{}", ReadFileWindowMode::Off, spills.lookup()),
            fmt::format("[已缓存副本 · 文件 {} 字节 · 副本 2 行 · 声明编码 GB18030]\n{}\n\n{}", size_of(path), kCopyHint,
                        *spills.copy));
}

TEST_F(ReadWindowTest, ALookupThatFailsOrIsNotInstalledReadsTheFile) {
  const auto path = lines_file(3);
  const std::string whole = fmt::format("[UTF-8 · {} 字节 · 3 行]\n\n{}\n", size_of(path), numbered(1, 3));
  const FileSpillLookup failing = [](std::string_view, std::int64_t, std::uint64_t) -> std::optional<std::string> {
    throw std::runtime_error("store closed");
  };
  EXPECT_EQ(read(path, "{}", ReadFileWindowMode::Off, failing), whole);
  EXPECT_EQ(read_file_windowed(path, nlohmann::json::object(), ReadFileWindowMode::Off), whole);
}

}  // namespace
}  // namespace zelt::tools
