#include <gtest/gtest.h>

#include "ai/config_schema/channel_actions.hpp"

namespace zelt::config_schema {
namespace {

TEST(ChannelActionRequest, BothFormsAndTheirRefusals) {
  const auto only_id = record::from_text<ChannelActionRequest>(R"({"id":"pairing_pending","page":2})");
  ASSERT_TRUE(only_id) << only_id.error().message;
  EXPECT_EQ(only_id->id, "pairing_pending");
  EXPECT_TRUE(only_id->params.is_null());

  const auto object = record::from_text<ChannelActionRequest>(R"({"id":"pairing_approve","params":{"code":"AB12"}})");
  const auto array = record::from_text<ChannelActionRequest>(R"(["pairing_approve",{"code":"AB12"}])");
  ASSERT_TRUE(object && array);
  EXPECT_EQ(array->id, object->id);
  EXPECT_EQ(array->params, object->params);

  const struct {
    std::string body;
    std::string message;
  } cases[] = {
      {R"(["pairing_approve",{},3])", "trailing characters at line 1 column 23"},
      {R"([])", "invalid length 0, expected struct ChannelActionRequest with 2 elements at line 1 column 2"},
      {R"({"params":1})", "missing field `id` at line 1 column 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const auto read = record::from_text<ChannelActionRequest>(c.body);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, c.message);
  }
}

}  // namespace
}  // namespace zelt::config_schema
