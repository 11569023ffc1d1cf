// A station killed (SIGKILL) at random moments while it saves a recipient,
// the options or a sender, while it deletes recipients, and while it prints
// a logged batch. Afterwards every file passes the integrity check, every
// record is one the station wrote whole, the log count equals the airbill
// number's advance, and a second station that waits for a hold the dead one
// left goes on by the hold time limit. Each case many times, with a fixed
// seed.
#include "fixtures/child.h"
#include "fixtures/print_fixture.h"
#include "fixtures/sqlite_file.h"
#include "forms/form.h"
#include "labels/labels.h"
#include "platform/text/picture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRounds = 30;

// A station with the files the cases work on open.
struct Desk : Station {
  explicit Desk(const std::string& dir) : Station(dir, {}, kTestMorning) {
    for (KeyedFile* f : {&app->db.fed_from, &app->db.fed_to, &app->db.fed_ctl, &app->db.fed_log})
      f->open();
  }
};

// The two images a rewriting station alternates between, told apart by one
// field.
template <class R> R variant(R base, char* (*field)(R&), int width, int i) {
  pic::put(field(base), width, i % 2 ? "SECOND IMAGE" : "FIRST IMAGE");
  return base;
}
char* rec_name(RecRecord& r) { return r.R_NAME; }
char* fed_name(FedRecord& r) { return r.F_NAME; }
char* ctl_device(CtlRecord& r) { return r.DEVICE; }

// Rewrites record 1 through the forms' save step (hold, read again,
// compare, write), over and over.
template <class R> void rewrite_forever(Desk& s, KeyedFile& f, R base, char* (*field)(R&), int width) {
  R rec;
  SaveState st;
  st.file = &f;
  st.rec = &rec;
  st.len = sizeof rec;
  st.recno = 1;
  for (int i = 0;; ++i) {
    f.get(1, &rec);
    st.take_reference();
    rec = variant(base, field, width, i);
    st.op = SaveOp::Rewrite;
    if (save_record(s.pf, st, request::kChange) != SaveResult::Done) _exit(4);
  }
}

// One of the two images, or the record as it stood before the first save.
template <class R> bool is_variant(const R& got, const R& base, char* (*field)(R&), int width) {
  if (std::memcmp(&base, &got, sizeof base) == 0) return true;
  for (int i = 0; i < 2; ++i) {
    R v = variant(base, field, width, i);
    if (std::memcmp(&v, &got, sizeof v) == 0) return true;
  }
  return false;
}

struct Kind {
  const char* name;
  std::function<void(Desk&)> work; // in the station to be killed; never returns
  // Afterwards, in a fresh station: "" when all is well, else what is wrong.
  std::function<std::string(Desk&)> check;
};

RecRecord base_recipient() {
  RecRecord r = stock_recipient();
  r.REC_NUM = 1;
  return r;
}

// Every record of FED_TO: the kept recipient 1, and whole added ones.
std::string recipients_whole(Desk& s) {
  KeyedFile& f = s.app->db.fed_to;
  RecRecord r;
  f.set(keys::REC_R_NUM_KEY);
  int n = 0;
  for (;;) {
    f.next(&r);
    if (s.pf.err.code == err::RecordNotAvailable) break;
    if (s.pf.err.failed()) return "read: " + s.pf.err.text;
    RecRecord want = r.REC_NUM == 1 ? base_recipient() : stock_recipient();
    want.REC_NUM = r.REC_NUM;
    if (r.REC_NUM == 1 ? !is_variant(r, base_recipient(), rec_name, 18)
                       : std::memcmp(&r, &want, sizeof r) != 0)
      return "recipient " + std::to_string(r.REC_NUM) + " is not one written whole";
    ++n;
  }
  if (!f.take_damaged().empty()) return "a damaged recipient";
  return n == int(f.records()) ? "" : "records and key entries differ";
}

// Logged airbills: each number once, none skipped, the number advanced past
// every one of them.
std::string log_in_step(Desk& s) {
  std::set<std::string> numbers;
  KeyedFile& log = s.app->db.fed_log;
  for (const LogRecord& l : in_key_order<LogRecord>(log, s.pf.err, keys::LOG_REC_NUM_KEY))
    numbers.insert(get(l.AIRBILL));
  const int64_t logged = log.records();
  if (int64_t(numbers.size()) != logged) return "an airbill number logged twice";
  for (int64_t i = 0; i < logged; ++i)
    if (!numbers.count(pic::pattern_number("###########", 41 + 3 * i))) return "a number skipped";
  CtlRecord c;
  s.app->db.fed_ctl.get(1, &c);
  if (std::stoll(pic::get(c.AIRBILL, 11)) != 41 + 3 * logged) return "the advance differs from the log";
  return "";
}

int holds_waited_out = 0; // rounds in which the dead station had left a hold

// A hold the dead station left on record 1 of `f` is cleared by a waiting
// station by the hold time limit (waited on the fixed clock, a second a look).
std::string hold_goes(Desk& s, KeyedFile& f, void* buf) {
  ClockWait wait(s.clock);
  s.pf.files.set_waiter(&wait);
  f.hold_get(1, buf);
  s.pf.files.set_waiter(&s.pf.hold_wait);
  if (s.pf.err.failed()) return "hold: " + s.pf.err.text;
  f.release();
  if (wait.waited.empty()) return "";
  ++holds_waited_out;
  return wait.waited.back() > 61 ? "waited " + std::to_string(wait.waited.back()) + " s" : "";
}

void prepare(const std::string& dir) {
  Desk s(dir);
  create_files(s.app->db);
  CtlRecord c = stock_options();
  s.app->db.fed_ctl.add(&c, 1);
  FedRecord f = stock_sender();
  s.app->db.fed_from.add(&f, 1);
  RecRecord r = base_recipient();
  s.app->db.fed_to.add(&r, 1);
  ASSERT_FALSE(s.pf.err.failed()) << s.pf.err.text;
}

const Kind kKinds[] = {
    {"saving a recipient",
     [](Desk& s) { rewrite_forever(s, s.app->db.fed_to, base_recipient(), rec_name, 18); },
     [](Desk& s) {
       RecRecord r;
       std::string h = hold_goes(s, s.app->db.fed_to, &r);
       return h.empty() ? recipients_whole(s) : h;
     }},
    {"saving the options",
     [](Desk& s) { rewrite_forever(s, s.app->db.fed_ctl, stock_options(), ctl_device, 30); },
     [](Desk& s) -> std::string {
       CtlRecord c;
       std::string h = hold_goes(s, s.app->db.fed_ctl, &c);
       if (!h.empty()) return h;
       s.app->db.fed_ctl.get(1, &c);
       return is_variant(c, stock_options(), ctl_device, 30) ? "" : "the options are not as written";
     }},
    {"saving a sender", [](Desk& s) { rewrite_forever(s, s.app->db.fed_from, stock_sender(), fed_name, 25); },
     [](Desk& s) -> std::string {
       FedRecord f;
       std::string h = hold_goes(s, s.app->db.fed_from, &f);
       if (!h.empty()) return h;
       s.app->db.fed_from.get(1, &f);
       return is_variant(f, stock_sender(), fed_name, 25) ? "" : "the sender is not as written";
     }},
    {"deleting recipients",
     [](Desk& s) {
       KeyedFile& f = s.app->db.fed_to;
       RecRecord rec;
       SaveState st;
       st.file = &f;
       st.rec = &rec;
       st.len = sizeof rec;
       for (int32_t n = 2;; ++n) {
         rec = stock_recipient();
         rec.REC_NUM = n;
         f.add(&rec);
         if (s.pf.err.code == err::DuplicateKey) continue; // left by a station killed before
         if (s.pf.err.failed()) _exit(4);
         st.recno = f.recno();
         st.take_reference();
         st.op = SaveOp::Delete;
         if (save_record(s.pf, st, request::kDelete) != SaveResult::Done) _exit(5);
       }
     },
     [](Desk& s) { return recipients_whole(s); }},
    {"printing a logged batch",
     [](Desk& s) {
       s.app->db.fed_ctl.get(1, &s.app->db.CTL);
       s.app->db.REC = stock_recipient();
       s.app->SEND_DATE = day_number(2026, 12, 20);
       for (;;) {
         set(s.app->db.CTL.DEVICE, "OUT");
         FED_LABEL(*s.app);
       }
     },
     [](Desk& s) { return log_in_step(s); }},
};

TEST(CrashPoints, KilledAtRandomMomentsNothingIsLost) {
  std::mt19937 seed(20261220);
  int survived = 0;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    prepare(dir.str());
    for (int round = 0; round < kRounds; ++round) {
      Child station([&](Child& c) {
        Desk s(dir.str());
        c.tell('r');
        kind.work(s);
        return 3;
      });
      ASSERT_TRUE(station.started()) << "round " << round;
      ASSERT_TRUE(station.expect('r', -1)) << "round " << round;
      std::this_thread::sleep_for(std::chrono::microseconds(seed() % 15000));
      ASSERT_TRUE(station.kill_now());
      ASSERT_TRUE(station.signalled()) << "round " << round << ": the station stopped by itself";

      EXPECT_EQ(sqlite_file::unsound_files(dir.str()), "") << "round " << round;
      Desk after(dir.str());
      ASSERT_FALSE(after.pf.err.failed()) << after.pf.err.text;
      const std::string wrong = kind.check(after);
      EXPECT_EQ(wrong, "") << "round " << round;
      if (wrong.empty()) ++survived;
    }
  }
  std::cout << "crash points survived: " << survived << " of " << kRounds * std::size(kKinds)
            << "; holds left by a killed station and waited out: " << holds_waited_out << "\n";
  EXPECT_EQ(survived, kRounds * int(std::size(kKinds)));
}

} // namespace
