#include "base/http/line_splitter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/http/event_stream_parser.hpp"

namespace zelt::http {
namespace {

std::vector<std::string> split(const std::vector<std::string>& pieces, std::size_t max_line = 64) {
  LineSplitter splitter(max_line);
  std::vector<std::string> lines;
  const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  for (const auto& p : pieces) splitter.feed(p, keep);
  splitter.finish(keep);
  return lines;
}

TEST(LineSplitter, EndsLinesAtEveryTerminatorWhateverThePieces) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* name;
    std::vector<std::string> pieces;
    Lines lines;
  } cases[] = {
      {"lf", {"a\nb\n"}, {"a", "b"}},
      {"crlf", {"a\r\nb\r\n"}, {"a", "b"}},
      {"lone cr", {"a\rb\r"}, {"a", "b"}},
      {"crlf split between pieces", {"a\r", "\nb\r", "\n"}, {"a", "b"}},
      {"cr then cr", {"a\r", "\rb"}, {"a", "", "b"}},
      {"empty lines kept", {"\n\r\n\r"}, {"", "", ""}},
      {"line spread over pieces", {"da", "ta: ", "x", "\n"}, {"data: x"}},
      {"last line without terminator", {"a\nb"}, {"a", "b"}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(split(c.pieces), c.lines);
  }
}

TEST(LineSplitter, DropsAnOverlongLineAndGoesOnWithTheNext) {
  LineSplitter splitter(4);
  std::vector<std::string> lines;
  const auto keep = [&](std::string_view line) { lines.emplace_back(line); };
  EXPECT_TRUE(splitter.feed("ok\nlo", keep));
  EXPECT_FALSE(splitter.feed("nger", keep));  // 6 bytes pending: over the limit
  EXPECT_TRUE(splitter.feed("tail\nend\n", keep));
  EXPECT_FALSE(splitter.feed("toolong\nx\n", keep));
  EXPECT_EQ(lines, (std::vector<std::string>{"ok", "end", "x"}));
}

TEST(LineSplitter, StopsWhenTheCallbackSaysSo) {
  LineSplitter splitter;
  std::vector<std::string> lines;
  const bool finished = splitter.feed("a\nb\nc\n", [&](std::string_view line) {
    lines.emplace_back(line);
    return line != "b";
  });
  EXPECT_FALSE(finished);
  EXPECT_EQ(lines, (std::vector<std::string>{"a", "b"}));
}

std::vector<ServerSentEvent> parse_events(const std::vector<std::string>& pieces) {
  EventStreamParser parser;
  std::vector<ServerSentEvent> events;
  for (const auto& p : pieces)
    parser.feed(p, [&](ServerSentEvent&& e) { events.push_back(std::move(e)); });
  parser.finish();
  return events;
}

TEST(EventStreamParser, AssemblesEventsFromFields) {
  const auto events = parse_events({
      ": a comment\n",
      "data: first\n\n",
      "event: delta\ndata:  two spaces\ndata:x\n\n",
      "id: 7\r\ndata\r\n\r\n",       // a field without colon: empty data
      "retry: 1500\nfoo: bar\n\n",   // no data: nothing dispatched
      "data: {\"a\":1}\n\n",
      "data: unfinished\n",          // never ended by an empty line
  });
  ASSERT_EQ(events.size(), 4u);
  EXPECT_EQ(events[0].type, "message");
  EXPECT_EQ(events[0].data, "first");
  EXPECT_EQ(events[1].type, "delta");
  EXPECT_EQ(events[1].data, " two spaces\nx");
  EXPECT_EQ(events[2].data, "");
  EXPECT_EQ(events[2].last_event_id, "7");
  EXPECT_EQ(events[3].data, "{\"a\":1}");
  EXPECT_EQ(events[3].last_event_id, "7");
  EXPECT_EQ(events[3].type, "message");
}

TEST(EventStreamParser, KeepsOnlyNumericRetryValues) {
  EventStreamParser parser;
  const auto ignore = [](ServerSentEvent&&) {};
  parser.feed("retry: 12x\n", ignore);
  EXPECT_FALSE(parser.retry_millis());
  parser.feed("retry: 2500\n", ignore);
  EXPECT_EQ(parser.retry_millis(), 2500u);
}

}  // namespace
}  // namespace zelt::http
