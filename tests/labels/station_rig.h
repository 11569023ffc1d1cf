// Several stations printing logged airbills on the same files: separate
// processes, each with its own platform, connection and buffers, as on a
// shared desk. With a database (`url`), the files are there and each station
// has a working directory of its own.
#pragma once
#include "fixtures/child.h"
#include "labels/labels.h"
#include "platform/text/picture.h"
#include "print_fixture.h"

#include <gtest/gtest.h>

#include <iostream>
#include <set>
#include <string>
#include <vector>

// A station ready to print: its files open, the options and the stock
// recipient in its buffers.
struct PrintingStation : Station {
  explicit PrintingStation(const std::string& dir, const std::string& url = {})
      : Station(dir, url, kTestMorning) {
    for (KeyedFile* f : {&app->db.fed_from, &app->db.fed_ctl, &app->db.printctl, &app->db.fed_log})
      f->open();
    app->db.fed_ctl.get(1, &app->db.CTL);
    app->db.REC = stock_recipient();
    app->SEND_DATE = day_number(2026, 12, 20);
  }

  // Prints `n` logged airbills to its own device; false on any stop.
  bool print(int n, const char* device) {
    for (int i = 0; i < n; ++i) {
      set(app->db.CTL.DEVICE, device);
      try {
        FED_LABEL(*app);
      } catch (...) {
        return false; // a stop box waited for a key
      }
    }
    return true;
  }

  std::vector<std::string> airbills() {
    std::vector<std::string> v;
    for (const LogRecord& l : in_key_order<LogRecord>(app->db.fed_log, pf.err, keys::LOG_REC_NUM_KEY))
      v.push_back(get(l.AIRBILL));
    return v;
  }

  int64_t airbill() {
    CtlRecord c;
    app->db.fed_ctl.get(1, &c);
    return std::stoll(pic::get(c.AIRBILL, 11));
  }
};

// A working directory (or a database) with the options (number 41,
// increment 3) and a sender.
inline void prepare(const std::string& dir, const std::string& url = {}) {
  Station s(dir, url, kTestMorning);
  DataFiles& db = s.app->db;
  create_files(db);
  db.CTL = stock_options();
  db.fed_ctl.add(&db.CTL);
  FedRecord f = stock_sender();
  db.fed_from.add(&f);
}

// The numbers 41, 44, ... : the first `n` the options hand out.
inline std::set<std::string> handed_out(int n) {
  std::set<std::string> s;
  for (int i = 0; i < n; ++i)
    s.insert(pic::pattern_number("###########", 41 + 3 * i));
  return s;
}

// The log and the airbill number after `n` logged airbills: `n` entries,
// every number handed out once and none skipped, the number advanced as
// many times.
inline void expect_in_step(PrintingStation& s, int n) {
  std::vector<std::string> numbers = s.airbills();
  std::set<std::string> distinct(numbers.begin(), numbers.end());
  const int64_t advance = (s.airbill() - 41) / 3;
  std::cout << "logged " << numbers.size() << ", distinct " << distinct.size() << ", advance " << advance
            << "\n";
  EXPECT_EQ(numbers.size(), size_t(n));
  EXPECT_EQ(distinct, handed_out(n)) << "every number once, none skipped";
  EXPECT_EQ(advance, n) << "the advance equals the log count";
}

// A station process that prints `n` logged airbills to `device`; it ends
// with 0 when none stopped.
inline Child printing_station(const std::string& dir, int n, const char* device,
                              const std::string& url = {}) {
  return Child([=](Child&) {
    PrintingStation s(dir, url);
    return s.print(n, device) ? 0 : 1;
  });
}
