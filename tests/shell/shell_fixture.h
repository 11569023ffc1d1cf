// Working directories for start-up and menu tests, and a start of the
// program on one.
#pragma once
#include "data/delivered.h"
#include "data/files.h"
#include "fixtures/screens.h"
#include "fixtures/unprivileged.h"
#include "harness.h"
#include "shell/shell.h"

#include <filesystem>
#include <string>

// Write the delivered options file into the harness's working directory.
inline void deliver_options(Harness& h, int32_t day = day_number(2026, 12, 1)) {
  KeyedFile ctl(h.pf.files, decl::FED_CTL);
  ctl.create();
  ctl.open();
  CtlRecord c = delivered_options(day);
  ctl.add(&c);
  ctl.close();
}

inline bool exists(const Harness& h, const char* name) { return std::filesystem::exists(h.dir.path / name); }

// What a start of the program in `dir` by an unprivileged user shows: the
// stop box's message, or "(started)" when it reaches the main screen. `key`
// answers what it shows (Esc leaves a stop box, Ctrl-Esc the main screen too).
inline std::string start_unprivileged(const std::string& dir, int key) {
  return as_unprivileged(dir, [&] {
    std::string seen = "(no stop box)";
    Station st(dir, {}, kTestMorning);
    st.keys.probe(
        [&](const Screen& s) { seen = s.text(5, 4, 10) == "Edit Lists" ? "(started)" : stop_message(s); });
    st.keys.key(key);
    try {
      run_program(st.pf);
    } catch (const ScriptEnd&) {
    }
    return seen;
  });
}
