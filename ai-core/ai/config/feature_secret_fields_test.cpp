// The secret table of the feature sections: every path names a text field of the file form, and
// together they reach every secret the sections hold.
#include "ai/config/feature_secret_fields.hpp"

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ai/config/feature_sections_testing.hpp"

namespace zelt::config {
namespace {

// The values a path reaches in `root`: keys joined by ".", "[]" for every element of a list.
void collect_secrets(const nlohmann::json& node, std::string_view path, std::vector<const nlohmann::json*>& out) {
  if (path.empty()) {
    out.push_back(&node);
    return;
  }
  const std::size_t dot = path.find('.');
  std::string_view step = path.substr(0, dot);
  const std::string_view rest = dot == std::string_view::npos ? std::string_view() : path.substr(dot + 1);
  const bool each = step.ends_with("[]");
  if (each) step.remove_suffix(2);
  if (!node.is_object() || !node.contains(std::string(step))) return;
  const nlohmann::json& child = node.at(std::string(step));
  if (!each) {
    collect_secrets(child, rest, out);
    return;
  }
  if (!child.is_array()) return;
  for (const nlohmann::json& element : child) collect_secrets(element, rest, out);
}

TEST(FeatureSecretFields, EveryPathReachesTheTextOfASecret) {
  testing::FeatureSections sections;
  sections.memory.remote_admin_token = "memory-token";
  sections.media_apis.image.profiles[0].api_key = "image-key";
  sections.media_apis.audio.profiles[0].api_key = "audio-key";
  sections.media_apis.video.profiles[0].api_key = "video-key";
  sections.media_apis.video.profiles.push_back(MediaApiProfile{"v2", "v2", true, "", "video-key-2", "", ""});
  const nlohmann::json root = record::to_json(sections);

  std::set<std::string> found;
  for (std::string_view path : kFeatureSecretFields) {
    SCOPED_TRACE(std::string(path));
    std::vector<const nlohmann::json*> values;
    collect_secrets(root, path, values);
    ASSERT_FALSE(values.empty());
    for (const nlohmann::json* v : values) {
      ASSERT_TRUE(v->is_string());
      found.insert(v->get<std::string>());
    }
  }
  EXPECT_EQ(found, (std::set<std::string>{"memory-token", "image-key", "audio-key", "video-key", "video-key-2"}));
}

}  // namespace
}  // namespace zelt::config
