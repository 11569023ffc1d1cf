// The folders of the program depend on each other one way only, and only
// platform/ talks to the third-party libraries. Read from the #include lines
// of the source tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {
const std::vector<std::string> kFolders = {"platform", "data",     "core",  "forms", "labels",
                                           "logs",     "transfer", "shell", "tools"};
// Headers of the libraries that platform/ keeps to itself.
const std::regex
    kThirdParty(R"(^(sqlite3|curses|ncurses|ncursesw/.*|term|sodium|sodium/.*|cups/.*|libpq-fe)\.h$)");
const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");

struct Include {
  std::string file, header;
  bool quoted;
};

std::vector<Include> includes_of(const std::string& folder) {
  std::vector<Include> out;
  fs::path dir = fs::path(TAGOMATIC_SOURCE_DIR) / folder;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string ext = e.path().extension().string();
    if (ext != ".cpp" && ext != ".h") continue;
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line))
      if (std::regex_search(line, m, kInclude))
        out.push_back({fs::relative(e.path(), TAGOMATIC_SOURCE_DIR).string(), m[2], m[1] == "\""});
  }
  return out;
}

// folder -> the folders it includes from
std::map<std::string, std::set<std::string>> folder_graph() {
  std::map<std::string, std::set<std::string>> g;
  for (const std::string& f : kFolders)
    for (const Include& i : includes_of(f)) {
      if (!i.quoted) continue;
      std::string to = i.header.substr(0, i.header.find('/'));
      if (to != f && std::find(kFolders.begin(), kFolders.end(), to) != kFolders.end()) g[f].insert(to);
    }
  return g;
}

// A path of folders that leads from `from` back to it, or empty.
std::vector<std::string> cycle_from(const std::map<std::string, std::set<std::string>>& g,
                                    const std::string& from) {
  std::vector<std::string> path{from};
  std::set<std::string> seen;
  std::function<bool(const std::string&)> walk = [&](const std::string& at) {
    auto it = g.find(at);
    if (it == g.end()) return false;
    for (const std::string& next : it->second) {
      if (next == from) {
        path.push_back(next);
        return true;
      }
      if (!seen.insert(next).second) continue;
      path.push_back(next);
      if (walk(next)) return true;
      path.pop_back();
    }
    return false;
  };
  return walk(from) ? path : std::vector<std::string>{};
}
} // namespace

TEST(IncludeGraph, FoldersDependOnEachOtherOneWayOnly) {
  auto g = folder_graph();
  ASSERT_FALSE(g.empty()) << "no includes found under " << TAGOMATIC_SOURCE_DIR;
  for (const std::string& f : kFolders) {
    std::vector<std::string> c = cycle_from(g, f);
    std::string shown;
    for (const std::string& s : c)
      shown += (shown.empty() ? "" : " -> ") + s;
    EXPECT_TRUE(c.empty()) << "folders include each other: " << shown;
  }
  // platform/ knows nothing of the procedures.
  EXPECT_TRUE(g["platform"].empty()) << "platform/ includes " << *g["platform"].begin();
}

TEST(IncludeGraph, OnlyPlatformIncludesThirdPartyHeaders) {
  for (const std::string& f : kFolders) {
    if (f == "platform") continue;
    for (const Include& i : includes_of(f))
      EXPECT_FALSE(std::regex_match(i.header, kThirdParty)) << i.file << " includes " << i.header;
  }
}

TEST(IncludeGraph, FindsACycleAndAThirdPartyHeader) {
  // The checks themselves, on a made-up graph and header names.
  std::map<std::string, std::set<std::string>> g{{"forms", {"labels"}}, {"labels", {"core", "forms"}}};
  EXPECT_EQ(cycle_from(g, "forms"), (std::vector<std::string>{"forms", "labels", "forms"}));
  EXPECT_TRUE(cycle_from(g, "core").empty());
  for (const char* h : {"sqlite3.h", "curses.h", "sodium.h", "cups/cups.h", "libpq-fe.h"})
    EXPECT_TRUE(std::regex_match(std::string(h), kThirdParty)) << h;
  EXPECT_FALSE(std::regex_match(std::string("platform/store/keyed_file.h"), kThirdParty));
}
