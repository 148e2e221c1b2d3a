// The shell policy on its own inputs: every row names the command, the mode and what the policy
// must answer, texts exactly as the shell tool hands them to the model.
#include "ai/permissions/shell_command_policy.hpp"

#include <gtest/gtest.h>

#include "ai/config/log_lines_testing.hpp"

namespace zelt::permissions {
namespace {

using Hints = std::vector<std::string>;

// No switch on, no session grant, destructive commands blocked.
config::PermissionSet strict_set() { return config::PermissionSet{}; }

std::string destructive_refusal(std::string_view reason) {
  return fmt::format("命令被安全策略拒绝（破坏性操作: {}）。可在权限设置中关闭「阻止破坏性命令」（不推荐）。", reason);
}
std::string destructive_hint(std::string_view reason) {
  return fmt::format("破坏性操作提示（{}）。边界=沙箱时仅警告；裸 Local 会硬拒。可关闭「阻止破坏性命令」（不推荐）。",
                     reason);
}
std::string pattern_hint(std::string_view pattern) {
  return fmt::format("破坏性模式提示（{}）。沙箱边界下不硬拒。", pattern);
}
std::string pipe_refusal(std::string_view stage) {
  return fmt::format("命令被安全策略拒绝（管道执行未授权: {}）。可申请 policy=`pipe_to_shell`。", stage);
}
std::string pipe_hint(std::string_view stage) {
  return fmt::format("管道/解释器包装提示（{}）。可申请 policy=`pipe_to_shell`。", stage);
}
std::string inline_refusal(std::string_view label) {
  return fmt::format("命令被安全策略拒绝（解释器 -c 未授权: {}）。可申请 policy=`pipe_to_shell`。", label);
}
std::string inline_hint(std::string_view label) {
  return fmt::format("解释器 -c 包装提示（{}）。可申请 policy=`pipe_to_shell`。", label);
}
std::string lexical_refusal(std::string_view label) {
  return fmt::format("命令被安全策略拒绝（{}）。可申请 policy=`pipe_to_shell`。", label);
}
std::string lexical_hint(std::string_view label) {
  return fmt::format("shell 词法提示（{}）。可申请 policy=`pipe_to_shell`。", label);
}
const std::string kCurlRefusal =
    "命令被安全策略拒绝（wget/curl 未授权）。可请用户开启「允许 wget/curl」，或使用 request_security_permission 申请 "
    "policy=`curl_wget`。";
const std::string kBase64Refusal = "命令被安全策略拒绝（base64 解码执行未授权）。可申请 policy=`base64_exec`。";
const std::string kBase64Hint = "base64 解码执行提示。可申请 policy=`base64_exec`。";

// "REFUSED: text" or the hints, one a line, with "+quoted" when the quoted-expansion flag is set.
std::string verdict(std::string_view command, const config::PermissionSet& set, const SessionGrants* grants,
                    bool hard) {
  const auto result = check_shell_command_policy(command, set, grants, hard);
  if (!result) return "REFUSED: " + result.error().message;
  std::string text;
  for (const std::string& hint : result->hints) text += hint + "\n";
  if (result->quoted_expansion) text += "+quoted";
  return text;
}
std::string refused(std::string_view text) { return "REFUSED: " + std::string(text); }
std::string passed(const Hints& hints = {}, bool quoted = false) {
  std::string text;
  for (const std::string& hint : hints) text += hint + "\n";
  if (quoted) text += "+quoted";
  return text;
}

struct Row {
  std::string command;
  bool hard;
  std::string expected;
};

void check_rows(const std::vector<Row>& rows, const config::PermissionSet& set, const SessionGrants* grants) {
  for (const Row& row : rows) {
    SCOPED_TRACE(row.command + (row.hard ? " (hard)" : " (sandbox)"));
    EXPECT_EQ(verdict(row.command, set, grants, row.hard), row.expected);
  }
}

TEST(ShellCommandPolicy, DestructiveFileOperations) {
  check_rows(
      {
          {"rm -rf /", true, refused(destructive_refusal("rm → /"))},
          {"rm -rf '/'", true, refused(destructive_refusal("rm → /"))},
          {"rm -rf /*", true, refused(destructive_refusal("rm → /*"))},
          {"rm -r ./build", true, passed()},
          {"rm -rf /tmp/x", true, passed()},
          {"rm /etc/passwd", true, passed()},
          {"chmod 644 /etc/hosts", true, refused(destructive_refusal("chmod → /etc/hosts"))},
          {"chown -R me /var/www", true, refused(destructive_refusal("chown → /var/www"))},
          {"sudo rm -Rf /usr/local/lib", true, refused(destructive_refusal("rm → /usr/local/lib"))},
          {"rm --force --recursive /etc", true, refused(destructive_refusal("rm → /etc"))},
          {"rm --force /etc", true, passed()},
          {"rm --rf /etc", true, passed()},
          {"sudo -u root rm -rf /", true, refused(destructive_refusal("rm → /"))},
          {"env -C /tmp rm -rf /etc", true, refused(destructive_refusal("rm → /etc"))},
          {"sudo nohup /bin/RM -fr /Boot/x", true, refused(destructive_refusal("rm → /Boot/x"))},
          {"sudo", true, passed()},
          {"rm -rf /home/alice", true, refused(destructive_refusal("rm → /home/alice"))},
          {"rm -rf /home//alice/", true, refused(destructive_refusal("rm → /home//alice/"))},
          {"rm -rf /home/alice/project", true, passed()},
          {"rm -rf ~/", true, refused(destructive_refusal("rm → ~/"))},
          {"rm -rf \"$HOME\"", true, refused(destructive_refusal("rm → $HOME"))},
          {"rm -rf *", true, refused(destructive_refusal("rm → *"))},
          {"rm -rf ./a /opt", true, refused(destructive_refusal("rm → /opt"))},
          {"rm -rf /srv/data", true, passed()},
          {"echo done; rm -rf /", true, refused(destructive_refusal("rm → /"))},
          {"echo done; rm -rf / ; rm -rf /etc", false, passed({destructive_hint("rm → /")})},
      },
      strict_set(), nullptr);
  // The lower-case "$home" is an ordinary word for the policy; only the lexical step sees it.
  EXPECT_EQ(verdict("rm -rf $home", strict_set(), nullptr, false), passed({lexical_hint("$VAR / ${…} 展开")}));
  const std::string loose = verdict("rm -rf $home", strict_set(), nullptr, true);
  EXPECT_EQ(loose, refused(lexical_refusal("$VAR / ${…} 展开")));
}

TEST(ShellCommandPolicy, DestructivePatternsAndDisks) {
  check_rows(
      {
          {"dd if=/dev/zero of=disk.img", false, passed({pattern_hint("dd if=/dev/zero"), pattern_hint("dd if=/dev/")})},
          {"dd if=/dev/zero of=disk.img", true, refused(destructive_refusal("dd if=/dev/zero"))},
          {"DD   IF=/dev/urandom of=x", true, refused(destructive_refusal("dd if=/dev/urandom"))},
          {"sudo mkfs.ext4 /dev/sdb1", true, refused(destructive_refusal("mkfs"))},
          {":(){ :|:& };:", true, refused(destructive_refusal(":(){ "))},
          {"grub-install /dev/sda", false, passed({pattern_hint("grub-install")})},
          {"format c:", true, refused("命令被安全策略拒绝（破坏性操作）")},
          {"FORMAT C:", true, refused("命令被安全策略拒绝（破坏性操作）")},
          {"format  c:", true, passed()},
          {"diskpart", false, passed({"破坏性操作提示（Windows 格式化/磁盘）"})},
          {"rd /s /q c: & diskpart", false,
           passed({"破坏性操作提示（Windows 格式化/磁盘）", "破坏性操作提示（Windows 格式化/磁盘）"})},
          {"rm -rf / && dd if=/dev/zero of=x", false,
           passed({destructive_hint("rm → /"), pattern_hint("dd if=/dev/zero"), pattern_hint("dd if=/dev/")})},
      },
      strict_set(), nullptr);

  config::PermissionSet off = strict_set();
  off.security.block_destructive = false;
  check_rows({{"rm -rf /", true, passed()}, {"diskpart", true, passed()}, {"dd if=/dev/zero of=x", true, passed()}},
             off, nullptr);
}

TEST(ShellCommandPolicy, CurlAndWgetRefuseInBothModes) {
  check_rows(
      {
          {"curl -O file", true, refused(kCurlRefusal)},
          {"curl -O file", false, refused(kCurlRefusal)},
          {"rm -rf / ; curl x", false, refused(kCurlRefusal)},
          {"apt install libcurl-dev", true, passed()},
      },
      strict_set(), nullptr);
  const struct {
    const char* command;
    bool mentions;
  } words[] = {{"curl", true},          {"CURL.EXE -s x", true}, {"/usr/bin/wget x", true},
               {"echo x&&curl -O f", true}, {"libcurl", false},   {"curl-config --libs", false},
               {"my_wget", false},       {"wget2 x", false},     {"curl.exe2", false},
               {"Wget", true}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.command);
    EXPECT_EQ(mentions_curl_or_wget(w.command), w.mentions);
  }

  config::PermissionSet allowed = strict_set();
  allowed.security.allow_curl_wget = true;
  EXPECT_EQ(verdict("curl -O file", allowed, nullptr, true), passed());
  const SessionGrants grants{"curl_wget"};
  EXPECT_EQ(verdict("curl -O file", strict_set(), &grants, true), passed());
}

TEST(ShellCommandPolicy, CurlRefusalIsLoggedWithTheSessionGrants) {
  config::testing::LogLines log;
  const SessionGrants two{"shell", "sudo"};
  EXPECT_EQ(verdict("wget http://x", strict_set(), &two, true), refused(kCurlRefusal));
  EXPECT_EQ(log.count("[WARN ] [ai.permissions] [#120诊断] 拒绝 curl/wget｜allow_curl_wget=false｜session_grants=Some(2)｜命中=false\n"), 1u);
  EXPECT_EQ(verdict("curl http://y", strict_set(), nullptr, false), refused(kCurlRefusal));
  EXPECT_EQ(log.count("[WARN ] [ai.permissions] [#120诊断] 拒绝 curl/wget｜allow_curl_wget=false｜session_grants=None｜命中=false\n"), 1u);
  // A command the policy lets through writes nothing.
  EXPECT_EQ(verdict("ls", strict_set(), nullptr, true), passed());
  EXPECT_EQ(log.count("[#120诊断]"), 2u);
}

TEST(ShellCommandPolicy, PipesIntoInterpretersAndInlineScripts) {
  check_rows(
      {
          {"cat script.sh | bash", true, refused(pipe_refusal("bash"))},
          {"echo 'a | bash'", true, passed()},
          {"make || bash", true, passed()},
          {"make || true | sh", true, refused(pipe_refusal("sh"))},
          {"cat x | sudo -u root bash", true, refused(pipe_refusal("sudo -u root bash"))},
          {"cat x | /usr/bin/python3 -c 1", true, refused(pipe_refusal("/usr/bin/python3 -c 1"))},
          {"cat x | sudo -C 3 bash", true, refused(pipe_refusal("sudo -C 3 bash"))},
          {"cat x | sudo env bash", true, passed()},
          {"cat x | sudo", true, passed()},
          {"cat x | Bash.exe", true, passed()},
          {"cat x | 'PERL'", true, refused(pipe_refusal("'PERL'"))},
          {"ls | grep x | node", true, refused(pipe_refusal("node"))},
          {"bash -c 'ls'", true, refused(inline_refusal("bash -c"))},
          {"bash -c 'ls'", false, passed({inline_hint("bash -c")})},
          {"/bin/sh -c true", true, refused(inline_refusal("sh -c"))},
          {"ssh -c aes host", true, refused(inline_refusal("sh -c"))},
          {"echo medieval times", true, refused(inline_refusal("eval"))},
          {"run bash -c", true, passed()},
          {"BASH  -LC  x", true, refused(inline_refusal("bash -lc"))},
          {"x | bash -c y", false, passed({pipe_hint("bash -c y"), inline_hint("bash -c")})},
      },
      strict_set(), nullptr);
}

TEST(ShellCommandPolicy, Base64Execution) {
  check_rows(
      {
          {"echo data | base64 -d | sh", false, passed({pipe_hint("sh"), kBase64Hint})},
          {"echo data | base64 -d | sh", true, refused(pipe_refusal("sh"))},
          {"base64 -d x.b64 > y", true, passed()},
          {"BASE64 -d x | tee y", true, passed()},
      },
      strict_set(), nullptr);
  const SessionGrants pipes{"pipe_to_shell"};
  check_rows({{"echo x | base64 -d | sh", true, refused(kBase64Refusal)},
              {"echo x | base64 -d | sh", false, passed({kBase64Hint})},
              {"echo \"$X\" | base64 -d | sh", true, refused(kBase64Refusal)}},
             strict_set(), &pipes);
  config::PermissionSet allowed = strict_set();
  allowed.security.allow_base64_exec = true;
  allowed.security.allow_pipe_to_shell = true;
  EXPECT_EQ(verdict("echo x | base64 -d | sh", allowed, nullptr, true), passed());
  EXPECT_EQ(verdict("e=$(echo x | base64 -d); eval \"$e\"", allowed, nullptr, true), passed());
}

TEST(ShellCommandPolicy, ShellLexicalRisk) {
  check_rows(
      {
          {"echo \"$HOME\"", true, passed({lexical_hint("双引号内 $VAR 展开")}, true)},
          {"echo $HOME", true, refused(lexical_refusal("$VAR / ${…} 展开"))},
          {"echo \"$HOME\"", false, passed({lexical_hint("双引号内 $VAR 展开")})},
          {"echo $HOME", false, passed({lexical_hint("$VAR / ${…} 展开")})},
          {"echo $(date)", true, refused(lexical_refusal("$(…) 命令替换"))},
          {"echo `date`", true, refused(lexical_refusal("`…` 命令替换"))},
          {"find . -name x", true, refused(lexical_refusal("source / . 脚本"))},
          {"echo '$HOME'", true, passed()},
      },
      strict_set(), nullptr);
  config::PermissionSet allowed = strict_set();
  allowed.security.allow_pipe_to_shell = true;
  check_rows({{"echo $HOME", true, passed()}, {"cat x | bash", true, passed()}}, allowed, nullptr);
  const SessionGrants empty;
  check_rows({{"echo $HOME", true, refused(lexical_refusal("$VAR / ${…} 展开"))}}, strict_set(), &empty);
}

}  // namespace
}  // namespace zelt::permissions
