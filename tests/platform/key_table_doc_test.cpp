// The README key table, the main menu's help and the manual page are written
// from the decoder's key table: every fallback it knows is documented in
// them, and the manual page's table says exactly what the decoder does.
#include "harness.h"
#include "platform/help.h"
#include "platform/key_decoder.h"

#include <gtest/gtest.h>
#include <map>
#include <set>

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

// The rows of the KEYS table of tagomatic(1): key name -> its fallbacks.
std::map<std::string, std::set<std::string>> man_key_rows() {
  std::string man = read_file(std::string(TAGOMATIC_SOURCE_DIR) + "/man/tagomatic.1");
  size_t keys = man.find(".SH KEYS\n");
  size_t start = man.find(".TS\n", keys);
  size_t end = man.find(".TE\n", start);
  std::map<std::string, std::set<std::string>> rows;
  if (keys == std::string::npos || start == std::string::npos || end == std::string::npos) return rows;
  std::istringstream in(man.substr(start + 4, end - start - 4));
  std::string line;
  std::getline(in, line); // the column format
  std::getline(in, line); // the heading
  while (std::getline(in, line)) {
    for (size_t at = line.find("\\e"); at != std::string::npos; at = line.find("\\e", at + 1))
      line.replace(at, 2, "\\");
    size_t tab = line.find('\t');
    std::set<std::string>& fallbacks = rows[line.substr(0, tab)];
    for (size_t from = tab + 1; tab != std::string::npos && from <= line.size();) {
      size_t comma = line.find(", ", from);
      fallbacks.insert(line.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      from = comma == std::string::npos ? line.size() + 1 : comma + 2;
    }
  }
  return rows;
}

TEST(KeyTableDocs, TheManualPageListsEveryFallbackOfTheDecoderAndNoOther) {
  std::map<std::string, std::set<std::string>> decoder;
  for (const KeyInfo& k : key_table()) {
    if (k.fallback.empty()) continue;
    std::set<std::string>& fallbacks = decoder[k.name];
    for (size_t from = 0; from <= k.fallback.size();) {
      size_t comma = k.fallback.find(", ", from);
      fallbacks.insert(
          k.fallback.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
      from = comma == std::string::npos ? k.fallback.size() + 1 : comma + 2;
    }
  }
  EXPECT_EQ(man_key_rows(), decoder);
  // And the keys no terminal tells apart.
  std::string man = read_file(std::string(TAGOMATIC_SOURCE_DIR) + "/man/tagomatic.1");
  for (const KeyInfo& k : key_table()) {
    if (k.note.empty()) continue;
    std::string same = k.note.substr(k.note.rfind(' ') + 1); // "arrives as Tab"
    EXPECT_TRUE(man.find(k.name + " arrives as " + same) != std::string::npos ||
                man.find(k.name + " as " + same) != std::string::npos)
        << k.name << " " << k.note;
  }
}
} // namespace
