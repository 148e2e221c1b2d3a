#include "ai/permissions/shell_expansion.hpp"

#include <gtest/gtest.h>

namespace zelt::permissions {
namespace {

TEST(ShellExpansion, FirstExpansionOfTheLine) {
  using K = ShellExpansionKind;
  const struct {
    const char* line;
    std::optional<K> kind;
  } cases[] = {
      {"find . -name x", K::SourceScript},
      {"SOURCE  ~/.profile", K::SourceScript},
      {"echo x;source", std::nullopt},
      {"echo x;source y", K::SourceScript},
      {"a && . ./env.sh", K::SourceScript},
      {". ./env.sh", K::SourceScript},
      {"cat x |\tsource y", K::SourceScript},
      {"echo $HOME", K::Variable},
      {"echo \"$HOME\"", K::QuotedVariable},
      {"echo '$HOME'", std::nullopt},
      {"echo \\$HOME", std::nullopt},
      {"echo \\\\$HOME", K::Variable},
      {"echo \"$(date)\"", K::CommandSubstitution},
      {"echo \"`date`\"", K::BacktickSubstitution},
      {"echo '`date`'", std::nullopt},
      {"echo `date`", K::BacktickSubstitution},
      {"echo $? $$ $#", std::nullopt},
      {"echo $1", K::Variable},
      {"echo ${x}", K::Variable},
      {"echo \"${x}\"", K::QuotedVariable},
      {"echo \"\\$x\"", std::nullopt},
      {"echo $HOME $(date)", K::Variable},
      {"echo $", std::nullopt},
      {"echo 'it''s' $x", K::Variable},
      {"ls -la", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(classify_shell_expansion(c.line), c.kind);
    EXPECT_EQ(shell_lexical_risk(c.line), c.kind ? std::optional<std::uint8_t>(static_cast<std::uint8_t>(*c.kind))
                                                 : std::nullopt);
  }
}

TEST(ShellExpansion, Labels) {
  EXPECT_EQ(shell_expansion_label(ShellExpansionKind::Variable), "$VAR / ${…} 展开");
  EXPECT_EQ(shell_expansion_label(ShellExpansionKind::QuotedVariable), "双引号内 $VAR 展开");
  EXPECT_EQ(shell_expansion_label(ShellExpansionKind::CommandSubstitution), "$(…) 命令替换");
  EXPECT_EQ(shell_expansion_label(ShellExpansionKind::BacktickSubstitution), "`…` 命令替换");
  EXPECT_EQ(shell_expansion_label(ShellExpansionKind::SourceScript), "source / . 脚本");
}

}  // namespace
}  // namespace zelt::permissions
