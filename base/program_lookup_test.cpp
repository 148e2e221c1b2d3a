#include "base/program_lookup.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>

#include "base/testing/scoped_temp_dir.hpp"

namespace zelt::base {
namespace {

namespace fs = std::filesystem;

#if defined(__x86_64__)
constexpr const char* kArch = "x86_64-linux";
#elif defined(__aarch64__)
constexpr const char* kArch = "aarch64-linux";
#else
constexpr const char* kArch = "unknown-linux";
#endif

// A machine of its own under a temporary folder: variables, current folder, system root and R
// install folders are all the fixture's, so nothing of the real machine takes part.
class ProgramLookupTest : public ::testing::Test {
 protected:
  // The process really runs in the fixture's current folder, so that a folder given relative to
  // it would reach the programs planted there.
  ProgramLookupTest() : previous_cwd_(fs::current_path()) {
    fs::create_directories(cwd());
    fs::create_directories(sys());
    fs::current_path(cwd());
  }
  ~ProgramLookupTest() override { fs::current_path(previous_cwd_); }

  fs::path root() const { return tmp_.path(); }
  fs::path cwd() const { return root() / "cwd"; }
  fs::path sys() const { return root() / "sys"; }

  LookupEnvironment env() const {
    LookupEnvironment e;
    e.variable = [vars = vars_](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(std::string(name));
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    e.current_folder = cwd();
    e.system_root = sys();
    e.r_install_folders = [folders = r_folders_] { return folders; };
    return e;
  }

  void set(const std::string& name, std::string value) { vars_[name] = std::move(value); }

  // An executable file (or a plain file with `executable` false); the folders are created.
  fs::path file(const fs::path& p, bool executable = true) {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << "#!/bin/sh\n";
    ::chmod(p.c_str(), executable ? 0755 : 0644);
    return p;
  }

  std::optional<std::string> lookup(std::string_view name) const { return augmented_path(name, env()); }

  fs::path previous_cwd_;
  testing::ScopedTempDir tmp_;
  std::map<std::string, std::string> vars_;
  std::vector<fs::path> r_folders_;
};

TEST_F(ProgramLookupTest, CandidatesFollowExtensionAndPathext) {
  const struct {
    const char* name;
    std::optional<std::string> pathext;
    std::vector<std::string> expected;
  } cases[] = {
      {"node", std::nullopt, {"node"}},
      {"python3.11", ".COM;.EXE", {"python3.11"}},  // ".11" is an extension
      {"tool.exe", ".COM;.EXE", {"tool.exe"}},
      {".hidden", ".BAT;.exe", {".hidden.BAT", ".hidden.exe"}},  // a leading dot is no extension
      {"tool", " .Bat ; ;.EXE;", {"tool.Bat", "tool.EXE"}},
      {"tool", ";;", {"tool.EXE"}},
      {"tool", "", {"tool.EXE"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + std::string(" PATHEXT=") + c.pathext.value_or("<unset>"));
    vars_.erase("PATHEXT");
    if (c.pathext) set("PATHEXT", *c.pathext);
    EXPECT_EQ(program_candidates(c.name, env()), c.expected);
  }
}

TEST_F(ProgramLookupTest, SearchPathEntries) {
  // Each row: PATH with "@" for the temporary folder, the files to create, the name, and the
  // expected hit below the temporary folder (empty: nothing found).
  const struct {
    const char* what;
    const char* path;
    std::vector<std::pair<const char*, bool>> files;  // path, executable
    const char* name;
    const char* expected;
    const char* pathext = nullptr;
  } cases[] = {
      {"earlier folder wins", "@/a:@/b", {{"a/tool", true}, {"b/tool", true}}, "tool", "a/tool"},
      {"missing folder skipped", "@/missing:@/b", {{"b/tool", true}}, "tool", "b/tool"},
      {"duplicates kept, trailing colon", "@/b:@/b:", {{"b/tool", true}}, "tool", "b/tool"},
      {"plain file is not a program", "@/a:@/b", {{"a/tool", false}, {"b/tool", true}}, "tool", "b/tool"},
      {"folder is not a program", "@/a:@/b", {{"a/tool/x", true}, {"b/tool", true}}, "tool", "b/tool"},
      {"blanks around the name", "@/b", {{"b/tool", true}}, " \ttool \n", "b/tool"},
      {"blank name", "@/b", {{"b/tool", true}}, "   ", ""},
      {"empty entry does not search the current folder", ":@/b::", {{"cwd/tool", true}}, "tool", ""},
      {"relative entry does not search the current folder", "bin:.:@/b", {{"cwd/bin/tool", true}, {"cwd/tool", true}}, "tool", ""},
      {"all extensions of a folder before the next folder", "@/a:@/b",
       {{"a/tool.BAT", true}, {"b/tool.EXE", true}}, "tool", "a/tool.BAT", ".EXE;.BAT"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing::ScopedTempDir t;
    for (const auto& [p, executable] : c.files) file(t / p, executable);
    std::string path = c.path;
    for (auto at = path.find('@'); at != std::string::npos; at = path.find('@'))
      path.replace(at, 1, t.path().string());
    set("PATH", path);
    vars_.erase("PATHEXT");
    if (c.pathext) set("PATHEXT", c.pathext);
    fs::create_directories(t / "cwd");
    fs::current_path(t / "cwd");
    LookupEnvironment e = env();
    e.current_folder = t / "cwd";
    auto hit = augmented_path(c.name, e);
    fs::current_path(cwd());
    if (*c.expected)
      EXPECT_EQ(hit, (t / c.expected).string());
    else
      EXPECT_EQ(hit, std::nullopt);
  }
}

TEST_F(ProgramLookupTest, SymbolicLinkToProgramIsFoundUnderItsOwnName) {
  auto target = file(root() / "real/tool-1.2");
  fs::create_directories(root() / "bin");
  fs::create_symlink(target, root() / "bin/tool");
  set("PATH", (root() / "bin").string());
  EXPECT_EQ(lookup("tool"), (root() / "bin/tool").string());
}

TEST_F(ProgramLookupTest, NamesWithSeparatorsAreCheckedOnlyAsPaths) {
  file(cwd() / "scripts/run");
  file(cwd() / "sub\\tool");
  auto absolute = file(root() / "abs/tool");
  file(root() / "onpath/scripts/missing");
  set("PATH", (root() / "onpath").string() + ":" + (root() / "abs").string());

  EXPECT_EQ(lookup("scripts/run"), (cwd() / "scripts/run").string());
  EXPECT_EQ(lookup("sub\\tool"), (cwd() / "sub\\tool").string());
  EXPECT_EQ(lookup(absolute.string()), absolute.string());
  EXPECT_EQ(lookup("scripts/missing"), std::nullopt);  // PATH is not searched for a path
  EXPECT_EQ(lookup((root() / "abs/tool.sh").string()), std::nullopt);  // no extension is added

  LookupEnvironment no_cwd = env();
  no_cwd.current_folder.reset();
  EXPECT_EQ(augmented_path("scripts/run", no_cwd), std::nullopt);
}

TEST_F(ProgramLookupTest, FakeToolInToolFolderIsFoundWhenPathLacksIt) {
  set("HOME", (root() / "home").string());
  set("PATH", (root() / "empty").string());
  auto cargo = file(root() / "home/.cargo/bin/rg");
  auto local = file(root() / "home/.local/bin/mytool");
  file(sys() / "usr/bin/mytool");
  auto usr_local = file(sys() / "usr/local/bin/gcc-tool");

  EXPECT_EQ(lookup("rg"), cargo.string());
  EXPECT_EQ(lookup("mytool"), local.string());  // the user's folders come before the system's
  EXPECT_EQ(lookup("gcc-tool"), usr_local.string());
  EXPECT_TRUE(command_exists("rg", env()));
  EXPECT_FALSE(command_exists("not-installed", env()));

  vars_.erase("PATH");  // an unset PATH goes straight to the tool folders
  EXPECT_EQ(lookup("rg"), cargo.string());
}

TEST_F(ProgramLookupTest, TexLiveFoldersInReleaseOrder) {
  auto older = file(sys() / "usr/local/texlive/2023/bin" / kArch / "pdflatex");
  file(sys() / "usr/local/texlive/2024/bin" / kArch / "pdflatex");
  EXPECT_EQ(lookup("pdflatex"), older.string());

  auto own = file(root() / "tl/bin" / kArch / "pdflatex");
  set("TEXLIVE_ROOT", (root() / "tl").string());
  EXPECT_EQ(lookup("pdflatex"), own.string());
}

TEST_F(ProgramLookupTest, EmptyOrUnreadableBaseVariableAddsNoFolders) {
  file(cwd() / ".cargo/bin/rg");  // planted in the project the system runs in
  set("HOME", "");
  EXPECT_EQ(lookup("rg"), std::nullopt);
  set("HOME", "\xff\xfe");  // not UTF-8 text: counts as unset
  EXPECT_EQ(lookup("rg"), std::nullopt);
}

TEST_F(ProgramLookupTest, RscriptLookup) {
  // R_HOME first, in any of its layouts, whatever the spelling of the name.
  auto from_home = file(root() / "rhome/bin/x64/Rscript");
  set("R_HOME", (root() / "rhome").string());
  EXPECT_EQ(lookup("RSCRIPT.EXE"), from_home.string());

  // Then the install folders the system knows of, then R-<version> folders, greatest name first.
  vars_.erase("R_HOME");
  file(sys() / "opt/R-4.10.0/bin/Rscript");
  auto newest = file(sys() / "opt/R-4.3.2/bin/Rscript");
  EXPECT_EQ(lookup("Rscript"), newest.string());
  r_folders_ = {root() / "known-r"};
  auto known = file(root() / "known-r/bin/Rscript");
  EXPECT_EQ(lookup("rscript"), known.string());
}

TEST_F(ProgramLookupTest, RscriptLookupIsFinalWhenItFails) {
  set("PATH", (root() / "bin").string());
  file(root() / "bin/Rscript.exe");  // not what the Rscript lookup searches for
  EXPECT_EQ(lookup("RSCRIPT.EXE"), std::nullopt);
}

TEST_F(ProgramLookupTest, JavaLookup) {
  auto home_java = file(root() / "jh/bin/java");
  set("JAVA_HOME", (root() / "jh").string());
  EXPECT_EQ(lookup("java"), home_java.string());

  // JAVA_HOME without javac: on to the JDK folders, greatest name first ("jdk-8" > "jdk-21").
  file(sys() / "usr/lib/jvm/jdk-21/bin/javac");
  auto jdk8 = file(sys() / "usr/lib/jvm/jdk-8/bin/javac");
  EXPECT_EQ(lookup("javac"), jdk8.string());
  EXPECT_EQ(lookup("javac.exe"), std::nullopt);  // the name as given, extension and all
}

TEST_F(ProgramLookupTest, JdkFolderNames) {
  const struct {
    const char* folder;
    bool qualifies;
  } cases[] = {
      {"Zulu-17", true},          {"openjdk-21", true},  {"java-17-openjdk-amd64", true},
      {"JRE8", true},             {"my-temurin", true},  {"GraalVM-ce", true},
      {"java-runtime", false},    {"default-java", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    testing::ScopedTempDir t;
    fs::create_directories(t / "usr/lib/jvm" / c.folder / "bin");
    file(t / "usr/lib/jvm" / c.folder / "bin/java");
    LookupEnvironment e = env();
    e.system_root = t.path();
    EXPECT_EQ(augmented_path("java", e).has_value(), c.qualifies);
  }
}

TEST_F(ProgramLookupTest, NodeLookupThroughVersionManagers) {
  set("HOME", (root() / "home").string());
  auto v18 = file(root() / "home/.nvm/versions/node/v18.19.0/bin/node");
  file(root() / "home/.nvm/versions/node/v20.11.0/bin/node");
  EXPECT_EQ(lookup("node"), v18.string());

  set("NVM_DIR", (root() / "nowhere").string());
  auto volta = file(root() / "home/.volta/bin/node");
  EXPECT_EQ(lookup("Node"), volta.string());
  EXPECT_EQ(lookup("nodejs"), std::nullopt);
}

TEST_F(ProgramLookupTest, AugmentedSearchPathAddsMissingToolFolders) {
  set("HOME", (root() / "home").string());
  fs::create_directories(root() / "home/.local/bin");
  fs::create_directories(sys() / "usr/bin");
  set("PATH", "/x:" + (sys() / "usr/bin").string());
  EXPECT_EQ(augmented_search_path(env()),
            "/x:" + (sys() / "usr/bin").string() + ":" + (root() / "home/.local/bin").string());
}

TEST(ProgramLookupSystemTest, FindsToolOnTheProcessPath) {
  testing::ScopedTempDir t;
  fs::path tool = t / "zelt-lookup-probe";
  std::ofstream(tool) << "#!/bin/sh\n";
  ::chmod(tool.c_str(), 0755);
  testing::ScopedEnv path("PATH", t.path().string() + ":/usr/bin:/bin");
  EXPECT_EQ(augmented_path("zelt-lookup-probe"), tool.string());
  EXPECT_TRUE(command_exists("sh"));
}

}  // namespace
}  // namespace zelt::base
