// A station choosing printers while another prints logged airbills: the
// choice rewrites only the two printer codes of the options, read again under
// a hold, so that every airbill number the printing station commits stays.
#include "fixtures/screens.h"
#include "fixtures/station_rig.h"
#include "fixtures/store_place.h"
#include "logs/logs.h"
#include "platform/screen/keys.h"
#include "platform/ui/stop_box.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

namespace {

TEST(PrinterStations, ChoosingAPrinterKeepsTheAirbillNumber) {
  TempDir dir;
  prepare(dir.str());
  {
    PrintingStation s(dir.str());
    for (const PriRecord& p :
         {printer_definition(1, "Alpha", "27,77,", "15,"), printer_definition(2, "Omega", "30,", "29,")})
      s.app->db.printctl.add(&p);
    ASSERT_FALSE(s.pf.err.failed()) << s.pf.err.text;
  }
  const int N = 300;
  Child printer = printing_station(dir.str(), N, "OUT");
  ASSERT_TRUE(printer.started());
  Child chooser([&](Child&) {
    // Choose the first and the last printer in turn until the printer is done.
    int choices = 0;
    {
      PrintingStation s(dir.str());
      for (;;) {
        s.keys.keys({choices % 2 ? key::CtrlPgDn : key::CtrlPgUp, key::Enter});
        try {
          SEL_PRINTER(*s.app);
        } catch (...) {
          return 2; // a stop box waited for a key
        }
        if (s.app->FORM_REQUEST != request::kDone) return 3;
        ++choices;
        if (s.app->db.fed_log.records() >= N) break;
      }
    }
    std::cout << "choices " << choices << "\n" << std::flush;
    return 0;
  });
  ASSERT_TRUE(chooser.started());
  EXPECT_EQ(printer.wait(), 0);
  EXPECT_EQ(chooser.wait(), 0);

  PrintingStation s(dir.str());
  expect_in_step(s, N);
  // The last choice holds both codes of one printer.
  const std::string stored = pic::get(s.app->db.CTL.CODE_10CPI, 10) + pic::get(s.app->db.CTL.CODE_UNCOMP, 10);
  EXPECT_TRUE(stored == pic::fixed("\x1bM", 10) + pic::fixed("\x0f", 10) ||
              stored == pic::fixed("\x1e", 10) + pic::fixed("\x1d", 10))
      << stored;
}

} // namespace

// Two stations saving colour schemes at the same time: each save waits for
// the other's and none fails; the file ends with one station's last map.
TEST(ColourStations, SavesOfTwoStationsEachGoThrough) {
  TempDir dir;
  prepare(dir.str());
  {
    Files files(dir.str());
    KeyedFile color(files.svc, decl::COLOR);
    color.create();
    color.open();
    ColorRecord r;
    ColorMap m = default_colors();
    std::memcpy(r.COLOR_PALT, m.data(), 32);
    color.add(&r, 1);
    ASSERT_FALSE(files.err.failed()) << files.err.text;
  }
  const int N = 60;
  // Station `which` makes colour `which` show as colour 1..15 in turn.
  auto saver = [&](int which) {
    return [&, which](Child&) {
      PrintingStation s(dir.str());
      for (int i = 0; i < N; ++i) {
        s.keys.keys({key::Home});
        for (int j = 0; j < which; ++j)
          s.keys.key(key::Right);
        s.keys.keys({key::Enter, key::Home});
        for (int j = 0; j < 1 + i % 15; ++j)
          s.keys.key(key::Right);
        s.keys.keys({key::Enter, key::Enter});
        try {
          EDIT_COLORS(*s.app);
        } catch (...) {
          return 2; // a stop box waited for a key
        }
        if (!s.keys.done()) return 3;
      }
      return 0;
    };
  };
  Child a(saver(2)), b(saver(3));
  ASSERT_TRUE(a.started());
  ASSERT_TRUE(b.started());
  for (Child* p : {&a, &b})
    EXPECT_EQ(p->wait(), 0);
  ColorRecord r{};
  ASSERT_TRUE(Files(dir.str()).read(decl::COLOR, 1, r));
  // Each station kept its own map from the start and changed one entry of
  // it; the last save of either is what the file holds.
  const uint8_t last = uint8_t(1 + (N - 1) % 15);
  ColorMap a_last = default_colors(), b_last = default_colors();
  a_last[2] = last;
  b_last[3] = last;
  ColorMap got;
  std::memcpy(got.data(), r.COLOR_PALT, 32);
  EXPECT_TRUE(got == a_last || got == b_last);
}

// The connection lost while the choice rewrites the options: the stop box
// names the database and the server's reason below "Ctl: NO DATABASE
// CONNECTION", as every other stop box of a lost connection does. (The loss
// comes while the station waits for the options' row lock that another
// session keeps a moment.)
TEST(PrinterStationsPostgres, ConnectionLostWhileChoosingIsSaidWithTheDatabase) {
  TAGO_NEED_PG();
  TempDir dir;
  const std::string url = database_for(StoreKind::Postgres);
  prepare(dir.str(), url);
  PrintingStation s(dir.str(), url);
  const PriRecord p = printer_definition(1, "Alpha", "27,77,", "15,");
  s.app->db.printctl.add(&p);
  ASSERT_FALSE(s.pf.err.failed()) << s.pf.err.text;
  pg_test::OptionsLockCutOff admin(url);
  std::string message, detail;
  s.keys.key(key::Enter); // Alpha
  s.keys.probe([&](const Screen& sc) {
    message = stop_message(sc);
    detail = stop_detail(sc);
  });
  s.keys.key(key::Enter);
  const bool returned = s.run(SEL_PRINTER);
  EXPECT_TRUE(returned && !s.ended) << "the stop box went with Enter";
  EXPECT_EQ(admin.cut_off(), "true");
  EXPECT_EQ(message, "Ctl: NO DATABASE CONNECTION");
  const std::string db = pg_test::database_of(url);
  EXPECT_EQ(detail.find(db + " on "), 0u) << detail;
  EXPECT_NE(detail.find("terminating connection due to administrator command"), std::string::npos) << detail;
}
