#include "ai/tasks/project_key.hpp"

#include <gtest/gtest.h>

#include "base/hash.hpp"

namespace zelt::tasks {
namespace {

TEST(ProjectKey, NoRootAndRootForms) {
  EXPECT_EQ(project_key(std::nullopt), "no-project");
  const std::string key = project_key(std::filesystem::path("/work/demo"));
  EXPECT_EQ(key, "p-" + base::sha256_hex("/work/demo"));
  EXPECT_EQ(key.size(), 10u);
  // The same folder written differently gives the same key; another folder another.
  for (const char* same : {"/work/demo/", "/work/./demo", "/work/x/../demo"}) {
    SCOPED_TRACE(same);
    EXPECT_EQ(project_key(std::filesystem::path(same)), key);
  }
  EXPECT_NE(project_key(std::filesystem::path("/work/demo2")), key);
  // A relative root is taken against the current folder.
  EXPECT_EQ(project_key(std::filesystem::path("demo")),
            project_key(std::filesystem::current_path() / "demo"));
}

}  // namespace
}  // namespace zelt::tasks
