#include "forms/form.h"

#include "core/app.h"
#include "platform/base/errors.h"
#include "platform/platform.h"
#include "platform/screen/keys.h"
#include "platform/text/field.h"
#include "platform/ui/stop_box.h"

#include <algorithm>
#include <cstring>

void SaveState::take_reference() {
  const auto* p = static_cast<const uint8_t*>(rec);
  reference.assign(p, p + len);
}

namespace {
std::vector<uint8_t> image_of(const void* rec, size_t len) {
  const auto* p = static_cast<const uint8_t*>(rec);
  return {p, p + len};
}
} // namespace

SaveResult save_record(Platform& pf, SaveState& st, int request, std::string* error_text) {
  ErrorState& e = pf.err;
  KeyedFile& f = *st.file;
  bool held = false;
  auto failed = [&](SaveResult r) {
    std::string text = e.text, detail = e.detail;
    if (held) f.release();
    if (error_text) *error_text = text;
    if (r == SaveResult::Failed) stop_box(pf, text, detail);
    return r;
  };
  if (request == request::kChange || request == request::kDelete) {
    // Another station may have changed the record since the form opened:
    // read it again under a hold and write only if it is what we started from.
    std::vector<uint8_t> edited = image_of(st.rec, st.len);
    f.hold_get(st.recno, st.rec);
    if (e.code == err::RecordNotFound) {
      std::memcpy(st.rec, edited.data(), st.len);
      if (st.op == SaveOp::Delete) {
        f.release();
        return SaveResult::Vanished;
      }
      st.op = SaveOp::Add; // deleted meanwhile: the edited record is added again
    } else if (e.failed()) {
      std::memcpy(st.rec, edited.data(), st.len);
      return failed(SaveResult::Failed);
    } else {
      held = true;
      if (st.reference.size() != st.len || std::memcmp(st.rec, st.reference.data(), st.len) != 0) {
        f.release();
        st.take_reference(); // the stored record is what the user sees now
        return SaveResult::Changed;
      }
      std::memcpy(st.rec, edited.data(), st.len);
    }
  } else if (st.op == SaveOp::Rewrite || st.op == SaveOp::Delete) {
    // The record the caller added for us: make it the current record again
    // (something else may have read the file meanwhile).
    std::vector<uint8_t> scratch(st.len);
    f.get(st.recno, scratch.data());
    if (e.code == err::RecordNotFound)
      st.op = st.op == SaveOp::Delete ? SaveOp::None : SaveOp::Add;
    else if (e.failed())
      return failed(SaveResult::Failed);
    if (st.op == SaveOp::None) return SaveResult::Vanished;
  }
  switch (st.op) {
  case SaveOp::Add: f.add(st.rec); break;
  case SaveOp::Rewrite: f.put(st.rec); break;
  case SaveOp::Delete: f.del(); break;
  case SaveOp::None: e.clear(); break;
  }
  if (e.code == err::DuplicateKey) return failed(SaveResult::Duplicate);
  if (e.failed()) return failed(SaveResult::Failed);
  if (st.op == SaveOp::Add) st.recno = f.recno();
  st.take_reference();
  return SaveResult::Done;
}

void FormRun::refuse(int id) {
  s.select(s.number_of(id));
  s.stop_complete();
  app.pf.beep();
}

namespace {
// The fields every form has at its ends.
constexpr int kFirstStop = 1, kFirstData = 2;
int last_stop(const ScreenRun& s) { return s.fields() - 1; }
int confirmation(const ScreenRun& s) { return s.fields(); }

const char* request_message(int request) {
  switch (request) {
  case request::kAdd: return form_msg::kAdd;
  case request::kChange: return form_msg::kChange;
  case request::kDelete: return form_msg::kDelete;
  default: return nullptr;
  }
}

// The file operation of a request handed to the form.
SaveOp op_of(int request) {
  switch (request) {
  case request::kAdd: return SaveOp::Add;
  case request::kChange: return SaveOp::Rewrite;
  case request::kDelete: return SaveOp::Delete;
  default: return SaveOp::None;
  }
}

// The last stop was reached: save. True when the form is done.
bool save_step(FormRun& f) {
  App& app = f.app;
  ScreenRun& s = f.s;
  const FormConfig& cfg = f.cfg;
  auto finish = [&] {
    if (!cfg.ending) {
      app.FORM_REQUEST = request::kDone;
      return true;
    }
    f.stay = false;
    cfg.ending(f);
    if (!f.stay) return true;
    s.stop_complete();
    s.select(kFirstData);
    s.display();
    return false;
  };
  if (!cfg.file || f.save.op == SaveOp::None) return finish();
  std::string text;
  switch (save_record(app.pf, f.save, app.FORM_REQUEST, &text)) {
  case SaveResult::Done: return finish();
  case SaveResult::Vanished: app.FORM_REQUEST = request::kDone; return true;
  case SaveResult::Changed:
    app.FORM_MESSAGE = form_msg::kChanged;
    s.stop_complete();
    s.select(kFirstData);
    app.pf.beep();
    s.display();
    return false;
  case SaveResult::Duplicate:
    app.FORM_MESSAGE = text;
    s.stop_complete();
    s.select(kFirstData);
    return false;
  case SaveResult::Failed:
    // Nothing was written: the caller must not take the record as saved.
    return true;
  }
  return true;
}
} // namespace

void run_form(App& app, const FormConfig& cfg) {
  Platform& pf = app.pf;
  ScreenRun s(pf, *cfg.screen, cfg.record);
  s.hide_cursor();
  FormRun f{app, s, cfg, {}};
  f.save.file = cfg.file;
  f.save.rec = cfg.record;
  f.save.len = cfg.reclen;

  if (cfg.load) cfg.load(f);
  f.save.take_reference();
  if (app.FORM_REQUEST == request::kFillAdded) {
    // The caller added a blank record: we rewrite it, but the user is told
    // that a record will be added.
    f.save.op = SaveOp::Rewrite;
    app.FORM_REQUEST = request::kAdd;
  } else {
    f.save.op = op_of(app.FORM_REQUEST);
  }
  s.display();
  f.save.recno = f.save.op == SaveOp::Add || !cfg.file ? 0 : cfg.file->recno();

  auto extra_key = [&](int k) { return std::find(cfg.keys.begin(), cfg.keys.end(), k) != cfg.keys.end(); };
  for (;;) {
    app.FORM_MESSAGE = pic::centre(app.FORM_MESSAGE, form_msg::kWidth);
    if (!s.completing()) {
      if (cfg.message_id) s.show(cfg.message_id, app.FORM_MESSAGE);
      if (cfg.refresh) cfg.refresh(f);
    }
    s.clear_alerts();
    s.alert(key::CtrlEnter);
    s.alert(key::CtrlEsc);
    for (int k : cfg.keys)
      s.alert(k);

    const int n = s.accept();
    const int k = s.key();
    const bool alert = s.current() == n && (k == key::CtrlEnter || k == key::CtrlEsc || extra_key(k));
    if (alert && extra_key(k)) {
      if (cfg.on_key) cfg.on_key(f, k);
      s.select(n);
      continue;
    }
    if (alert && k == key::CtrlEsc) return;
    if (const char* m = request_message(app.FORM_REQUEST)) app.FORM_MESSAGE = m;
    if (alert && k == key::CtrlEnter) {
      s.update();
      s.select(n);
      s.complete();
      continue;
    }
    if (n == kFirstStop) {
      if (k == key::Esc) return;
      if (app.FORM_REQUEST == request::kDelete) s.select(confirmation(s));
    } else if (n == last_stop(s)) {
      if (save_step(f)) return;
    } else if (n == confirmation(s)) {
      if (k == key::Enter || k == key::CtrlEnter) {
        s.select(last_stop(s));
      } else {
        pf.beep();
        s.select(confirmation(s));
      }
    } else if (cfg.check) {
      cfg.check(f, n);
    }
  }
}
