// The profile list after load: the "primary" profile of an empty list, the active id that must
// name a profile, priorities filled from positions, and the migration of a legacy endpoint.
#include "ai/config/api_profile_normalization.hpp"

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace zelt::config {
namespace {

std::vector<ApiProfile> profiles_with_priorities(const std::vector<std::uint32_t>& priorities) {
  std::vector<ApiProfile> out;
  for (std::size_t i = 0; i < priorities.size(); ++i) {
    ApiProfile p = new_api_profile("p" + std::to_string(i), "P");
    p.priority = priorities[i];
    out.push_back(p);
  }
  return out;
}

TEST(NormalizeApiProfiles, EmptyListGetsThePrimaryProfileAsActive) {
  for (const char* active : {"", "gone"}) {
    SCOPED_TRACE(active);
    std::vector<ApiProfile> profiles;
    std::string active_id = active;
    normalize_api_profiles(profiles, active_id);
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0], new_api_profile("primary", "主 API"));
    EXPECT_TRUE(profiles[0].enabled);
    EXPECT_EQ(active_id, "primary");
  }
}

TEST(NormalizeApiProfiles, ActiveIdMustNameAProfileExactly) {
  const struct {
    const char* active;
    const char* expected;
  } cases[] = {
      {"Second", "first"},   // differs from "second" in case only
      {"second", "second"},  // kept
      {"", "first"},         // empty takes the first without a search
      {" second", "first"},  // no trimming
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.active);
    std::vector<ApiProfile> profiles = {new_api_profile("first", "A"), new_api_profile("second", "B")};
    std::string active_id = c.active;
    normalize_api_profiles(profiles, active_id);
    EXPECT_EQ(active_id, c.expected);
    EXPECT_EQ(profiles.size(), 2u);
  }
}

TEST(NormalizeApiProfiles, ZeroPrioritiesTakeTheirPositionOthersStay) {
  const struct {
    std::vector<std::uint32_t> before;
    std::vector<std::uint32_t> after;
  } cases[] = {
      {{0, 0, 7}, {0, 1, 7}},
      {{0, 0, 1}, {0, 1, 1}},
      {{5, 0, 0}, {5, 1, 2}},
      {{0}, {0}},  // one profile keeps 0
      {{9}, {9}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.before));
    std::vector<ApiProfile> profiles = profiles_with_priorities(c.before);
    std::string active_id = "p0";
    normalize_api_profiles(profiles, active_id);
    std::vector<std::uint32_t> got;
    for (const ApiProfile& p : profiles) got.push_back(p.priority);
    EXPECT_EQ(got, c.after);
  }
}

TEST(MigrateLegacyApiProfile, EmptyListBecomesDefaultFromTheLegacyKeysOrPrimary) {
  {
    std::vector<ApiProfile> profiles;
    std::string active_id;
    migrate_legacy_api_profile(profiles, active_id, "", "", "legacy-model");
    ASSERT_EQ(profiles.size(), 1u);
    EXPECT_EQ(profiles[0].id, "primary");
    EXPECT_EQ(profiles[0].model, "");
    EXPECT_EQ(active_id, "primary");
  }
  // An address without a key, or a key that is only white space, still counts as a legacy
  // endpoint.
  for (const auto& [url, key] : {std::pair{"https://legacy", ""}, std::pair{"", " "}}) {
    SCOPED_TRACE(url);
    std::vector<ApiProfile> profiles;
    std::string active_id = "primary";
    migrate_legacy_api_profile(profiles, active_id, url, key, "m1");
    ASSERT_EQ(profiles.size(), 1u);
    ApiProfile expected = new_api_profile("default", "默认 API");
    expected.base_url = url;
    expected.api_key = key;
    expected.model = "m1";
    EXPECT_EQ(profiles[0], expected);
    EXPECT_EQ(active_id, "default");

    // Once saved with its profile, a later load adds nothing.
    migrate_legacy_api_profile(profiles, active_id, url, key, "m1");
    normalize_api_profiles(profiles, active_id);
    EXPECT_EQ(profiles.size(), 1u);
    EXPECT_EQ(active_id, "default");
  }
}

TEST(MigrateLegacyApiProfile, NonEmptyListIsLeftAlone) {
  std::vector<ApiProfile> profiles = {new_api_profile("mine", "Mine")};
  std::string active_id = "elsewhere";
  migrate_legacy_api_profile(profiles, active_id, "https://legacy", "key", "m");
  ASSERT_EQ(profiles.size(), 1u);
  EXPECT_EQ(profiles[0].id, "mine");
  EXPECT_EQ(active_id, "elsewhere");  // normalisation, which runs next, settles the id
}

}  // namespace
}  // namespace zelt::config
