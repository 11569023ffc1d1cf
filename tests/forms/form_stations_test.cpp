// Two stations on the same files: the other one is a real process (forked
// before this one opens anything) with its own platform and program state.
#include "form_rig.h"
#include "forms/forms.h"
#include "platform/keys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace form_test;

namespace {
constexpr At kFed{4, 15};

// One station: a platform and the program's state on a working directory.
struct Station {
  ScriptConsole keys;
  FixedClock clock{DateTime{2026, 12, 20, 22, 45, 7}};
  Platform pf;
  App app{pf};
  explicit Station(const std::string& dir) : pf(keys, clock, dir) {
    pf.files.set_owner_password(kTestOwnerPassword);
    pf.program_dir = TAGOMATIC_BINARY_DIR;
  }
  bool run(void (*proc)(App&)) {
    try {
      proc(app);
      return true;
    } catch (const ScriptEnd&) {
      return false;
    }
  }
};

// The other station takes orders over a pipe, one byte each, and answers
// each with one byte ('k' done, 'e' failed) once it has carried it out.
enum Order : char {
  kChange = 'c',      // rewrite record 1 of FED_FROM.DAT with the name "THEIRS"
  kHold = 'h',        // hold record 1
  kChangeLater = 'l', // hold record 1, answer, then after a moment rewrite it as kChange
};

class OtherStation {
public:
  explicit OtherStation(const std::string& dir) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(fds[0]);
      _exit(serve(dir, fds[1]));
    }
    close(fds[1]);
    fd_ = fds[0];
  }
  ~OtherStation() {
    if (fd_ >= 0) close(fd_); // the other station ends when its orders do
    if (pid_ > 0) {
      int st;
      waitpid(pid_, &st, 0);
    }
  }
  OtherStation(const OtherStation&) = delete;
  OtherStation& operator=(const OtherStation&) = delete;

  bool started() const { return pid_ > 0 && fd_ >= 0; }
  // Give an order and wait for its answer.
  bool order(Order o) {
    char c = o;
    if (send(fd_, &c, 1, MSG_NOSIGNAL) != 1) return false;
    return recv(fd_, &c, 1, 0) == 1 && c == 'k';
  }

private:
  static int serve(const std::string& dir, int fd) {
    try {
      Station st(dir);
      KeyedFile& f = st.app.db.fed_from;
      FedRecord r{};
      auto answer = [&](bool ok) {
        char c = ok ? 'k' : 'e';
        return send(fd, &c, 1, MSG_NOSIGNAL) == 1;
      };
      auto change = [&] {
        pic::put(r.F_NAME, 25, "THEIRS");
        f.put(&r);
        return !st.pf.err.failed();
      };
      char c;
      while (recv(fd, &c, 1, 0) == 1) {
        // The file is made by this station's peer after the fork.
        if (!f.is_open()) f.open();
        if (st.pf.err.failed()) return 2;
        switch (c) {
        case kChange:
          f.get(1, &r);
          if (!answer(!st.pf.err.failed() && change())) return 3;
          break;
        case kHold:
          f.hold_get(1, &r);
          if (!answer(!st.pf.err.failed())) return 3;
          break;
        case kChangeLater: {
          f.hold_get(1, &r);
          if (!answer(!st.pf.err.failed())) return 3;
          // The other station is now saving and must wait for this hold.
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          if (!change()) return 4;
          break;
        }
        default: return 5;
        }
      }
      return 0;
    } catch (...) {
      return 6;
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
};

struct StationsRig {
  TempDir dir;
  OtherStation other{dir.path.string()};
  std::unique_ptr<Station> here;
  StationsRig() {
    here = std::make_unique<Station>(dir.path.string());
    EXPECT_TRUE(open_new(here->pf, here->app.db.fed_from));
    FedRecord r = fed_record("Pat Sender");
    here->app.db.fed_from.add(&r);
    EXPECT_FALSE(here->pf.err.failed());
  }
  FedRecord stored() {
    FedRecord r{};
    here->app.db.fed_from.get(1, &r);
    EXPECT_FALSE(here->pf.err.failed()) << here->pf.err.text;
    return r;
  }
  // Edit the name on the open form.
  void type_name(const std::string& name) {
    here->keys.keys({key::Enter, key::Enter, key::CtrlHome});
    here->keys.type(name);
  }
};

using Steady = std::chrono::steady_clock;
} // namespace

// The other station saves first: this one is told so, sees its values and
// writes nothing; saving again then writes.
TEST(FormStations, ChangedByAnotherStation) {
  StationsRig h;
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
  EXPECT_TRUE(h.here->run(UPD_FED_FROM));
  EXPECT_EQ(h.here->app.FORM_REQUEST, 2);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "THEIRS");

  // A second visit: the edits are compared with what is stored now.
  h.type_name("MINE AGAIN");
  keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.here->run(UPD_FED_FROM));
  EXPECT_EQ(h.here->app.FORM_REQUEST, 0);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "MINE AGAIN");
}

// The other station holds the record while this one saves: the save waits
// for the hold, then finds the other station's change.
TEST(FormStations, SaveWaitsForAHeldRecord) {
  StationsRig h;
  ASSERT_TRUE(h.other.started());
  ScriptConsole& keys = h.here->keys;
  h.type_name("MINE");
  keys.probe([&](const Screen&) { EXPECT_TRUE(h.other.order(kChangeLater)); });
  keys.key(key::CtrlEnter);
  keys.probe([&](const Screen& s) {
    EXPECT_EQ(s.text(kFed.r(3), kFed.c(11), 30), pic::centre("CHANGED BY ANOTHER STATION", 30));
    EXPECT_EQ(s.text(kFed.r(7), kFed.c(18), 6), "THEIRS");
  });
  keys.key(key::CtrlEsc);
  EXPECT_TRUE(h.here->run(UPD_FED_FROM));
  EXPECT_EQ(trimmed(h.stored().F_NAME), "THEIRS");
}

// A hold that the other station keeps past the hold time limit is cleared
// by the station that waits for it.
TEST(FormStations, StaleHoldClearedAfterTheLimit) {
  StationsRig h;
  ASSERT_TRUE(h.other.started());
  h.here->pf.files.set_hold_limit(1);
  ScriptConsole& keys = h.here->keys;
  h.type_name("MINE");
  Steady::time_point saving;
  keys.probe([&](const Screen&) {
    EXPECT_TRUE(h.other.order(kHold));
    saving = Steady::now();
  });
  keys.key(key::CtrlEnter);
  EXPECT_TRUE(h.here->run(UPD_FED_FROM));
  const auto waited = Steady::now() - saving;
  EXPECT_TRUE(keys.done());
  EXPECT_EQ(h.here->app.FORM_REQUEST, 0);
  EXPECT_EQ(trimmed(h.stored().F_NAME), "MINE");
  EXPECT_GE(waited, std::chrono::milliseconds(900)) << "did not wait for the hold";
}
