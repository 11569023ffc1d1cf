// The form loop and its save step, through the sender and recipient forms.
#include "fixtures/form_rig.h"
#include "forms/form.h"
#include "forms/forms.h"
#include "platform/screen/keys.h"
#include "platform/ui/stop_box.h"

#include <gtest/gtest.h>

using namespace form_test;

namespace {
constexpr At kFed{4, 15};

struct FedRig : Harness {
  FedRig() {
    EXPECT_TRUE(open_new(pf, app->db.fed_from));
    FedRecord r = form_sender("Pat Sender");
    app->db.fed_from.add(&r);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
  }
  FedRecord stored(int32_t n = 1) {
    FedRecord r{};
    app->db.fed_from.get(n, &r);
    EXPECT_FALSE(pf.err.failed()) << pf.err.text;
    return r;
  }
};

// A recipient whose phone and ZIP still need reformatting.
RecRecord raw_recipient() {
  RecRecord r = form_recipient(7, "Lee Park", "Harbor Supply");
  set(r.R_PHONE, "(312)5550199");
  set(r.R_ZIP, "606011234");
  return r;
}
} // namespace

// Ctrl-Enter on the first data field saves exactly what Enter through every
// field saves, with every field check on the way.
TEST(FormProtocol, CtrlEnterSavesAsEnterThroughEveryField) {
  std::vector<RecRecord> saved;
  for (bool ctrl_enter : {true, false}) {
    SCOPED_TRACE(ctrl_enter ? "Ctrl-Enter" : "Enter");
    RecipientRig h;
    h.load(h.add(raw_recipient()), 2);
    if (ctrl_enter)
      h.keys.key(key::CtrlEnter);
    else
      for (int i = 0; i < 19; ++i)
        h.keys.key(key::Enter);
    EXPECT_TRUE(h.run(UPD_RECP));
    EXPECT_TRUE(h.keys.done());
    EXPECT_EQ(h.app->FORM_REQUEST, 0);
    auto recs = h.stored();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(get(recs[0].second.R_PHONE), "312 555-0199");
    EXPECT_EQ(get(recs[0].second.R_ZIP), "60601-1234");
    saved.push_back(recs[0].second);
  }
  EXPECT_TRUE(same(saved[0], saved[1]));
}

// A check that sends the cursor elsewhere stops the run of Ctrl-Enter there;
// nothing is written until the form is saved.
TEST(FormProtocol, CtrlEnterStopsWhereACheckMovesTheCursor) {
  RecipientRig h;
  RecRecord r = raw_recipient();
  set(r.R_NAME, "");
  set(r.R_COMPANY, "");
  const int32_t n = h.add(r);
  h.load(n, 2);
  h.keys.key(key::CtrlEnter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.cursor_row(), 6); // the name field
    EXPECT_EQ(s.cursor_col(), 8);
    EXPECT_EQ(s.text(6, 34, 12), "312 555-0199"); // the phone was checked on the way
    EXPECT_EQ(s.text(9, 41, 10), "606011234 ");   // the ZIP not yet
    EXPECT_EQ(h.keys.beeps, 1);
    auto recs = h.stored();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_TRUE(same(recs[0].second, r)) << "written before the save";
  });
  h.keys.type("Lee Park");
  h.keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run(UPD_RECP));
  EXPECT_EQ(h.app->FORM_REQUEST, 0);
  auto recs = h.stored();
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(trimmed(recs[0].second.R_NAME), "Lee Park");
  EXPECT_EQ(get(recs[0].second.R_ZIP), "60601-1234");
}

// Leaving with Esc or Ctrl-Esc never writes, and FORM_REQUEST stays.
TEST(FormProtocol, EscAndCtrlEscNeverWrite) {
  struct Case {
    const char* what;
    std::vector<int> keys;
  };
  const std::vector<Case> cases = {
      {"Esc twice on a changed first field", {'9', key::Esc, 0, key::Esc}},
      {"Ctrl-Esc after changing a field",
       {key::Enter, key::Enter, key::CtrlHome, 'Z', key::Enter, key::CtrlEsc}},
      {"Esc back to the first stop",
       {key::Enter, key::Enter, key::CtrlHome, 'Z', key::Enter, key::Esc, key::Esc, key::Esc, key::Esc}},
      {"Up back to the first stop", {key::Enter, key::Enter, 'Z', key::Up, key::Up, key::Up}},
      {"Ctrl-Esc on the first field", {key::CtrlEsc}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FedRig h;
    const FedRecord before = h.stored();
    for (int k : c.keys) {
      if (k)
        h.keys.key(k);
      else // the first Esc put the account back
        h.keys.probe([&](const Screen& s) { EXPECT_EQ(s.text(kFed.r(5), kFed.c(18), 11), "12345678901"); });
    }
    EXPECT_TRUE(h.run(UPD_FED_FROM));
    EXPECT_TRUE(h.keys.done());
    EXPECT_EQ(h.app->FORM_REQUEST, 2);
    EXPECT_TRUE(same(h.stored(), before));
    EXPECT_EQ(h.app->db.fed_from.records(), 1);
  }
}

// Request 3 opens on the delete confirmation.
TEST(FormProtocol, DeleteConfirmation) {
  struct Case {
    const char* what;
    std::vector<int> keys;
    bool deleted;
    int beeps;
  };
  const Case cases[] = {
      {"Enter deletes", {key::Enter}, true, 0},
      {"Ctrl-Enter deletes", {key::CtrlEnter}, true, 0},
      {"other keys beep, Esc leaves", {'x', key::Up, key::Tab, key::Esc}, false, 3},
      {"Ctrl-Esc leaves", {key::CtrlEsc}, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecipientRig h;
    h.add(form_recipient(3, "Ann Other", "Other Co"));
    h.load(h.add(form_recipient(4, "Lee Park", "Harbor Supply")), 3);
    h.keys.probe([&](const Screen& s) {
      EXPECT_EQ(s.text(3, 4, 30), pic::centre("Press Enter to Delete", 30));
      EXPECT_EQ(s.text(6, 8, 18), pic::fixed("Lee Park", 18)); // the record is shown
    });
    for (int k : c.keys)
      h.keys.key(k);
    EXPECT_TRUE(h.run(UPD_RECP));
    EXPECT_TRUE(h.keys.done());
    EXPECT_EQ(h.keys.beeps, c.beeps);
    EXPECT_EQ(h.app->FORM_REQUEST, c.deleted ? 0 : 3);
    auto recs = h.stored();
    ASSERT_EQ(recs.size(), c.deleted ? 1u : 2u);
    EXPECT_EQ(recs[0].second.REC_NUM, 3);
  }
}

// Another station takes the new name meanwhile: the rewrite is refused.
TEST(FormProtocol, DuplicateKeyRefusal) {
  FedRig h;
  const FedRecord before = h.stored();
  h.keys.keys({key::Enter, key::Enter, key::CtrlHome});
  h.keys.type("New Name");
  h.keys.key(key::Enter); // no other record has it yet
  h.keys.probe([&](const Screen&) {
    FedRecord other = form_sender("NEW NAME");
    h.app->db.fed_from.add(&other);
    ASSERT_FALSE(h.pf.err.failed()) << h.pf.err.text;
  });
  h.keys.key(key::CtrlEnter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kFed.r(3), kFed.c(11), 30), pic::centre("CREATES DUPLICATE KEY", 30));
    EXPECT_EQ(s.cursor_row(), kFed.r(5)); // the first data field
    EXPECT_EQ(s.cursor_col(), kFed.c(18));
    EXPECT_EQ(s.text(kFed.r(7), kFed.c(18), 8), "New Name"); // the edits stay
  });
  // The message stays until the next field is completed.
  h.keys.key(key::Enter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kFed.r(3), kFed.c(11), 30), pic::centre("Record will be Changed", 30));
  });
  h.keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  EXPECT_EQ(h.keys.beeps, 0);
  EXPECT_EQ(h.app->FORM_REQUEST, 2);
  EXPECT_TRUE(same(h.stored(1), before));
}

// The record was deleted by another station while the form was open.
TEST(FormProtocol, RecordDeletedMeanwhile) {
  for (int16_t request : {2, 3}) {
    SCOPED_TRACE(request == 2 ? "change becomes add" : "delete ends");
    RecipientRig h;
    h.load(h.add(form_recipient(4, "Lee Park", "Harbor Supply")), request);
    if (request == 2) {
      h.keys.keys({key::Enter, key::Enter, key::CtrlHome});
      h.keys.type("Lee Changed");
    }
    h.keys.probe([&](const Screen&) {
      RecRecord scratch{};
      h.app->db.fed_to.get(1, &scratch);
      h.app->db.fed_to.del();
      ASSERT_FALSE(h.pf.err.failed()) << h.pf.err.text;
    });
    h.keys.key(request == 2 ? key::CtrlEnter : key::Enter);
    EXPECT_TRUE(h.run(UPD_RECP));
    EXPECT_TRUE(h.keys.done()) << "a stop box or the form still waits";
    EXPECT_EQ(h.app->FORM_REQUEST, 0);
    // After an add the new record is the current one.
    if (request == 2) {
      EXPECT_EQ(h.app->db.fed_to.recno(), 2);
    }
    auto recs = h.stored();
    if (request == 3) {
      EXPECT_TRUE(recs.empty());
      continue;
    }
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].first, 2); // a new record
    EXPECT_EQ(recs[0].second.REC_NUM, 4);
    EXPECT_EQ(trimmed(recs[0].second.R_NAME), "Lee Changed");
  }
}

// Request 5: the caller added a blank record; the form fills it in, telling
// the user that a record will be added.
TEST(FormProtocol, FillAddedRecord) {
  for (bool save : {true, false}) {
    SCOPED_TRACE(save ? "saved" : "left");
    RecipientRig h;
    RecRecord r = recipient(12, "");
    h.load(h.add(r), 5);
    h.keys.probe(
        [&](const Screen& s) { EXPECT_EQ(s.text(3, 4, 30), pic::centre("Record will be Added", 30)); });
    h.keys.keys({key::Enter, key::Enter});
    h.keys.type("New Person");
    h.keys.key(save ? key::CtrlEnter : key::CtrlEsc);
    EXPECT_TRUE(h.run(UPD_RECP));
    EXPECT_TRUE(h.keys.done());
    EXPECT_EQ(h.app->FORM_REQUEST, save ? 0 : 1);
    auto recs = h.stored();
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].first, 1);
    EXPECT_EQ(recs[0].second.REC_NUM, 12);
    EXPECT_EQ(trimmed(recs[0].second.R_NAME), save ? "New Person" : "");
  }
}

// Any other file error: the stop box with the error text; Enter there
// leaves the form, which does not count as saved.
TEST(FormProtocol, OtherFileErrorShowsStopBox) {
  FedRig h;
  const FedRecord before = h.stored();
  h.keys.keys({key::Enter, key::Enter, key::CtrlHome});
  h.keys.type("Lost Edit");
  h.keys.probe([&](const Screen&) { h.app->db.fed_from.close(); });
  h.keys.key(key::CtrlEnter);
  h.keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(stop::kRow + 1, stop::kCol + 19, 12), "Program Stop");
    EXPECT_NE(s.text(stop::kRow + 3, stop::kCol, stop::kCols).find("FILE NOT OPEN"), std::string::npos);
  });
  h.keys.key(key::Enter);
  EXPECT_TRUE(h.run(UPD_FED_FROM));
  EXPECT_FALSE(h.ended);
  EXPECT_TRUE(h.keys.done());
  EXPECT_EQ(h.app->FORM_REQUEST, 2);
  h.app->db.fed_from.open();
  EXPECT_TRUE(same(h.stored(), before));
}

// The save step on its own, as the log-entry window uses it: a record
// confirmed without changes.
TEST(FormSaveStep, HoldCompareWrite) {
  Harness h;
  KeyedFile& f = h.app->db.fed_log;
  ASSERT_TRUE(open_new(h.pf, f));
  LogRecord entry = log_entry(4, "00000000042");
  f.add(&entry);
  auto state = [&](SaveOp op) {
    SaveState st;
    st.file = &f;
    st.rec = &h.app->db.LOG;
    st.len = sizeof h.app->db.LOG;
    f.get(1, &h.app->db.LOG);
    st.recno = 1;
    st.op = op;
    st.take_reference();
    return st;
  };

  // Unchanged: written back as it was.
  SaveState st = state(SaveOp::Rewrite);
  EXPECT_EQ(save_record(h.pf, st, request::kChange), SaveResult::Done);
  EXPECT_EQ(f.records(), 1);

  // Changed by another station: nothing written, the stored record shown.
  st = state(SaveOp::Delete);
  LogRecord other = entry;
  set(other.NAME, "Changed Elsewhere");
  f.get(1, &entry);
  f.put(&other);
  EXPECT_EQ(save_record(h.pf, st, request::kDelete), SaveResult::Changed);
  EXPECT_EQ(trimmed(h.app->db.LOG.NAME), "Changed Elsewhere");
  EXPECT_EQ(f.records(), 1);
  // Confirmed again: now it is deleted.
  EXPECT_EQ(save_record(h.pf, st, request::kDelete), SaveResult::Done);
  EXPECT_EQ(f.records(), 0);

  // Gone meanwhile: a view adds it again, a delete has nothing to do.
  EXPECT_EQ(save_record(h.pf, st, request::kDelete), SaveResult::Vanished);
  st.op = SaveOp::Rewrite;
  EXPECT_EQ(save_record(h.pf, st, request::kChange), SaveResult::Done);
  EXPECT_EQ(f.records(), 1);
  EXPECT_EQ(st.recno, f.recno());
  EXPECT_NE(st.recno, 1);
}
