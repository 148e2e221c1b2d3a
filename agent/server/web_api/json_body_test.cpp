#include "agent/server/web_api/json_body.hpp"

#include <gtest/gtest.h>

#include "agent/server/web_api/body_testing.hpp"

namespace zelt::web_api {
namespace {

// A body record of the shape the route families declare.
struct ProbeBody {
  std::vector<std::int64_t> ids;
  std::optional<std::string> note;
  std::uint64_t limit = 20;
};
constexpr auto record_fields(record::of<ProbeBody>) {
  using B = ProbeBody;
  return record::describe<B>("ProbeBody", record::field("ids", &B::ids), record::field("note", &B::note),
                             record::field("limit", &B::limit, record::default_value, record::usize));
}

using testing::json_request;

constexpr const char* kParse = "Failed to parse the request body as JSON: ";
constexpr const char* kFit = "Failed to deserialize the JSON body into the target type: ";

TEST(ReadJsonBody, RefusalsOfEachStep) {
  const struct {
    server::Request request;
    int status;
    std::string text;
  } cases[] = {
      {json_request("{}", "text/plain"), 415, "Expected request with `Content-Type: application/json`"},
      {json_request("{}", "application/json\xc3\xa9"), 415, "Expected request with `Content-Type: application/json`"},
      {json_request("{}", "application"), 415, "Expected request with `Content-Type: application/json`"},
      {json_request("{\"ids\":[1,true]}"), 422,
       std::string(kFit) + "ids[1]: invalid type: boolean `true`, expected i64 at line 1 column 14"},
      {json_request("{\"ids\":[],\"limit\":-1}"), 422,
       std::string(kFit) + "limit: invalid value: integer `-1`, expected usize at line 1 column 20"},
      {json_request("{\"ids\":[],\"limit\":1.5}"), 422,
       std::string(kFit) + "limit: invalid type: floating point `1.5`, expected usize at line 1 column 21"},
      {json_request("{\"ids\":[],\"ids\":[]}"), 422, std::string(kFit) + "duplicate field `ids` at line 1 column 15"},
      {json_request("{\n}"), 422, std::string(kFit) + "missing field `ids` at line 2 column 1"},
      {json_request("\"x\""), 422, std::string(kFit) + "invalid type: string \"x\", expected struct ProbeBody at line 1 column 3"},
      {json_request("[]"), 422, std::string(kFit) + "invalid length 0, expected struct ProbeBody with 3 elements at line 1 column 2"},
      {json_request("[[1],null,2,3]"), 400, std::string(kParse) + "trailing characters at line 1 column 13"},
      {json_request("{\"ids\":[1,]}"), 400, std::string(kParse) + "trailing comma at line 1 column 11"},
      {json_request("{\"ids\":[1]"), 400, std::string(kParse) + "EOF while parsing an object at line 1 column 10"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.request.body);
    const auto read = read_json_body<ProbeBody>(c.request);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, c.status);
    EXPECT_EQ(read.error().body, c.text);
    EXPECT_EQ(*server::header_value(read.error().headers, "content-type"), "text/plain; charset=utf-8");
  }
}

TEST(ReadJsonBody, AcceptsBothFormsAndNothingButWhitespaceAfterTheValue) {
  const auto object = read_json_body<ProbeBody>(json_request("{\"limit\":3,\"x\":[{}],\"ids\":[7]} \r\n\t"));
  ASSERT_TRUE(object) << object.error().body;
  EXPECT_EQ(object->ids, std::vector<std::int64_t>{7});
  EXPECT_EQ(object->limit, 3u);
  const auto array = read_json_body<ProbeBody>(json_request("[[1,2],\"n\"]", "application/merge-patch+json; charset=utf-8"));
  ASSERT_TRUE(array) << array.error().body;
  EXPECT_EQ(array->note, "n");
  EXPECT_EQ(array->limit, 20u);

  const auto too_long = read_json_body<ProbeBody>(json_request("{\"ids\":[]}  "), 10);
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().status, 413);
  EXPECT_EQ(too_long.error().body, "Failed to buffer the request body: length limit exceeded");

  const auto deep = read_json_value(json_request(std::string(128, '[') + std::string(128, ']')));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().status, 400);
  EXPECT_TRUE(deep.error().body.starts_with(std::string(kParse) + "recursion limit exceeded")) << deep.error().body;
  EXPECT_EQ(*read_json_value(json_request(" 5 ")), 5);

  // A second value or a stray letter after the body is a syntax fault, with its position.
  const struct {
    std::string body;
    std::string text;
  } trailing[] = {
      {"{\"ids\":[7]} trailing text", std::string(kParse) + "trailing characters at line 1 column 13"},
      {"{\"ids\":[7]}\n{\"ids\":[8]}", std::string(kParse) + "trailing characters at line 2 column 1"},
      {"[[1],null,2] x", std::string(kParse) + "trailing characters at line 1 column 14"},
  };
  for (const auto& c : trailing) {
    SCOPED_TRACE(c.body);
    const auto read = read_json_body<ProbeBody>(json_request(c.body));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().status, 400);
    EXPECT_EQ(read.error().body, c.text);
  }
  const auto value = read_json_value(json_request(" 5 6"));
  ASSERT_FALSE(value);
  EXPECT_EQ(value.error().body, std::string(kParse) + "trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace zelt::web_api
