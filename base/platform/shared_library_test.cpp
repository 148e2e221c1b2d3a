#include "base/platform/shared_library.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

namespace zelt::platform {
namespace {

constexpr const char* kOverride = "ZELT_SHARED_LIBRARY_TEST_FILE";
constexpr const char* kMissingPrefix =
    "math is not available: install the Debian package libm6 (apt-get install libm6); ";

SharedLibraryInfo math_library() { return {"libm.so.6", "math", "libm6", kOverride}; }

TEST(SharedLibraryTest, BindsTheNamedFunctionsAndTheTableCallsThem) {
  ::unsetenv(kOverride);
  const auto library = SharedLibrary::open(math_library());
  ASSERT_TRUE(library) << library.error().message;
  EXPECT_EQ(library->file(), "libm.so.6");
  double (*cosine)(double) = nullptr;
  double (*square_root)(double) = nullptr;
  ASSERT_TRUE(library->bind({{cosine, "cos"}, {square_root, "sqrt"}}));
  EXPECT_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(square_root(81.0), 9.0);
}

// This test program names `environ` itself, so it holds its own copy of the variable; the C library
// then works on that copy, and a table must reach the same one.
TEST(SharedLibraryTest, AVariableIsTheOneTheProcessUses) {
  const auto library = SharedLibrary::open({"libc.so.6", "the C library", "libc6", nullptr});
  ASSERT_TRUE(library) << library.error().message;
  char*** environment = nullptr;
  ASSERT_TRUE(library->bind({{environment, "environ"}}));
  EXPECT_EQ(environment, &environ);
}

TEST(SharedLibraryTest, ErrorsNameThePackageAndWhatIsMissing) {
  const struct {
    const char* override_file;  // nullptr: the library's own file
    const char* missing_function;
    std::string error;
  } cases[] = {
      {"/nonexistent/libm.so.6", nullptr,
       std::string(kMissingPrefix) + "/nonexistent/libm.so.6: cannot open shared object file: No such file or directory"},
      {"", "no_such_function", std::string(kMissingPrefix) + "libm.so.6 has no no_such_function"},
      {nullptr, "no_such_function", std::string(kMissingPrefix) + "libm.so.6 has no no_such_function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    if (c.override_file != nullptr) {
      ::setenv(kOverride, c.override_file, 1);
    } else {
      ::unsetenv(kOverride);
    }
    const auto library = SharedLibrary::open(math_library());
    if (c.missing_function == nullptr) {
      ASSERT_FALSE(library);
      EXPECT_EQ(library.error().message, c.error);
      continue;
    }
    ASSERT_TRUE(library) << library.error().message;
    double (*cosine)(double) = nullptr;
    void (*absent)() = nullptr;
    const auto bound = library->bind({{cosine, "cos"}, {absent, c.missing_function}});
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().message, c.error);
  }
  ::unsetenv(kOverride);
}

TEST(SharedLibraryTest, ALibraryOutsideDebianSaysWhatToDoInstead) {
  ::setenv(kOverride, "/nonexistent/libm.so.6", 1);
  SharedLibraryInfo info = math_library();
  info.remedy = "place libm.so.6 on the library path";
  const auto library = SharedLibrary::open(info);
  ::unsetenv(kOverride);
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error().message,
            "math is not available: place libm.so.6 on the library path; /nonexistent/libm.so.6: cannot open shared "
            "object file: No such file or directory");
}

}  // namespace
}  // namespace zelt::platform
