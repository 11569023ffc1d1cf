// The README key table and the main menu's help are written from the
// decoder's key table: every fallback it knows is documented in both.
#include "harness.h"
#include "platform/help.h"
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

namespace {
// Each key of a fallback as the documents write it: "Alt-1" .. "Alt-9" as
// the range "Alt-1 .. Alt-9".
std::vector<std::string> documented_as(const std::string& fallback) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < fallback.size()) {
    size_t end = fallback.find(", ", start);
    if (end == std::string::npos) end = fallback.size();
    std::string p = fallback.substr(start, end - start);
    if (p.size() == 5 && p.rfind("Alt-", 0) == 0 && p[4] >= '1' && p[4] <= '9') p = "Alt-1 .. Alt-9";
    parts.push_back(p);
    start = end + 2;
  }
  return parts;
}

TEST(KeyTableDocs, EveryFallbackIsInTheReadmeAndTheMainHelp) {
  std::string readme = read_file(std::string(TAGOMATIC_SOURCE_DIR) + "/README.md");
  auto topic = help::load_topic(std::string(TAGOMATIC_SOURCE_DIR) + "/help/Tagomatc.hlp", "Main2");
  ASSERT_TRUE(topic);
  std::string help;
  for (const std::string& line : *topic)
    help += line + "\n";
  int fallbacks = 0;
  for (const KeyInfo& k : key_table()) {
    if (k.fallback.empty()) continue;
    ++fallbacks;
    for (const std::string& doc : documented_as(k.fallback)) {
      EXPECT_NE(std::string::npos, readme.find(doc)) << k.name << ": " << doc << " not in README.md";
      EXPECT_NE(std::string::npos, help.find(doc)) << k.name << ": " << doc << " not in the Main2 help";
    }
  }
  EXPECT_GE(fallbacks, 14);
}
} // namespace
