// Round trips and the error texts of both roads and both forms, on small records.
#include "base/record/record.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace zelt::record {
namespace {

struct Launch {
  std::string bind;
  std::optional<std::string> tls_cert;
  bool no_gateway = false;
};
constexpr auto record_fields(of<Launch>) {
  return describe<Launch>("Launch", field("bind", &Launch::bind), field("tls_cert", &Launch::tls_cert, skip_if_none),
                          field("no_gateway", &Launch::no_gateway, default_value));
}

TEST(RecordSmoke, ReadsAndWrites) {
  auto r = from_text<Launch>(R"({"bind":"x","no_gateway":true})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->bind, "x");
  EXPECT_TRUE(r->no_gateway);
  EXPECT_EQ(to_text_compact(*r), R"({"bind":"x","no_gateway":true})");
  auto v = from_json<Launch>(nlohmann::json::parse(R"({"bind":"y"})"));
  ASSERT_TRUE(v) << v.error().message;
  EXPECT_EQ(to_json(*v).dump(), R"({"bind":"y","no_gateway":false})");
  EXPECT_EQ(from_text<Launch>("{}").error().message, "missing field `bind` at line 1 column 2");
}

}  // namespace
}  // namespace zelt::record
