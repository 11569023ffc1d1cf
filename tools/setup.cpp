// tagomatic-setup DIR: prepares a working directory with the delivered
// options record and printer definitions, and the owner-password setting.
// Files that exist already are left as they are.
#include "data/delivered.h"
#include "data/files.h"
#include "platform/cipher.h"
#include "platform/clock.h"
#include "platform/core_dumps.h"
#include "platform/keyed_file.h"
#include "platform/picture.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
bool ensure_owner_password() {
  if (!owner_password().empty()) return true;
  fs::path p = owner_password_path();
  std::error_code ec;
  fs::create_directories(p.parent_path(), ec);
  ::chmod(p.parent_path().c_str(), 0700);
  std::string pw = cipher::random_password(24);
  if (pw.empty()) return false;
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

// Create a data file holding `records`; each step's failure is reported with
// its own cause.
template <class R> bool write_file(FileService& svc, const FileDecl& d, const std::vector<R>& records) {
  KeyedFile f(svc, d);
  f.create();
  if (!check(svc.err(), d.name)) return false;
  if (records.empty()) return true;
  f.open();
  if (!check(svc.err(), d.name)) return false;
  for (const R& r : records) {
    f.add(&r);
    if (!check(svc.err(), d.name)) return false;
  }
  f.close();
  std::printf("wrote %s\n", svc.path(d.name).c_str());
  return true;
}
} // namespace

int main(int argc, char** argv) {
  switch_off_core_dumps(std::getenv(kCoreDumpsSetting)); // it handles the owner password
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
    SystemClock clock;
    if (!write_file(svc, decl::FED_CTL, std::vector<CtlRecord>{delivered_options(today(clock))})) return 1;
    // The recipients are enciphered under the same derived key.
    if (!fs::exists(dir / "FED_TO.DAT") && !write_file(svc, decl::FED_TO, std::vector<RecRecord>{})) return 1;
  }
  if (!fs::exists(dir / "PRINTCTL.DAT") && !write_file(svc, decl::PRINTCTL, delivered_printers())) return 1;
  return 0;
}
