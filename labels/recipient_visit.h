// What the two files of the recipient list share: its window's fields and
// colours, the rows of its page, the marks of a batch and the visit itself.
// recipient_list.cpp browses and maintains the recipients, recipient_batch.cpp
// marks them and prints the batch.
#pragma once
#include "core/app.h"
#include "labels/recipient_list.h"
#include "platform/ui/engine.h"
#include "platform/ui/page_list.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace recp {

constexpr int kPageRows = 12;

// ---- the window ----

enum Shown {
  kTitle = 1,
  kDateLine,
  kAirbillLine,
  kMarkedLabel,
  kMarked,
  kSortName,
  kAirbillsLabel,
  kAirbills,
  kFormLabel,
  kForm,
  kLocateLabel,
  kLocate,
  kFindNote,
  kKeys1,
  kKeys2,
};
enum Field { kStop = 1, kList = 2 };

constexpr int kBase = attr_of(7, 1);
constexpr int kFrame = attr_of(15, 1);
constexpr int kTitleAttr = attr_of(14, 1);
constexpr int kLabel = attr_of(11, 1);
constexpr int kValue = attr_of(15, 1);
constexpr int kKeyLine = attr_of(13, 1);
constexpr int kBar = attr_of(0, 7);

struct SortKey {
  int key;
  size_t offset; // the key's field in RecRecord
  int width;
  const char* shown;
};

// ---- the visit ----

struct Row {
  char mark;
  char name[sizeof(RecRecord::R_NAME)];
  char company[sizeof(RecRecord::R_COMPANY)];
  int32_t recno;
};

struct Mark {
  char ch;
  int16_t copies;
};

using Page = PageList<Row>;

struct Visit {
  App& app;
  KeyedFile& f;
  ScreenRun& s;
  const SortKey& sort;
  int mode;
  const RecipientProc& proc;
  Page page{kPageRows};           // the rows shown, at most 12
  std::map<int32_t, Mark> marked; // by record number
  long n_marked = 0, n_airbills = 0;
  std::string locate;
  ListFind find; // the locate row shows the find while find.showing
};

// The location CHKERR names: the list and a line.
std::string tag(int line);
char mark_of(const Visit& v, int32_t recno);
void show_rows(Visit& v);
void show_counters(Visit& v);

// F5: mark the highlighted recipient for one airbill, or take its mark off.
void toggle_mark(Visit& v);
// Shift-F5: the number of airbills for the highlighted recipient (0: none).
void ask_copies(Visit& v);
// Every marked recipient, in record-number order, once per copy; the
// counters count down as the airbills go. A preview left with Ctrl-Esc
// drops the rest of the batch; an airbill or label that reached no printer
// stops it there, and what was not printed stays marked, to be printed
// once the printer is back.
void print_batch(Visit& v);

} // namespace recp
