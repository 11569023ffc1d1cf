// Two stations on the same files: the other one is a real process (forked
// before this one opens anything) with its own platform and program state.
// Each case runs on both stores; on PostgreSQL the two stations work in
// working directories of their own on one database.
#include "fixtures/child.h"
#include "fixtures/form_rig.h"
#include "fixtures/screens.h"
#include "fixtures/store_place.h"
#include "forms/forms.h"
#include "platform/screen/keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

using namespace form_test;

namespace {
constexpr At kFed{4, 15};

// The other station takes orders, one byte each, and answers each with one
// byte ('k' done, 'e' failed) once it has carried it out.
enum Order : char {
  kChange = 'c',       // rewrite record 1 of FED_FROM.DAT with the name "THEIRS"
  kHold = 'h',         // hold record 1
  kChangeLater = 'l',  // hold record 1, answer, then once told kWaiting rewrite it as kChange
  kHoldInChange = 'x', // begin a change and hold record 1 in it (as an airbill holds the options)
  kEndChange = 'r',    // give that change up
  kWaiting = 'w',      // (told, not answered) this station now waits for the hold
};

class OtherStation {
public:
  OtherStation(const std::string& dir, const std::string& url)
      : child_([dir, url](Child& c) { return serve(dir, url, c); }) {}

  bool started() const { return child_.started(); }
  // The station's power goes: it ends at once, letting go of nothing.
  void kill_it() { child_.kill_now(); }
  // Give an order and wait for its answer.
  bool order(Order o) {
    child_.send(o);
    return child_.expect('k', -1);
  }
  // Tell it something that it does not answer.
  void tell(Order o) { child_.send(o); }

private:
  // Until the orders end ('q', or none more).
  static int serve(const std::string& dir, const std::string& url, Child& c) {
    Station st(dir, url);
    KeyedFile& f = st.app->db.fed_from;
    FedRecord r{};
    auto change = [&] {
      set(r.F_NAME, "THEIRS");
      f.put(&r);
      return !st.pf.err.failed();
    };
    for (std::optional<char> o; (o = c.next()) && *o != 'q';) {
      // The file is made by this station's peer after the fork.
      if (!f.is_open()) f.open();
      if (st.pf.err.failed()) return 2;
      switch (*o) {
      case kChange:
        f.get(1, &r);
        c.tell(!st.pf.err.failed() && change() ? 'k' : 'e');
        break;
      case kHold:
        f.hold_get(1, &r);
        c.tell(st.pf.err.failed() ? 'e' : 'k');
        break;
      case kChangeLater: {
        f.hold_get(1, &r);
        c.tell(st.pf.err.failed() ? 'e' : 'k');
        // The other station saves now, and says so once it waits for this hold.
        if (!c.await(kWaiting, 60000)) return 4;
        if (!change()) return 4;
        break;
      }
      case kHoldInChange:
        st.pf.files.begin();
        if (!st.pf.err.failed()) f.hold_get(1, &r);
        c.tell(st.pf.err.failed() ? 'e' : 'k');
        break;
      case kEndChange:
        st.pf.files.rollback();
        f.release();
        c.tell(st.pf.err.failed() ? 'e' : 'k');
        break;
      default: return 5;
      }
    }
    return 0;
  }

  Child child_;
};

struct StationsRig : StationPlaces {
  OtherStation other;
  std::unique_ptr<Station> here;
  explicit StationsRig(StoreKind kind) : StationPlaces(kind), other(second(), url) {
    here = std::make_unique<Station>(first(), url);
    EXPECT_TRUE(open_new(here->pf, here->app->db.fed_from));
    FedRecord r = form_sender("Pat Sender");
    here->app->db.fed_from.add(&r);
    EXPECT_FALSE(here->pf.err.failed());
  }
  FedRecord stored() {
    FedRecord r{};
    here->app->db.fed_from.get(1, &r);
    EXPECT_FALSE(here->pf.err.failed()) << here->pf.err.text;
    return r;
  }
  // The sender's form on this station until it returns (true) or the keys
  // run out; the program never ends here.
  bool run_form() {
    const bool returned = here->run(UPD_FED_FROM);
    EXPECT_FALSE(here->ended) << "the program ended";
    return returned;
  }
  // Edit the name on the open form.
  void type_name(const std::string& name) {
    here->keys.keys({key::Enter, key::Enter, key::CtrlHome});
    here->keys.type(name);
  }
};

using Steady = std::chrono::steady_clock;

class FormStations : public testing::TestWithParam<StoreKind> {
protected:
  void SetUp() override { TAGO_NEED_STORE(GetParam()); }
};
} // namespace

TAGO_BOTH_STORES(FormStations);

// The other station saves first: this one is told so, sees its values and
// writes nothing; saving again then writes.
TEST_P(FormStations, ChangedByAnotherStation) {
  StationsRig h(GetParam());
  ASSERT_TRUE(h.other.started());
  ScriptConsole& keys = h.here->keys;
  h.type_name("MINE");
  keys.probe([&](const Screen&) { EXPECT_TRUE(h.other.order(kChange)); });
  keys.key(key::CtrlEnter);
  keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kFed.r(3), kFed.c(11), 30), pic::centre("CHANGED BY ANOTHER STATION", 30));
    EXPECT_EQ(s.text(kFed.r(7), kFed.c(18), 25), pic::fixed("THEIRS", 25));
    EXPECT_EQ(s.cursor_row(), kFed.r(5)); // the first data field
    EXPECT_EQ(keys.beeps, 1);
    EXPECT_EQ(trimmed(h.stored().F_NAME), "THEIRS");
  });
  // Leaving now writes nothing either.
  keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run_form());
  EXPECT_EQ(h.here->app->FORM_REQUEST, 2);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "THEIRS");

  // A second visit: the edits are compared with what is stored now.
  h.type_name("MINE AGAIN");
  keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run_form());
  EXPECT_EQ(h.here->app->FORM_REQUEST, 0);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "MINE AGAIN");
}

// The other station holds the record while this one saves: the save waits
// for the hold, then finds the other station's change.
TEST_P(FormStations, SaveWaitsForAHeldRecord) {
  StationsRig h(GetParam());
  ASSERT_TRUE(h.other.started());
  // The station's own wait, which tells the other station when it begins.
  struct ToldWait : HoldWaiter {
    HoldWaiter& shown;
    OtherStation& other;
    bool told = false;
    ToldWait(HoldWaiter& s, OtherStation& o) : shown(s), other(o) {}
    bool waiting(int w) override {
      if (!told) other.tell(kWaiting);
      told = true;
      return shown.waiting(w);
    }
    void over() override { shown.over(); }
  } wait(h.here->pf.hold_wait, h.other);
  h.here->pf.files.set_waiter(&wait);
  ScriptConsole& keys = h.here->keys;
  h.type_name("MINE");
  keys.probe([&](const Screen&) { EXPECT_TRUE(h.other.order(kChangeLater)); });
  keys.key(key::CtrlEnter);
  keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kFed.r(3), kFed.c(11), 30), pic::centre("CHANGED BY ANOTHER STATION", 30));
    EXPECT_EQ(s.text(kFed.r(7), kFed.c(18), 6), "THEIRS");
  });
  keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run_form());
  EXPECT_TRUE(wait.told) << "the save did not wait for the hold";
  EXPECT_EQ(trimmed(h.stored().F_NAME), "THEIRS");
  h.here->pf.files.set_waiter(&h.here->pf.hold_wait);
}

// A hold that the other station keeps past the hold time limit is cleared
// by the station that waits for it.
TEST_P(FormStations, StaleHoldClearedAfterTheLimit) {
  StationsRig h(GetParam());
  ASSERT_TRUE(h.other.started());
  ClockWait wait(h.here->clock); // a look a second apart, without sleeping
  // The limit is judged by the station's clock: a wait for 60 real seconds
  // would give up long before (the looks take no real time).
  wait.give_up = 75;
  h.here->pf.files.set_waiter(&wait);
  ScriptConsole& keys = h.here->keys;
  h.type_name("MINE");
  keys.probe([&](const Screen&) { EXPECT_TRUE(h.other.order(kHold)); });
  keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run_form());
  EXPECT_TRUE(keys.done());
  EXPECT_EQ(h.here->app->FORM_REQUEST, 0);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "MINE");
  ASSERT_FALSE(wait.waited.empty()) << "did not wait for the hold";
  EXPECT_GE(wait.waited.back(), 59);
  EXPECT_LE(wait.waited.back(), 61);
  EXPECT_EQ(wait.overs, 1);
}

// A station killed while it holds the record (its power cut): its hold no
// longer counts as a running station's, and the save waits out the hold
// time limit, then writes.
TEST_P(FormStations, StationKilledWhileHoldingARecord) {
  StationsRig h(GetParam());
  ASSERT_TRUE(h.other.started());
  ASSERT_TRUE(h.other.order(kHold));
  KeyedFile& f = h.here->app->db.fed_from;
  EXPECT_TRUE(f.held_elsewhere(1));
  h.other.kill_it();
  // The server lets the dead station's connection go a moment later.
  const auto deadline = Steady::now() + std::chrono::seconds(10);
  while (f.held_elsewhere(1) && Steady::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(f.held_elsewhere(1));
  ClockWait wait(h.here->clock); // a look a second apart, without sleeping
  h.here->pf.files.set_waiter(&wait);
  h.type_name("MINE");
  h.here->keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run_form());
  EXPECT_EQ(h.here->app->FORM_REQUEST, 0);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "MINE");
  ASSERT_FALSE(wait.waited.empty());
  EXPECT_GE(wait.waited.back(), 59);
  EXPECT_LE(wait.waited.back(), 61);
}

// The server restarted between two operations (every station's connection
// gone): each station's next operation reaches it again, and the stations
// go on as before, with no message.
TEST(FormStationsPostgres, ServerRestartedBetweenTwoOperations) {
  TAGO_NEED_PG();
  StationsRig h(StoreKind::Postgres);
  ASSERT_TRUE(h.other.started());
  ScriptConsole& keys = h.here->keys;
  h.type_name("MINE");
  keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run_form());
  EXPECT_EQ(h.here->app->FORM_REQUEST, 0);
  pg_test::server().restart();
  EXPECT_TRUE(h.other.order(kChange)) << "the other station reconnects";
  h.type_name("MINE AGAIN"); // the form opens on what the other station saved
  keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.run_form()) << "no stop box waited for a key";
  EXPECT_TRUE(keys.done());
  EXPECT_EQ(h.here->app->FORM_REQUEST, 0);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "MINE AGAIN");
}

// While the save waits for the other station's hold the bottom row says so;
// Ctrl-Esc gives up: the save fails with the hold's error and writes nothing.
TEST_P(FormStations, HoldWaitIsShownAndCtrlEscGivesUp) {
  StationsRig h(GetParam());
  ASSERT_TRUE(h.other.started());
  struct Watch : HoldWaiter {
    HoldWaiter& shown;
    const Screen& screen;
    std::string row;
    Watch(HoldWaiter& w, const Screen& s) : shown(w), screen(s) {}
    bool waiting(int w) override {
      bool go = shown.waiting(w);
      row = screen.text(25, 1, 80);
      return go;
    }
    void over() override { shown.over(); }
  } watch(h.here->pf.hold_wait, h.here->pf.screen);
  h.here->pf.files.set_waiter(&watch);
  ScriptConsole& keys = h.here->keys;
  h.type_name("MINE");
  keys.probe([&](const Screen&) { EXPECT_TRUE(h.other.order(kHold)); });
  keys.key(key::CtrlEnter);
  keys.key(key::CtrlEsc); // seen by the wait's look at the keyboard
  std::string message, bottom;
  keys.probe([&](const Screen& s) {
    message = stop_message(s);
    bottom = s.text(25, 1, 80);
  });
  keys.key(key::Enter);
  keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.run_form());
  EXPECT_EQ(watch.row, pic::centre(StationWait::kText, 80));
  EXPECT_EQ(message, "RECORD IS ALREADY HELD");
  EXPECT_EQ(bottom.find("WAITING"), std::string::npos) << "the row is given back";
  EXPECT_EQ(trimmed(h.stored().F_NAME), "Pat Sender");
}

// Another station's change in hand keeps the record (as a station printing
// an airbill keeps the options): the save waits for it in short looks, the
// keyboard and the clock looked at between them and the bottom row counting
// every second. Ctrl-Esc gives up at the look that finds it; the change that
// ends lets the save through; one that stands 5 s makes the save fail.
TEST(FormStationsPostgres, SaveWaitsInLooksForAnotherStationsChange) {
  TAGO_NEED_PG();
  enum Then { kUserGivesUp, kTheChangeEnds, kTheChangeStands };
  const struct {
    const char* name;
    Then then;           // at the look of the 3rd second
    const char* message; // of the stop box; "" for none
    const char* stored;
    int looks;
  } cases[] = {
      {"the user gives up", kUserGivesUp, "RECORD IS ALREADY HELD", "Pat Sender", 4},
      {"the change ends", kTheChangeEnds, "", "MINE", 4},
      {"the change stands", kTheChangeStands, "FILE IS ALREADY LOCKED", "Pat Sender", 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StationsRig h(StoreKind::Postgres);
    ASSERT_TRUE(h.other.started());
    ASSERT_TRUE(h.other.order(kHoldInChange));
    ScriptConsole& keys = h.here->keys;
    std::string message;
    auto stop_box_then_leave = [&] {
      keys.probe([&](const Screen& s) { message = stop_message(s); });
      keys.key(key::Enter);
      keys.key(key::CtrlEsc);
    };
    CountedWait watch(*h.here);
    bool ended = false;
    watch.before_look = [&](int look) {
      if (look != 3) return;
      if (c.then == kUserGivesUp) {
        keys.key(key::CtrlEsc);
        stop_box_then_leave();
      } else if (c.then == kTheChangeEnds) {
        ended = h.other.order(kEndChange);
      }
    };
    h.here->pf.files.set_waiter(&watch);
    h.type_name("MINE");
    keys.key(key::CtrlEnter);
    if (c.then == kTheChangeStands) stop_box_then_leave();
    EXPECT_TRUE(h.run_form());
    EXPECT_EQ(message, c.message);
    EXPECT_EQ(trimmed(h.stored().F_NAME), c.stored);
    EXPECT_EQ(watch.rows, CountedWait::counting(c.looks));
    EXPECT_EQ(h.here->pf.screen.text(25, 1, 80).find("WAITING"), std::string::npos)
        << "the row is given back";
    if (!ended) {
      EXPECT_TRUE(h.other.order(kEndChange));
    }
  }
}

// A terminating signal while the save waits ends the program there, cleanly:
// nothing written, nothing of ours left held.
TEST_P(FormStations, SignalWhileWaitingEndsTheProgram) {
  struct SignalledConsole : ScriptConsole {
    bool signalled = false;
    std::optional<int> read_key(const Screen& s, int timeout_ms) override {
      if (signalled) throw ProgramEnd{128 + 15}; // as the terminal does after SIGTERM
      return ScriptConsole::read_key(s, timeout_ms);
    }
  };
  const StationPlaces places(GetParam());
  const std::string& url = places.url;
  OtherStation other{places.second(), url};
  ASSERT_TRUE(other.started());
  int status = -1;
  {
    StationOf<SignalledConsole> st(places.first(), url);
    ASSERT_TRUE(open_new(st.pf, st.app->db.fed_from));
    FedRecord r = form_sender("Pat Sender");
    st.app->db.fed_from.add(&r);
    st.keys.keys({key::Enter, key::Enter, key::CtrlHome});
    st.keys.type("MINE");
    st.keys.probe([&](const Screen&) {
      EXPECT_TRUE(other.order(kHold));
      st.keys.signalled = true;
    });
    st.keys.key(key::CtrlEnter);
    try {
      UPD_FED_FROM(*st.app);
    } catch (const ProgramEnd& e) {
      status = e.status;
    }
  }
  EXPECT_EQ(status, 143);
  Files after(places.first(), url);
  KeyedFile& f = after.db.fed_from;
  f.open();
  FedRecord r{};
  f.get(1, &r);
  EXPECT_EQ(trimmed(r.F_NAME), "Pat Sender");
  EXPECT_TRUE(f.held_elsewhere(1)) << "the other station's hold stands";
}
