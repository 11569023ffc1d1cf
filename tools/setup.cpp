// tagomatic-setup DIR: prepares a working directory with the delivered
// options record and printer definitions, and the owner-password setting.
// Files that exist already are left as they are.
#include "data/delivered.h"
#include "data/files.h"
#include "platform/clock.h"
#include "platform/keyed_file.h"
#include "platform/picture.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {
bool ensure_owner_password() {
  if (!owner_password().empty()) return true;
  fs::path p = owner_password_path();
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  ::chmod(p.parent_path().c_str(), 0700);
  unsigned char raw[24];
  std::FILE* r = std::fopen("/dev/urandom", "rb");
  if (!r || std::fread(raw, 1, sizeof raw, r) != sizeof raw) {
    if (r) std::fclose(r);
    return false;
  }
  std::fclose(r);
  static const char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::string pw;
  for (unsigned char c : raw)
    pw += kAlphabet[c % (sizeof kAlphabet - 1)];
  mode_t old = ::umask(077);
  std::ofstream out(p);
  out << pw << "\n";
  out.close();
  ::umask(old);
  ::chmod(p.c_str(), 0600);
  std::printf("owner password setting written to %s\n", p.c_str());
  return bool(out);
}

bool check(ErrorState& err, const char* what) {
  if (!err.failed()) return true;
  std::fprintf(stderr, "tagomatic-setup: %s: %s\n", what, err.text.c_str());
  return false;
}
} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: tagomatic-setup DIR\n");
    return 2;
  }
  fs::path dir = argv[1];
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "tagomatic-setup: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  if (!ensure_owner_password()) {
    std::fprintf(stderr, "tagomatic-setup: cannot write the owner password setting %s\n",
                 owner_password_path().c_str());
    return 1;
  }
  ErrorState err;
  FileService svc(err, dir.string());

  if (!fs::exists(dir / "FED_CTL.DAT")) {
    KeyedFile ctl(svc, decl::FED_CTL);
    SystemClock clock;
    CtlRecord c = delivered_options(today(clock));
    ctl.create();
    ctl.open();
    ctl.add(&c);
    if (!check(err, "FED_CTL.DAT")) return 1;
    ctl.close();
    std::printf("wrote %s\n", (dir / "FED_CTL.DAT").c_str());
    // The recipients are enciphered under the same derived key.
    if (!fs::exists(dir / "FED_TO.DAT")) {
      KeyedFile to(svc, decl::FED_TO);
      to.create();
      if (!check(err, "FED_TO.DAT")) return 1;
    }
  }
  if (!fs::exists(dir / "PRINTCTL.DAT")) {
    KeyedFile pri(svc, decl::PRINTCTL);
    pri.create();
    pri.open();
    for (const PriRecord& r : delivered_printers()) {
      pri.add(&r);
      if (!check(err, "PRINTCTL.DAT")) return 1;
    }
    pri.close();
    std::printf("wrote %s\n", (dir / "PRINTCTL.DAT").c_str());
  }
  return 0;
}
