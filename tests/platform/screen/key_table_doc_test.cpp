// The key tables of the README, the main menu's help and the manual page are
// the key table's rows with fallbacks, exactly: each document's block is
// compared with the block written from the table (on a mismatch the test
// prints the block to paste).
#include "fixtures/harness.h"
#include "platform/screen/keys.h"
#include "platform/ui/help.h"

#include <gtest/gtest.h>

namespace {
std::string source(const std::string& name) {
  return read_file(std::string(TAGOMATIC_SOURCE_DIR) + "/" + name);
}

std::string joined(const std::vector<key::Fallback>& fs, const std::string& sep) {
  std::string s;
  for (const key::Fallback& f : fs)
    s += (s.empty() ? "" : sep) + f.name;
  return s;
}

// What a terminal sends, as the README writes it: ESC for the escape byte.
std::string readable(const std::string& bytes) {
  if (bytes.rfind("\x1bO", 0) == 0) return "ESC O " + bytes.substr(2); // SS3 P..S
  if (bytes.rfind("\x1b", 0) == 0) return "ESC" + bytes.substr(1);
  return bytes;
}

// The block of `text` from the line after `heading` (inclusive: false) to
// the next empty line.
std::string block_after(const std::string& text, const std::string& heading) {
  size_t at = text.find(heading);
  if (at == std::string::npos) return "(no \"" + heading + "\")";
  at = text.find('\n', at) + 1;
  size_t end = text.find("\n\n", at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at + 1);
}

template <class Row> std::string rows(Row row) {
  std::string out;
  for (const key::Def& d : key::table())
    if (!d.fallbacks.empty()) out += row(d) + "\n";
  return out;
}

TEST(KeyTableDocs, TheReadmeTableIsTheKeyTable) {
  std::string want =
      "|---|---|---|\n" + rows([](const key::Def& d) {
        return "| " + d.name + " | `" + readable(d.sent) + "` | " + joined(d.fallbacks, ", or ") + " |";
      });
  EXPECT_EQ(block_after(source("README.md"), "| Key | What terminals send for it |"), want);
}

TEST(KeyTableDocs, TheMainHelpListsTheKeyTablesFallbacks) {
  auto topic = help::load_topic(std::string(TAGOMATIC_SOURCE_DIR) + "/help/Tagomatc.hlp", "Main2");
  ASSERT_TRUE(topic);
  std::string help;
  for (const std::string& line : *topic)
    help += line + "\n";
  std::string want = "\n" + rows([](const key::Def& d) {
                       std::string name = d.name;
                       name.resize(14, ' ');
                       return "  " + name + joined(d.fallbacks, ", or ");
                     });
  EXPECT_EQ(block_after(help, "themselves. Use these instead; they work everywhere:"), want);
}

TEST(KeyTableDocs, TheManualPageTableIsTheKeyTable) {
  std::string want = "l l.\nKey\tFallback\n" + rows([](const key::Def& d) {
                       std::string row = d.name + "\t" + joined(d.fallbacks, ", ");
                       for (size_t at = row.find('\\'); at != std::string::npos; at = row.find('\\', at + 2))
                         row.replace(at, 1, "\\e");
                       return row;
                     });
  std::string man = source("man/tagomatic.1");
  size_t start = man.find(".TS\n", man.find(".SH KEYS\n"));
  size_t end = man.find(".TE\n", start);
  ASSERT_NE(end, std::string::npos);
  EXPECT_EQ(man.substr(start + 4, end - start - 4), want);
  // And the keys no terminal tells apart.
  for (const key::Def& d : key::table()) {
    if (!d.arrives_as) continue;
    const std::string same = key::name(d.arrives_as);
    EXPECT_TRUE(man.find(d.name + " arrives as " + same) != std::string::npos ||
                man.find(d.name + " as " + same) != std::string::npos)
        << d.name << " arrives as " << same;
  }
}
} // namespace
