#include "ai/session/marker_helpers.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ai/session/session.hpp"
#include "ai/session/session_services.hpp"

namespace zelt::session {
namespace {

TEST(MarkerHelpers, TheTwoFlagReadersCompareTheTrimmedLineExactly) {
  const struct {
    const char* line;
    bool is_true;
    bool not_false;
  } cases[] = {
      {" true\n", true, true},   {"true", true, true},    {"TRUE", false, true},  {"True", false, true},
      {"", false, true},         {"  ", false, true},     {" false ", false, false}, {"false", false, false},
      {"False", false, true},    {"no", false, true},     {"1", false, true},     {"truely", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(flag_is_true(c.line), c.is_true);
    EXPECT_EQ(flag_not_false(c.line), c.not_false);
  }
}

class SkillServices : public SessionServices {
 public:
  std::vector<std::string> roots;
  void reload_project_skills(Session&, std::string_view root) override { roots.emplace_back(root); }
};

TEST(MarkerHelpers, SkillsReloadForTheProjectRootOrForNone) {
  auto services = std::make_shared<SkillServices>();
  Session session;
  session.services = services;
  reload_session_skills(session);
  session.config.project_root = "/work/project";
  reload_session_skills(session);
  EXPECT_EQ(services->roots, (std::vector<std::string>{"", "/work/project"}));
}

}  // namespace
}  // namespace zelt::session
