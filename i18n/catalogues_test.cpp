#include "i18n/catalogues.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "i18n/locales_dir.hpp"
#include "i18n/test_folder.hpp"

namespace zelt::i18n {
namespace {

namespace fs = std::filesystem;

LanguageTag tag(std::string_view text) { return *LanguageTag::parse(text); }

// Id tables of the fixture: two common ids, two agent ids and two IDE ids, six measured in all.
constexpr std::array<std::string_view, 1> kNameArg = {"name"};
constexpr std::array<CatalogueEntry, 2> kCommon = {{{"common-hello", {}}, {"common-greet", kNameArg}}};
constexpr std::array<CatalogueEntry, 4> kAgent = {
    {{"common-hello", {}}, {"common-greet", kNameArg}, {"agent-only-english", {}}, {"agent-bye", {}}}};
constexpr std::array<CatalogueEntry, 4> kIde = {
    {{"common-hello", {}}, {"common-greet", kNameArg}, {"pelora-open", {}}, {"pelora-close", {}}}};
constexpr CatalogueTables kTables{kCommon, kAgent, kIde};

// A locales folder with a complete en-US, a half-translated zh-CN, a nearly empty fr and an empty
// de-DE, found through the override variable as the program would find it.
class CataloguesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.write("en-US/main.ftl",
                  "common-hello = Hello\n"
                  "common-greet = Hello, { $name }!\n"
                  "agent-only-english = Only in English\n"
                  "agent-bye = Goodbye\n");
    folder_.write("en-US/ide/more.ftl", "pelora-open = Open\npelora-close = Close\n");
    folder_.write("en-US/meta.toml", "native_name = \"English\"\nenglish_name = \"English\"\nversion = 3\n");
    folder_.write("zh-CN/main.ftl",
                  "common-hello = 你好\n"
                  "common-greet = 你好，{ $name }！\n"
                  "agent-bye = 再见\n");
    folder_.write("zh-CN/meta.toml", "native_name = \"简体中文\"\nenglish_name = \"Chinese\"\nversion = \"two\"\n");
    folder_.write("zh-CN/notes.txt", "not a message file");
    folder_.write("zh-CN/SHOUT.FTL", "this is not read = {");
    folder_.write("fr/main.ftl", "common-hello = Bonjour\n");
    folder_.make_dir("de-DE");
    folder_.write("README.md", "loose files beside the locales are ignored");
  }

  Catalogues load() const {
    ::setenv(kLocalesDirVariable, folder_.path().c_str(), 1);
    auto dir = find_locales_dir(current_locales_dir_sources());
    ::unsetenv(kLocalesDirVariable);
    EXPECT_EQ(dir, folder_.path());
    return Catalogues::load(dir, kTables);
  }

  testing::TestFolder folder_;
};

TEST_F(CataloguesTest, TranslatesWithFallbackToOtherRegionsThenEnUs) {
  const Catalogues c = load();
  ASSERT_FALSE(c.load_error().has_value()) << c.load_error()->message;
  const struct {
    const char* tag;
    const char* id;
    std::optional<std::string> text;
  } cases[] = {
      {"zh-CN", "common-hello", "你好"},
      {"en-US", "common-hello", "Hello"},
      {"ja-JP", "common-hello", "Hello"},                // not loaded: en-US
      {"zh-CN", "agent-only-english", "Only in English"},  // missing in zh-CN: en-US
      {"zh", "common-hello", "你好"},                    // same language, other region
      {"zh-TW", "agent-bye", "再见"},
      {"fr-CA", "common-hello", "Bonjour"},
      {"fr-CA", "agent-bye", "Goodbye"},
      {"en-GB", "pelora-open", "Open"},
      {"zh-CN", "common-greet", std::nullopt},  // needs an argument
      {"zh-CN", "no-such-id", std::nullopt},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.tag) + " " + row.id);
    EXPECT_EQ(c.translate(tag(row.tag), row.id), row.text);
  }
}

TEST_F(CataloguesTest, FormatsArgumentsAndFallsBackToSubstitution) {
  const Catalogues c = load();
  const MessageArg ann[] = {{"name", "Ann"}};
  const MessageArg wrong[] = {{"who", "Ann"}};
  const struct {
    const char* tag;
    const char* id;
    std::span<const MessageArg> args;
    const char* text;
  } cases[] = {
      {"zh-CN", "common-greet", ann, "你好，Ann！"},
      {"ja-JP", "common-greet", ann, "Hello, Ann!"},
      {"zh-CN", "common-hello", ann, "你好"},
      {"zh-CN", "common-greet", wrong, "common-greet"},
      {"zh-CN", "unknown { $who } and {who}", wrong, "unknown Ann and Ann"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.tag) + " " + row.id);
    EXPECT_EQ(c.translate_key_with_args(tag(row.tag), row.id, row.args), row.text);
  }
}

TEST_F(CataloguesTest, LocaleListGivesNamesVersionCompletenessAndStatus) {
  const Catalogues c = load();
  const struct {
    const char* tag;
    const char* native_name;
    const char* english_name;
    std::int32_t version;
    float completeness;
    LocaleStatus status;
  } expected[] = {
      // Sorted by native name, bytewise: "English" < "de-DE" < "fr" < "简体中文".
      {"en-US", "English", "English", 3, 1.0F, LocaleStatus::Complete},
      {"de-DE", "de-DE", "de-DE", 1, 0.0F, LocaleStatus::Missing},
      {"fr", "fr", "fr", 1, 1.0F / 6.0F, LocaleStatus::Partial},
      {"zh-CN", "简体中文", "Chinese", 1, 0.5F, LocaleStatus::Partial},
  };
  ASSERT_EQ(c.locales().size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    const auto& info = c.locales()[i];
    const auto& want = expected[i];
    SCOPED_TRACE(want.tag);
    EXPECT_EQ(info.tag.text(), want.tag);
    EXPECT_EQ(info.native_name, want.native_name);
    EXPECT_EQ(info.english_name, want.english_name);
    EXPECT_EQ(info.folder, folder_.path() / want.tag);
    EXPECT_EQ(info.version, want.version);
    EXPECT_FLOAT_EQ(info.completeness, want.completeness);
    EXPECT_EQ(info.status, want.status);
  }
}

TEST_F(CataloguesTest, NumberedTextsUseTheExactTagThenEnUsThenTheId) {
  const Catalogues c = load();
  const struct {
    CatalogueKind kind;
    const char* tag;
    std::size_t number;
    const char* text;
  } cases[] = {
      {CatalogueKind::Common, "zh-CN", 0, "你好"},
      {CatalogueKind::Common, "zh-CN", 1, "common-greet"},  // needs an argument: the id
      {CatalogueKind::Agent, "zh-CN", 2, "Only in English"},
      {CatalogueKind::Agent, "zh-CN", 3, "再见"},
      {CatalogueKind::Agent, "ja-JP", 3, "Goodbye"},  // no table for ja-JP: en-US
      {CatalogueKind::Agent, "zh", 0, "Hello"},       // only the exact tag has a table
      {CatalogueKind::Ide, "de-DE", 2, "Open"},
      {CatalogueKind::Agent, "en-US", 4, ""},  // beyond the catalogue
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(std::string(row.tag) + " " + std::to_string(row.number));
    EXPECT_EQ(c.text(row.kind, tag(row.tag), row.number), row.text);
  }
  const auto first = c.text(CatalogueKind::Common, tag("zh-CN"), 0);
  EXPECT_EQ(first.data(), c.text(CatalogueKind::Common, tag("zh-CN"), 0).data());  // resolved once, not per call
}

TEST_F(CataloguesTest, BrokenFolderLoadsNothingAndEveryLookupFallsBack) {
  const std::string root = folder_.path().string();
  const struct {
    const char* name;
    const char* file;  // written relative to the folder; a trailing '/' makes a folder
    const char* text;
    std::string error;
  } cases[] = {
      {"folder not named by a tag", "release notes/", "",
       "the folder `release notes` in the locales folder " + root +
           " is not named by a language tag: invalid language tag `release notes`: it does not begin with a "
           "language subtag"},
      {"malformed message file", "zh-CN/broken.ftl", "common-hello 你好\n",
       "zh-CN/broken.ftl:1: expected `=` after the message id `common-hello`"},
      {"id repeated within a locale", "en-US/zzz.ftl", "agent-bye = Bye again\n",
       "en-US/zzz.ftl:1: the message `agent-bye` is already defined in en-US/main.ftl"},
      {"top-level file repeating its locale", "fr.ftl", "common-hello = Salut\n",
       "fr.ftl:1: the message `common-hello` is already defined in fr/main.ftl"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.name);
    const std::string_view file = row.file;
    if (file.ends_with('/')) {
      folder_.make_dir(file);
    } else {
      folder_.write(file, row.text);
    }
    const Catalogues c = load();
    ASSERT_TRUE(c.load_error().has_value());
    EXPECT_EQ(c.load_error()->message, row.error);
    EXPECT_FALSE(c.has_bundles());
    EXPECT_TRUE(c.locales().empty());
    EXPECT_EQ(c.translate(tag("en-US"), "common-hello"), std::nullopt);
    const MessageArg ann[] = {{"name", "Ann"}};
    EXPECT_EQ(c.translate_key_with_args(tag("en-US"), "hi { $name }", ann), "hi Ann");
    EXPECT_EQ(c.text(CatalogueKind::Agent, tag("zh-CN"), 3), "agent-bye");
    fs::remove_all(folder_.path() / file);
  }
}

TEST_F(CataloguesTest, TopLevelTagFileAddsToItsLocale) {
  folder_.write("it.ftl", "common-hello = Ciao\n");
  folder_.write("fr.ftl", "agent-bye = Au revoir\n");
  const Catalogues c = load();
  ASSERT_FALSE(c.load_error().has_value()) << c.load_error()->message;
  EXPECT_EQ(c.translate(tag("it-IT"), "common-hello"), "Ciao");
  EXPECT_EQ(c.translate(tag("fr"), "agent-bye"), "Au revoir");
  // The locale list is made of subfolders only; fr now has two of the six ids.
  ASSERT_EQ(c.locales().size(), 4U);
  EXPECT_EQ(c.locales()[2].tag.text(), "fr");
  EXPECT_FLOAT_EQ(c.locales()[2].completeness, 2.0F / 6.0F);
}

TEST(LocaleStatusTest, FollowsCompletenessThresholds) {
  const struct {
    float completeness;
    LocaleStatus status;
  } cases[] = {{1.0F, LocaleStatus::Complete},          {999.0F / 1000.0F, LocaleStatus::Complete},
               {998.0F / 1000.0F, LocaleStatus::Partial}, {0.5F, LocaleStatus::Partial},
               {1.0F / 5000.0F, LocaleStatus::Partial},  {0.0F, LocaleStatus::Missing}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.completeness);
    EXPECT_EQ(status_for_completeness(c.completeness), c.status);
  }
}

TEST(CataloguesWithoutFolderTest, NothingIsLoaded) {
  const Catalogues c = Catalogues::load(std::nullopt, kTables);
  EXPECT_EQ(c.load_error(), Error("no locales folder was found"));
  EXPECT_EQ(c.translate(tag("en-US"), "common-hello"), std::nullopt);
  EXPECT_EQ(c.text(CatalogueKind::Common, tag("en-US"), 1), "common-greet");
}

TEST(SubstituteArgsTest, ReplacesBothFormsInArgumentOrder) {
  const struct {
    const char* text;
    std::vector<MessageArg> args;
    const char* result;
  } cases[] = {
      {"Hi { $who }, {who}!", {{"who", "Ann"}}, "Hi Ann, Ann!"},
      {"{ $who } {$who} { who }", {{"who", "Ann"}}, "Ann {$who} { who }"},  // only the two exact forms
      {"{ $a } then { $b }", {{"a", "x{ $b }"}, {"b", "B"}}, "xB then B"},  // later arguments see earlier values
      {"{ $b } and { $a }", {{"b", "{ $a }"}, {"a", "A"}}, "A and A"},
      {"{ $x }{ $x }", {{"x", "{ $x }"}}, "{ $x }{ $x }"},  // a value is not rescanned by its own argument
      {"no placeables", {{"x", "1"}}, "no placeables"},
  };
  for (const auto& row : cases) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(substitute_args(row.text, row.args), row.result);
  }
}

}  // namespace
}  // namespace zelt::i18n
