// tagomatic-setup DIR: prepares a working directory with the delivered
// options record and printer definitions, and the owner-password setting.
// Files that exist already are left as they are.
#include "data/delivered.h"
#include "data/files.h"
#include "platform/cipher.h"
#include "platform/clock.h"
#include "platform/core_dumps.h"
#include "platform/keyed_file.h"
#include "platform/owner_setting.h"
#include "platform/picture.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {
// The owner password setting, written with a random password when there is
// none. Returns why it cannot be used, or an empty text. An existing file is
// never replaced: the data files are enciphered under what it holds.
std::string ensure_owner_password() {
  OwnerSetting setting = read_owner_setting();
  if (!setting.problem.empty()) return setting.problem;
  if (!setting.password.empty()) return {};
  fs::path p = owner_password_path();
  std::error_code ec;
  if (fs::exists(p, ec))
    return "the owner password file " + p.string() +
           " holds no password; write it into the file or remove it";
  fs::create_directories(p.parent_path(), ec);
  ::chmod(p.parent_path().c_str(), 0700);
  std::string pw = cipher::random_password(24);
  if (pw.empty()) return "cannot make a random password";
  pw += "\n";
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool ok = fd >= 0 && ::write(fd, pw.data(), pw.size()) == ssize_t(pw.size());
  if (fd >= 0) ok = ::close(fd) == 0 && ok;
  cipher::wipe(pw.data(), pw.size());
  if (!ok) return "cannot write the owner password setting " + p.string();
  std::printf("owner password setting written to %s\n", p.c_str());
  return {};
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
  if (std::string why = ensure_owner_password(); !why.empty()) {
    std::fprintf(stderr, "tagomatic-setup: %s\n", why.c_str());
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
