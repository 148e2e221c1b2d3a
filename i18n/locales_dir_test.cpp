#include "i18n/locales_dir.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/test_folder.hpp"

namespace zelt::i18n {
namespace {

namespace fs = std::filesystem;

TEST(LocalesDirTest, CandidatesComeInTheDocumentedOrder) {
  const LocalesDirSources sources{"/override", fs::path("/opt/zelt/bin"), fs::path("/home/u/.config"),
                                  fs::path("/home/u/.local/share")};
  EXPECT_EQ(locales_dir_candidates(sources),
            (std::vector<fs::path>{"/override", "/opt/zelt/bin/locales", "/opt/zelt/bin/Resources/locales",
                                   "/opt/zelt/bin/../Resources/locales", "/home/u/.config/zelt/locales",
                                   "/home/u/.local/share/zelt/locales"}));
  // Unknown sources, and an override that is not valid UTF-8, add no candidates.
  EXPECT_EQ(locales_dir_candidates({std::string("/bad\xFF"), std::nullopt, std::nullopt, fs::path("/l")}),
            (std::vector<fs::path>{"/l/zelt/locales"}));
}

TEST(LocalesDirTest, TakesTheFirstCandidateThatIsAFolder) {
  testing::TestFolder tmp;
  const fs::path program = tmp.make_dir("app/bin");
  const fs::path roaming = tmp.path() / "roaming";
  const fs::path local = tmp.path() / "local";
  const LocalesDirSources sources{(tmp.path() / "missing").string(), program, roaming, local};

  // Each row adds one more folder; the best one present wins. A file never counts as the folder.
  const struct {
    const char* create;
    bool as_file;
    const char* expected;  // relative to tmp, empty for none
  } steps[] = {
      {"app/bin/locales", true, ""},
      {"local/zelt/locales", false, "local/zelt/locales"},
      {"roaming/zelt/locales", false, "roaming/zelt/locales"},
      {"app/Resources/locales", false, "app/bin/../Resources/locales"},
      {"app/bin/Resources/locales", false, "app/bin/Resources/locales"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.create);
    if (step.as_file) {
      tmp.write(step.create, "not a folder");
    } else {
      tmp.make_dir(step.create);
    }
    const auto found = find_locales_dir(sources);
    if (*step.expected == '\0') {
      EXPECT_FALSE(found.has_value());
    } else {
      EXPECT_EQ(found, tmp.path() / step.expected);
    }
  }
  fs::remove(program / "locales");
  tmp.make_dir("app/bin/locales");
  EXPECT_EQ(find_locales_dir(sources), program / "locales");
  tmp.make_dir("missing");
  EXPECT_EQ(find_locales_dir(sources), tmp.path() / "missing");
}

TEST(LocalesDirTest, ProcessSourcesReadTheOverrideVariableAndTheProgramFolder) {
  ::setenv(kLocalesDirVariable, "/some/where", 1);
  auto sources = current_locales_dir_sources();
  EXPECT_EQ(sources.override_dir, "/some/where");
  ASSERT_TRUE(sources.program_dir.has_value());
  EXPECT_TRUE(fs::exists(*sources.program_dir / "zelt_i18n_tests"));
  ::unsetenv(kLocalesDirVariable);
  EXPECT_FALSE(current_locales_dir_sources().override_dir.has_value());
}

}  // namespace
}  // namespace zelt::i18n
