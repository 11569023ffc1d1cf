// A station killed (SIGKILL) at random moments while it saves a recipient,
// the options or a sender, while it deletes recipients, and while it prints
// a logged batch. Afterwards every file passes the integrity check, every
// record is one the station wrote whole, the log count equals the airbill
// number's advance, and a second station that waits for a hold the dead one
// left goes on by the hold time limit. Each case many times, with a fixed
// seed.
#include "forms/form.h"
#include "integrity.h"
#include "labels/labels.h"
#include "print_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <random>
#include <set>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRounds = 30;
const DateTime kStart{2026, 12, 20, 9, 0, 0};

struct Station {
  ScriptConsole keys;
  FixedClock clock{kStart};
  Platform pf;
  App app{pf};
  explicit Station(const std::string& dir) : pf(keys, clock, dir) {
    pf.files.set_owner_password(kTestOwnerPassword);
    for (KeyedFile* f : {&app.db.fed_from, &app.db.fed_to, &app.db.fed_ctl, &app.db.fed_log})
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
template <class R> void rewrite_forever(Station& s, KeyedFile& f, R base, char* (*field)(R&), int width) {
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
  std::function<void(Station&)> work; // in the station to be killed; never returns
  // Afterwards, in a fresh station: "" when all is well, else what is wrong.
  std::function<std::string(Station&)> check;
};

RecRecord base_recipient() {
  RecRecord r = fixture_recipient();
  r.REC_NUM = 1;
  return r;
}

// Every record of FED_TO: the kept recipient 1, and whole added ones.
std::string recipients_whole(Station& s) {
  KeyedFile& f = s.app.db.fed_to;
  RecRecord r;
  f.set(keys::REC_R_NUM_KEY);
  int n = 0;
  for (;;) {
    f.next(&r);
    if (s.pf.err.code == err::RecordNotAvailable) break;
    if (s.pf.err.failed()) return "read: " + s.pf.err.text;
    RecRecord want = r.REC_NUM == 1 ? base_recipient() : fixture_recipient();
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
std::string log_in_step(Station& s) {
  std::set<std::string> numbers;
  KeyedFile& log = s.app.db.fed_log;
  log.set(keys::LOG_REC_NUM_KEY);
  LogRecord l;
  for (;;) {
    log.next(&l);
    if (s.pf.err.failed()) break;
    numbers.insert(pic::get(l.AIRBILL, 11));
  }
  const int64_t logged = log.records();
  if (int64_t(numbers.size()) != logged) return "an airbill number logged twice";
  for (int64_t i = 0; i < logged; ++i)
    if (!numbers.count(pic::pattern_number("###########", 41 + 3 * i))) return "a number skipped";
  CtlRecord c;
  s.app.db.fed_ctl.get(1, &c);
  if (std::stoll(pic::get(c.AIRBILL, 11)) != 41 + 3 * logged) return "the advance differs from the log";
  return "";
}

// Waits on the fixed clock a second a look, without sleeping.
struct ClockWait : HoldWaiter {
  FixedClock& clock;
  int last = -1;
  explicit ClockWait(FixedClock& c) : clock(c) {}
  bool waiting(int w) override {
    last = w;
    clock.advance_seconds(1);
    return true;
  }
};

int holds_waited_out = 0; // rounds in which the dead station had left a hold

// A hold the dead station left on record 1 of `f` is cleared by a waiting
// station by the hold time limit.
std::string hold_goes(Station& s, KeyedFile& f, void* buf) {
  ClockWait wait(s.clock);
  s.pf.files.set_waiter(&wait);
  f.hold_get(1, buf);
  s.pf.files.set_waiter(&s.pf.hold_wait);
  if (s.pf.err.failed()) return "hold: " + s.pf.err.text;
  f.release();
  if (wait.last >= 0) ++holds_waited_out;
  return wait.last > 61 ? "waited " + std::to_string(wait.last) + " s" : "";
}

void prepare(const std::string& dir) {
  Station s(dir);
  for (KeyedFile* f : {&s.app.db.fed_from, &s.app.db.fed_mail, &s.app.db.fed_to, &s.app.db.fed_ctl,
                       &s.app.db.printctl, &s.app.db.fed_log}) {
    f->create();
    f->open();
  }
  CtlRecord c = fixture_options();
  s.app.db.fed_ctl.add(&c, 1);
  FedRecord f = fixture_sender();
  s.app.db.fed_from.add(&f, 1);
  RecRecord r = base_recipient();
  s.app.db.fed_to.add(&r, 1);
  ASSERT_FALSE(s.pf.err.failed()) << s.pf.err.text;
}

const Kind kKinds[] = {
    {"saving a recipient",
     [](Station& s) { rewrite_forever(s, s.app.db.fed_to, base_recipient(), rec_name, 18); },
     [](Station& s) {
       RecRecord r;
       std::string h = hold_goes(s, s.app.db.fed_to, &r);
       return h.empty() ? recipients_whole(s) : h;
     }},
    {"saving the options",
     [](Station& s) { rewrite_forever(s, s.app.db.fed_ctl, fixture_options(), ctl_device, 30); },
     [](Station& s) -> std::string {
       CtlRecord c;
       std::string h = hold_goes(s, s.app.db.fed_ctl, &c);
       if (!h.empty()) return h;
       s.app.db.fed_ctl.get(1, &c);
       return is_variant(c, fixture_options(), ctl_device, 30) ? "" : "the options are not as written";
     }},
    {"saving a sender",
     [](Station& s) { rewrite_forever(s, s.app.db.fed_from, fixture_sender(), fed_name, 25); },
     [](Station& s) -> std::string {
       FedRecord f;
       std::string h = hold_goes(s, s.app.db.fed_from, &f);
       if (!h.empty()) return h;
       s.app.db.fed_from.get(1, &f);
       return is_variant(f, fixture_sender(), fed_name, 25) ? "" : "the sender is not as written";
     }},
    {"deleting recipients",
     [](Station& s) {
       KeyedFile& f = s.app.db.fed_to;
       RecRecord rec;
       SaveState st;
       st.file = &f;
       st.rec = &rec;
       st.len = sizeof rec;
       for (int32_t n = 2;; ++n) {
         rec = fixture_recipient();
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
     [](Station& s) { return recipients_whole(s); }},
    {"printing a logged batch",
     [](Station& s) {
       s.app.db.fed_ctl.get(1, &s.app.db.CTL);
       s.app.db.REC = fixture_recipient();
       s.app.SEND_DATE = day_number(2026, 12, 20);
       for (;;) {
         PUT(s.app.db.CTL.DEVICE, "OUT");
         FED_LABEL(s.app);
       }
     },
     [](Station& s) { return log_in_step(s); }},
};

TEST(CrashPoints, KilledAtRandomMomentsNothingIsLost) {
  std::mt19937 seed(20261220);
  int survived = 0;
  for (const Kind& kind : kKinds) {
    SCOPED_TRACE(kind.name);
    TempDir dir;
    prepare(dir.path.string());
    for (int round = 0; round < kRounds; ++round) {
      int ready[2];
      ASSERT_EQ(pipe(ready), 0);
      pid_t p = fork();
      if (p == 0) {
        close(ready[0]);
        Station s(dir.path.string());
        (void)!write(ready[1], "r", 1);
        kind.work(s);
        _exit(3);
      }
      close(ready[1]);
      char c;
      ASSERT_EQ(read(ready[0], &c, 1), 1) << "round " << round;
      close(ready[0]);
      std::this_thread::sleep_for(std::chrono::microseconds(seed() % 15000));
      kill(p, SIGKILL);
      int status = 0;
      ASSERT_EQ(waitpid(p, &status, 0), p);
      ASSERT_TRUE(WIFSIGNALED(status)) << "round " << round << ": the station stopped by itself, " << status;

      EXPECT_EQ(unsound_files(dir.path.string()), "") << "round " << round;
      Station after(dir.path.string());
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
