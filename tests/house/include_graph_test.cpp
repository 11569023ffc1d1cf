// The folders of the program depend on each other one way only, as the table
// below declares, and each third-party library's headers are included by the
// one part of platform/ that owns it. Read from the #include lines of the
// source tree.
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
struct Folder {
  std::string name;                 // from the top of the tree
  std::vector<std::string> may_use; // besides itself, with all that these stand on
};

// The folders of the program and the folders each is built on. A folder may
// include from the folders it names and from every folder those stand on.
// platform/ is a part per sub-folder, and its top (the umbrella header and the
// station wait) stands on the parts the procedures use; platform/ knows
// nothing of the procedures. Only the start of the program and the tools
// reach a terminal.
const std::vector<Folder> kFolders = {
    {"platform/base", {}},
    {"platform/text", {"platform/base"}},
    {"platform/secrets", {"platform/base"}},
    {"platform/store", {"platform/base", "platform/text", "platform/secrets"}},
    {"platform/print", {"platform/base", "platform/text"}},
    {"platform/screen", {"platform/base", "platform/text"}},
    {"platform/terminal", {"platform/screen", "platform/text", "platform/base"}},
    {"platform/ui", {"platform/screen", "platform/text", "platform/base"}},
    {"platform", {"platform/store", "platform/print", "platform/ui"}},
    {"data", {"platform"}},
    {"core", {"data"}},
    {"forms", {"core"}},
    {"labels", {"core"}},
    {"logs", {"forms"}},
    {"transfer", {"forms"}},
    {"backup", {"data"}},
    {"shell", {"labels", "logs", "transfer", "backup", "platform/terminal"}},
    {"tools", {"data", "platform/terminal"}},
};

// The headers of each third-party library and the one folder that includes them.
struct Owner {
  const char* library;
  std::regex headers;
  std::string folder;
};
const std::vector<Owner> kOwners = {
    {"ncursesw", std::regex(R"(^(curses|ncurses|term)\.h$|^ncursesw?/)"), "platform/terminal"},
    {"SQLite", std::regex(R"(^sqlite3(ext)?\.h$)"), "platform/store"},
    {"libpq", std::regex(R"(^(libpq-fe|libpq/.*|pg_config.*)\.h$)"), "platform/store"},
    {"libsodium", std::regex(R"(^sodium(\.h$|/))"), "platform/secrets"},
    {"libcups", std::regex(R"(^cups/)"), "platform/print"},
};

// Trees beside the program's folders that hold sources of their own.
const std::set<std::string> kNotProgram = {"tests", "fuzz", "bench"};

const std::regex kInclude(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");

struct Include {
  std::string file, header;
  bool quoted;
};

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool is_source(const fs::path& p) { return p.extension() == ".cpp" || p.extension() == ".h"; }

const Folder* find_folder(const std::string& name) {
  for (const Folder& f : kFolders)
    if (f.name == name) return &f;
  return nullptr;
}

// The folders `name` may include from: itself, and all it stands on.
std::set<std::string> reach_of(const std::string& name) {
  std::set<std::string> out{name};
  std::function<void(const std::string&)> walk = [&](const std::string& at) {
    if (const Folder* f = find_folder(at))
      for (const std::string& next : f->may_use)
        if (out.insert(next).second) walk(next);
  };
  walk(name);
  return out;
}

// What is wrong with one #include line: a folder outside the table, a folder
// it may not use, or a third-party header outside its owner. Empty when
// nothing is.
std::string problem_of(const Include& i) {
  const std::string from = folder_of(i.file);
  if (!find_folder(from)) return i.file + ": its folder " + from + " is not in the table";
  for (const Owner& o : kOwners)
    if (std::regex_search(i.header, o.headers))
      return from == o.folder ? std::string()
                              : i.file + " includes <" + i.header + "> of " + o.library + ", which only " +
                                    o.folder + "/ may include";
  if (!i.quoted) return {};
  const std::string to = folder_of(i.header);
  if (!find_folder(to)) return i.file + " includes \"" + i.header + "\", from no folder of the table";
  if (!reach_of(from).count(to))
    return i.file + " includes \"" + i.header + "\": " + from + " may not use " + to;
  return {};
}

std::vector<Include> includes_in(const fs::path& file) {
  std::vector<Include> out;
  std::ifstream in(file);
  std::string line;
  std::smatch m;
  const std::string rel = fs::relative(file, TAGOMATIC_SOURCE_DIR).generic_string();
  while (std::getline(in, line))
    if (std::regex_search(line, m, kInclude)) out.push_back({rel, m[2], m[1] == "\""});
  return out;
}

// Every source of the program: the files of the top folders that are not
// tests, fuzz targets or benches, and of every folder below them.
std::vector<fs::path> program_sources() {
  std::vector<fs::path> out;
  const fs::path top(TAGOMATIC_SOURCE_DIR);
  for (const auto& d : fs::directory_iterator(top)) {
    const std::string name = d.path().filename().string();
    if (!d.is_directory() || name.starts_with(".") || kNotProgram.count(name)) continue;
    if (fs::exists(d.path() / "CMakeCache.txt")) continue; // a build tree
    for (const auto& e : fs::recursive_directory_iterator(d.path()))
      if (e.is_regular_file() && is_source(e.path())) out.push_back(e.path());
  }
  return out;
}
} // namespace

TEST(IncludeGraph, EveryIncludeIsOneTheTableAllows) {
  std::vector<fs::path> sources = program_sources();
  // A check that reads nothing proves nothing.
  ASSERT_GT(sources.size(), 100u) << "no sources found under " << TAGOMATIC_SOURCE_DIR;
  std::set<std::string> with_sources;
  size_t includes = 0;
  for (const fs::path& s : sources) {
    with_sources.insert(folder_of(fs::relative(s, TAGOMATIC_SOURCE_DIR).generic_string()));
    for (const Include& i : includes_in(s)) {
      ++includes;
      std::string p = problem_of(i);
      EXPECT_TRUE(p.empty()) << p;
    }
  }
  EXPECT_GT(includes, sources.size());
  for (const Folder& f : kFolders)
    EXPECT_TRUE(with_sources.count(f.name)) << f.name << "/ of the table holds no source";
}

TEST(IncludeGraph, EachLibraryIsIncludedByItsOwner) {
  // The owners are true: a table naming the wrong owner would pass every
  // include of a library that is never included where the table says.
  std::set<std::string> found;
  for (const fs::path& s : program_sources())
    for (const Include& i : includes_in(s))
      for (const Owner& o : kOwners)
        if (!i.quoted && std::regex_search(i.header, o.headers) && folder_of(i.file) == o.folder)
          found.insert(o.library);
  for (const Owner& o : kOwners)
    EXPECT_TRUE(found.count(o.library)) << o.folder << "/ includes no header of " << o.library;
}

TEST(IncludeGraph, TheTableGoesOneWay) {
  for (const Folder& f : kFolders) {
    for (const std::string& u : f.may_use) {
      EXPECT_TRUE(find_folder(u)) << f.name << " uses " << u << ", which is not in the table";
      EXPECT_FALSE(reach_of(u).count(f.name)) << f.name << " and " << u << " stand on each other";
    }
  }
}

TEST(IncludeGraph, TellsEachKindOfForbiddenInclude) {
  // The checks themselves, on made-up include lines.
  struct Case {
    Include include;
    bool allowed;
  };
  const std::vector<Case> cases = {
      {{"labels/airbill.cpp", "core/app.h", true}, true},
      {{"labels/airbill.cpp", "platform/text/field.h", true}, true}, // through core, data, platform
      {{"labels/airbill.cpp", "logs/logs.h", true}, false},          // a sideways edge, no cycle
      {{"forms/form.cpp", "labels/labels.h", true}, false},
      {{"data/files.h", "core/app.h", true}, false}, // upwards
      {{"platform/ui/engine.h", "platform/platform.h", true}, false},
      {{"platform/ui/engine.cpp", "platform/store/keyed_file.h", true}, false},
      {{"platform/base/errors.cpp", "platform/text/cp437.h", true}, false},
      {{"platform/store/store.cpp", "data/files.h", true}, false},
      {{"forms/form.cpp", "platform/terminal/terminal.h", true}, false},
      {{"shell/main.cpp", "platform/terminal/terminal.h", true}, true},
      {{"labels/airbill.cpp", "airbill_images.h", true}, false},   // not named from the top
      {{"spare/copy.cpp", "platform/base/errors.h", true}, false}, // no such folder
      {{"platform/find/find.cpp", "platform/base/errors.h", true}, false},
      {{"platform/store/sqlite_stmt.h", "sqlite3.h", false}, true},
      {{"platform/print/device.cpp", "sqlite3.h", false}, false},
      {{"logs/viewer.cpp", "curses.h", false}, false},
      {{"platform/ui/engine.cpp", "ncursesw/curses.h", false}, false},
      {{"platform/terminal/terminal.cpp", "curses.h", false}, true},
      {{"transfer/import.cpp", "sodium.h", false}, false},
      {{"platform/store/pg_conn.h", "libpq-fe.h", false}, true},
      {{"shell/main.cpp", "cups/cups.h", false}, false},
      {{"platform/print/device.cpp", "cups/cups.h", false}, true},
      {{"labels/airbill.cpp", "string", false}, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(problem_of(c.include).empty(), c.allowed)
        << c.include.file << " -> " << c.include.header << ": " << problem_of(c.include);
}
