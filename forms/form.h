// The single-record form: one loop that every form runs, configured by its
// screen, its file and record buffer, its loading step, its field checks and
// its ending. Also the save step on its own (hold, read again, compare byte
// for byte with the image taken when the form opened, write), which the
// log-entry window uses too.
#pragma once
#include "core/app.h"
#include "data/files.h"
#include "platform/store/keyed_file.h"
#include "platform/ui/engine.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct App;
struct Platform;

// The messages of the form loop.
namespace form_msg {
constexpr const char* kAdd = "Record will be Added";
constexpr const char* kChange = "Record will be Changed";
constexpr const char* kDelete = "Press Enter to Delete";
constexpr const char* kChanged = "CHANGED BY ANOTHER STATION";
constexpr int kWidth = 30;
} // namespace form_msg

// ---- The save step ----

// The file operation a save makes.
enum class SaveOp { None, Add, Rewrite, Delete };

// What one record's save works on: the file, the record buffer, the image
// the edits started from (the reference), the record's number in the file
// (0 for an add) and the file operation.
struct SaveState {
  KeyedFile* file = nullptr;
  void* rec = nullptr;
  size_t len = 0;
  std::vector<uint8_t> reference;
  int32_t recno = 0;
  SaveOp op = SaveOp::None;

  // Take the record buffer as the reference image.
  void take_reference();
};

enum class SaveResult {
  Done,      // written, or deleted
  Vanished,  // a delete found the record already gone: nothing more to do
  Changed,   // another station changed it: the buffer and the reference now
             // hold the stored record; nothing written
  Duplicate, // the write would duplicate a unique key (error 40); nothing written
  Failed,    // another file error; the stop box has been shown
};

// Save the record for `request` (FORM_REQUEST: kChange and kDelete check for
// changes by another station under a hold; kAdd adds or, with SaveOp::Rewrite,
// rewrites the record the caller added). On Done after an add the remembered number is the new
// record's and the reference is the record as written. `error_text` gets
// the file service's text for Duplicate and Failed.
SaveResult save_record(Platform& pf, SaveState& st, int request, std::string* error_text = nullptr);

// ---- The form loop ----

struct FormRun;

struct FormConfig {
  const ScreenDecl* screen = nullptr;
  KeyedFile* file = nullptr; // null: the form never writes (one-time forms)
  void* record = nullptr;    // the file's record buffer, edited in place
  size_t reclen = 0;
  // Every form's table begins with its first stop (field 1) and ends with its
  // last stop and the delete confirmation (the last two fields).
  int message_id = 0; // display field of the message line; 0: none

  // Opening step 2: read the record, set FORM_REQUEST.
  std::function<void(FormRun&)> load;
  // Before each wait for a key (not while the form completes on its own).
  std::function<void(FormRun&)> refresh;
  // After a data field completed (the field's number; its id names it in the
  // table). It may go() to another field, or refuse() the field.
  std::function<void(FormRun&, int)> check;
  // Replaces the end of a successful save (default: FORM_REQUEST := 0). It
  // may keep the form open (FormRun::stay).
  std::function<void(FormRun&)> ending;
  // More keys that end field entry, and what they do; the form then goes
  // on at the same field.
  std::vector<int> keys;
  std::function<void(FormRun&, int)> on_key;
};

struct FormRun {
  App& app;
  ScreenRun& s;
  const FormConfig& cfg;
  SaveState save;
  // Set by the ending when it could not do its work: the form stays open at
  // its first data field, as the user left it.
  bool stay = false;

  // The id of field n in the screen table.
  int id(int n) const { return s.item(n).id; }
  // Go on at the field named `id` (a run of Ctrl-Enter goes on from there).
  void go(int id) { s.select(s.number_of(id)); }
  // Send the cursor to the field named `id`: beep and stop a run of Ctrl-Enter.
  void refuse(int id);
};

// Record 1 of a single-record file into its buffer, FORM_REQUEST := 2. A file
// without record 1 gets a blank one added first, as record 1 (another station
// may add it at the same moment: then theirs is read), so that the form always
// saves into record 1. The buffer may hold what a printer cleared to lowest
// values, never what the user typed.
template <class R> void load_record_one(FormRun& f, KeyedFile& file, R& rec) {
  file.get(1, &rec);
  if (f.app.pf.err.code == err::RecordNotFound) {
    blank(rec);
    file.add(&rec, 1);
    if (f.app.pf.err.code == err::DuplicateKey) file.get(1, &rec);
  }
  f.app.FORM_REQUEST = request::kChange;
}

// Run the form to its end. FORM_REQUEST is 0 after a save (or what the
// form's ending leaves), unchanged when the user left without saving.
void run_form(App& app, const FormConfig& cfg);

// The key line of the forms: "F1 ", the arrows, then the keys.
constexpr const char* kFormKeys = " ^Home ^End Enter Esc ^Enter ^Esc";
