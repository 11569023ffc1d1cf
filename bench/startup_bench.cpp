// Start-up time to the main screen with a large address book and log.
// Usage: bench_startup_bench [recipients] [log entries]   (default 100000 1000000)
// The files are made once in a temporary directory; the run then times the
// start (file opening, colour map, dated options record, main screen drawn)
// until the program waits for the first key. The one derivation of the file
// key from the owner password is timed separately.
#include "core/app.h"
#include "data/delivered.h"
#include "data/files.h"
#include "platform/screen/keys.h"
#include "platform/terminal/script_console.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"
#include "shell/shell.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

using Clock_ = std::chrono::steady_clock;

static double ms_since(Clock_::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock_::now() - t).count();
}

int main(int argc, char** argv) {
  long recipients = argc > 1 ? std::atol(argv[1]) : 100000;
  long entries = argc > 2 ? std::atol(argv[2]) : 1000000;
  std::string tmpl = (std::filesystem::temp_directory_path() / "tago-bench-XXXXXX").string();
  std::string dir = mkdtemp(tmpl.data());

  ScriptConsole keys;
  FixedClock clock{DateTime{2026, 12, 20, 10, 0, 0}};
  Platform pf(keys, clock, dir);
  pf.files.set_owner_password("bench-owner-password");
  {
    auto t = Clock_::now();
    App app(pf);
    KeyedFile& ctl = app.db.fed_ctl;
    ctl.create();
    ctl.open();
    CtlRecord c = delivered_options(today(clock));
    ctl.add(&c);
    std::printf("key derivation and options file: %.1f ms\n", ms_since(t));
    t = Clock_::now();
    app.db.fed_to.create();
    app.db.fed_to.open();
    pf.files.begin();
    for (long i = 1; i <= recipients; ++i) {
      RecRecord r;
      blank(r);
      r.REC_NUM = int32_t(i);
      pic::put(r.R_NAME, 18, "Name " + std::to_string((i * 7919) % recipients));
      pic::put(r.R_COMPANY, 25, "Company " + std::to_string(i % 977));
      app.db.fed_to.add(&r);
    }
    pf.files.commit();
    std::printf("%ld recipients written: %.0f ms\n", recipients, ms_since(t));
    t = Clock_::now();
    app.db.fed_log.create();
    app.db.fed_log.open();
    pf.files.begin();
    for (long i = 1; i <= entries; ++i) {
      LogRecord l;
      blank(l);
      l.REC_NUM = int32_t(i % (recipients + 1));
      pic::put(l.AIRBILL, 11, pic::pattern_number("###########", i));
      app.db.fed_log.add(&l);
      if (i % 100000 == 0) {
        pf.files.commit();
        pf.files.begin();
      }
    }
    pf.files.commit();
    std::printf("%ld log entries written: %.0f ms\n", entries, ms_since(t));
    if (pf.err.failed()) std::printf("error: %s\n", pf.err.text.c_str());
  }

  for (int run = 1; run <= 5; ++run) {
    App app(pf);
    auto t = Clock_::now();
    double at_menu = 0;
    keys.probe([&](const Screen&) { at_menu = ms_since(t); });
    keys.key(key::CtrlEsc);
    try {
      TAGOMATC(app);
    } catch (const ProgramEnd&) {
    }
    std::printf("start-up to the main screen, run %d: %.2f ms\n", run, at_menu);
  }
  std::filesystem::remove_all(dir);
  return 0;
}
