/*
 * Looks for enciphered data files, in a directory or through a FileService, and writes a random
 * owner password setting only when there is neither a setting nor such a file. The search reaches
 * ensure_owner_password as a function, so it runs only once the setting and its file have both
 * been found missing. The new password goes from cipher::random_password through owner_file_text
 * into a newly created file, and both texts are wiped after use.
 */
#include "tools/setup_owner.h"

#include "data/files.h"
#include "platform/base/unique_fd.h"
#include "platform/secrets/cipher.h"
#include "platform/secrets/owner_setting.h"
#include "platform/store/keyed_file.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {
const FileDecl* const kEnciphered[] = {&decl::FED_CTL, &decl::FED_TO};

constexpr const char* kVariable = "TAGOMATIC_OWNER_PASSWORD";

// Joins names for a sentence: one gives "a", two give "a and b", three give "a, b and c".
std::string listed(const std::vector<std::string>& names) {
  std::string s;
  for (size_t i = 0; i < names.size(); ++i)
    s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return s;
}
} // namespace

std::vector<std::string> enciphered_files(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const FileDecl* d : kEnciphered)
    if (const fs::path p = fs::path(dir) / d->name; fs::exists(p, ec)) out.push_back(p.string());
  return out;
}

std::vector<std::string> enciphered_files(FileService& db, const std::string& where) {
  std::vector<std::string> out;
  for (const FileDecl* d : kEnciphered) {
    KeyedFile f(db, *d);
    // The open is the test itself: only the wrong password code counts the file as enciphered. The
    // error state is emptied after the loop, so these expected failures do not reach the caller.
    f.open();
    if (db.err().code == err::WrongOwnerPassword) out.push_back(std::string(d->name) + " in " + where);
  }
  db.err().clear();
  return out;
}

std::string ensure_owner_password(const std::function<std::vector<std::string>()>& enciphered) {
  OwnerSetting setting = read_owner_setting();
  if (!setting.problem.empty()) return setting.problem;
  // Only whether a password is set matters here, so the copy just read is wiped at once.
  if (!setting.password.empty()) {
    cipher::wipe(setting.password.data(), setting.password.size());
    return {};
  }
  fs::path p = owner_password_path();
  std::error_code ec;
  if (fs::exists(p, ec))
    return "the owner password file " + p.string() +
           " holds no password; write it into the file or remove it";
  // A new password would leave the records of these files unreadable.
  if (const std::vector<std::string> there = enciphered(); !there.empty())
    return listed(there) + (there.size() == 1 ? " is" : " are") +
           " enciphered with an owner password that is not set here; set the password they were made "
           "with in " +
           kVariable + " or as the first line of " + p.string() + " (chmod 600 " + p.string() +
           "), then run tagomatic-setup again; nothing was changed";
  fs::create_directories(p.parent_path(), ec);
  ::chmod(p.parent_path().c_str(), 0700);
  // Marked as the setup's random secret: files made under it are keyed by one
  // hash, which a secret of this strength needs no stretching for.
  std::string secret = cipher::random_password(24);
  if (secret.empty()) return "cannot make a random password";
  std::string pw = owner_file_text(secret);
  cipher::wipe(secret.data(), secret.size());
  // O_EXCL makes the open fail if the file has appeared since the check above. A setting written
  // meanwhile is then neither overwritten nor, as made is false, removed below.
  UniqueFd fd(::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
  const bool made = bool(fd);
  bool ok = made && ::write(fd.get(), pw.data(), pw.size()) == ssize_t(pw.size());
  // close stands before ok so that it runs even after a failed write, and its own error counts
  // too; release keeps fd from closing the descriptor a second time.
  if (made) ok = ::close(fd.release()) == 0 && ok;
  cipher::wipe(pw.data(), pw.size());
  if (!ok) {
    // A file without its password would stop every later run.
    if (made) ::unlink(p.c_str());
    return "cannot write the owner password setting " + p.string();
  }
  std::printf("owner password setting written to %s\n", p.c_str());
  return {};
}

void tell_owner_password_place() {
  const char* v = std::getenv(kVariable);
  if (v && *v)
    std::printf("the owner password is taken from %s: keep it with every backup of the data files; "
                "without it their records cannot be read\n",
                kVariable);
  else
    std::printf("the owner password is in %s: back it up with the data files; without it their "
                "records cannot be read; give every station that shares them a copy of the whole file\n",
                owner_password_path().c_str());
}
