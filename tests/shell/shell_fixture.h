// Working directories for start-up and menu tests.
#pragma once
#include "data/delivered.h"
#include "data/files.h"
#include "harness.h"

#include <filesystem>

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
