// The real program on a PostgreSQL database, in a real terminal: the setting
// in the environment, the files on the server, nothing in the working
// directory; a server that cannot be reached is said in the stop box.
#include "fixtures/harness.h"
#include "fixtures/store_place.h"
#include "tmux/tmux.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
class DatabaseTmux : public testing::Test {
protected:
  void SetUp() override {
    TAGO_NEED_TMUX();
    TAGO_NEED_PG();
  }
  std::string command(const std::string& database) const {
    return tmux_test::program_in(dir.str(),
                                 "TAGOMATIC_OWNER_PASSWORD=tmux-owner TAGOMATIC_DATABASE='" + database + "'");
  }
  TempDir dir;
};

TEST_F(DatabaseTmux, TheProgramWorksOnTheDatabase) {
  const std::string url = pg_test::server().new_database();
  ASSERT_EQ(run_setup({"--database", url}, "tmux-owner").status, 0);
  tmux_test::Tmux t(command(url));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Tagomatic V1.5")) << t.capture();
  EXPECT_TRUE(tmux_test::quit_by_the_menus(t));
  EXPECT_TRUE(std::filesystem::is_empty(dir.path)) << "no data files in the working directory";
  // Start-up dated the options on the server and made the colour file there.
  EXPECT_EQ(pg_test::value(url, "SELECT count(*) FROM tagomatic.\"COLOR.DAT\""), "1");
  EXPECT_EQ(pg_test::value(url, "SELECT count(*) FROM tagomatic.holds"), "0") << "nothing left held";
}

TEST_F(DatabaseTmux, AServerThatCannotBeReachedIsSaid) {
  TempDir nowhere;
  tmux_test::Tmux t(command("host=" + nowhere.str() + " dbname=shipping"));
  ASSERT_TRUE(t.started());
  ASSERT_TRUE(t.wait_for("Database: NO DATABASE CONNECTION")) << t.capture();
  const std::string screen = t.capture();
  EXPECT_NE(screen.find("shipping on " + nowhere.str()), std::string::npos) << screen;
  EXPECT_NE(screen.find("No such file or"), std::string::npos) << screen; // libpq's reason, on two rows
  EXPECT_NE(screen.find("Press Esc to quit program, Enter to continue"), std::string::npos) << screen;
  t.send_keys({"Escape"});
  EXPECT_TRUE(t.wait_for("exit=1")) << t.capture();
  EXPECT_NE(t.capture().find("tagomatic: Database: NO DATABASE CONNECTION (shipping on " + nowhere.str()),
            std::string::npos)
      << t.capture();
}

} // namespace
