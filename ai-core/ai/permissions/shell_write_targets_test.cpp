#include "ai/permissions/shell_write_targets.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

using Targets = std::vector<std::string>;

TEST(ShellWriteTargets, WhatEachCommandWrites) {
  const struct {
    const char* command;
    Targets targets;
    bool unresolved;
  } cases[] = {
      // Redirections.
      {"echo hi > out.txt", {"out.txt"}, false},
      {"echo hi>>\"my file.txt\"", {"my file.txt"}, false},
      {"dir 2>&1 > nul", {}, false},
      {"echo x 2>/dev/null >/dev/stdout", {}, false},
      {"echo x > $TMP\\a", {}, true},
      {"echo x > $HOME/a", {"$HOME/a"}, false},
      {"echo x > ${HOME}/a", {"${HOME}/a"}, false},
      {"echo x > %TEMP%\\a", {"%TEMP%\\a"}, false},
      {"echo x > *.txt", {}, true},
      {"echo x > `pwd`/a", {}, true},
      {"echo x > srv:/a", {}, true},
      {"echo x >", {}, true},
      {"echo x > \"C:\\tmp\\a\"", {"C:tmpa"}, false},
      {"echo x > C:\\tmp\\a", {"C:\\tmp\\a"}, false},
      {"echo \">\" x", {"x"}, false},
      {"echo 'a>b'", {}, false},
      {"echo x > ''", {}, true},  // an empty pair of quotes is no word
      {"echo x > '|'", {""}, false},
      // tee.
      {"tee -a log.txt | grep x", {"log.txt"}, false},
      {"tee a b /dev/null", {"a", "b"}, false},
      // cp and its companions.
      {"cp a.txt b.txt", {"b.txt"}, false},
      {"cp -t out a b", {"out"}, false},
      {"cp --target-directory=dst a b", {"dst"}, false},
      {"cp a b; ls c", {"c"}, false},
      {"cp a b ; ls c", {"b"}, false},
      {"mv a $OUT", {}, true},
      {"install -m 644 f %APPDATA%\\x", {}, true},
      {"cp a /dev/null", {}, false},
      {"cp", {}, true},
      // rm and its companions.
      {"rm -rf build dist", {"build", "dist"}, false},
      {"rm *.log", {}, true},
      {"rm -- -x", {}, false},
      {"unlink a && shred b", {"a", "b"}, false},
      // Remote copies and truncate.
      {"scp f srv:/tmp/", {}, true},
      {"rsync a C:\\b", {"C:\\b"}, false},
      {"truncate -s 0 big.log", {"big.log"}, false},
      {"truncate --size 0", {}, true},
      // The Windows family.
      {"Copy-Item -Path a -Destination D:\\x", {"D:\\x"}, false},
      {"Set-Content notes.txt hello", {"hello"}, false},
      {"C:\\Windows\\copy.exe a b", {"b"}, false},
      {"Out-File -FilePath $env:TEMP\\x", {}, true},
      {"copy a b > c", {"b", "c"}, false},
      // sed in place.
      {"sed -i s/a/b/ f.txt", {"f.txt"}, false},
      {"sed -i.bak -e s/a/b/ f.txt g.txt", {"f.txt", "g.txt"}, false},
      {"sed s/a/b/ -i f.txt", {}, false},
      {"sed s/a/b/ f.txt", {}, false},
      // Interpreters.
      {"perl -pi -e s/a/b/ f", {}, true},
      {"perl -lne print f", {}, false},
      {"python -c \"open('x.txt','w').write('y')\"", {}, true},
      {"python3 -c \"f=open('x.txt', 'a')\"", {}, true},
      {"python -c \"open('x','rb+')\"", {}, true},
      {"python -c \"print(open('data').read())\"", {}, false},
      {"python -c \"print(1)\"", {}, false},
      {"python script.py", {}, false},
      {"node -e \"fs.writeFileSync('a','b')\"", {}, true},
      {"ruby -e \"system('rm x')\"", {}, true},
      // find.
      {"find . -name x.tmp -exec rm {} ;", {"{}"}, true},
      {"find . -exec grep -l x {} +", {}, false},
      {"find . -exec", {}, true},
      {"find . -delete", {}, false},
      // dd.
      {"dd if=a of=/dev/sda", {"/dev/sda"}, false},
      {"dd of=/dev/null", {}, false},
      // Every word is tried as a command.
      {"echo rm x", {"x"}, false},
      {"git commit -m msg", {}, false},
      {"", {}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const auto got = check_shell_write_targets(c.command);
    EXPECT_EQ(got.targets, c.targets);
    EXPECT_EQ(got.unresolved, c.unresolved);
  }
}

TEST(ShellWriteTargets, SplittingIntoWords) {
  const struct {
    const char* command;
    Targets words;
  } cases[] = {
      {"2>err.txt", {"2", ">", "err.txt"}},
      {"a>>b", {"a", ">>", "b"}},
      {"2>&1", {"2", ">", "&1"}},
      {"x >", {"x", ">"}},
      {"a \"\" b", {"a", "b"}},
      {"'a\\b' \"a\\\"b\"", {"a\\b", "a\"b"}},
      {"C:\\dir\\f.txt", {"C:\\dir\\f.txt"}},
      {"a\u3000b\tc", {"a", "b", "c"}},
      {"\"it's\" 'say \"hi\"'", {"it's", "say \"hi\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(split_shell_write_words(c.command), c.words);
  }
}

}  // namespace
}  // namespace zelt::permissions
