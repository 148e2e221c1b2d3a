// libFuzzer target of the TOML road: arbitrary bytes as a document and as a record with nested
// tables, lists, enumerations and optional fields; what reads must write to JSON and read back to
// the same text. Built by `make fuzz`.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/record/record.hpp"
#include "base/record/toml_reader.hpp"

namespace zelt::record::fuzz {

enum class Level { Low, High };
constexpr auto record_words(of<Level>) { return words<Level>("Level", "low", "high"); }

struct Server {
  std::string host;
  std::uint16_t port = 0;
  std::optional<std::string> token;
};
constexpr auto record_fields(of<Server>) {
  return describe<Server>("Server", defaults, field("host", &Server::host), field("port", &Server::port),
                          field("token", &Server::token));
}

struct Document {
  std::string name;
  bool enabled = false;
  std::int64_t count = 0;
  double ratio = 0;
  Level level = Level::Low;
  std::vector<std::string> tags;
  std::vector<Server> servers;
  std::map<std::string, Server> named;
  Server main;
};
constexpr auto record_fields(of<Document>) {
  return describe<Document>("Document", defaults, field("name", &Document::name), field("enabled", &Document::enabled),
                            field("count", &Document::count), field("ratio", &Document::ratio),
                            field("level", &Document::level), field("tags", &Document::tags),
                            field("servers", &Document::servers), field("named", &Document::named),
                            field("main", &Document::main));
}

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace zelt::record::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelt::record;
  using namespace zelt::record::fuzz;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto doc = TomlDocument::parse(text);
  auto record = read_toml_record<Document>(text);
  // A record reads only from a document that parses.
  if (record) check(doc.has_value());
  if (!doc) {
    check(!doc.error().message.empty());
    return 0;
  }
  // TOML has inf and nan, which JSON writes as null; such records are left out of the round trip.
  if (!record || !std::isfinite(record->ratio)) return 0;
  const std::string compact = to_text_compact(*record);
  auto again = from_text<Document>(compact);
  check(again.has_value());
  check(to_text_compact(*again) == compact);
  return 0;
}
