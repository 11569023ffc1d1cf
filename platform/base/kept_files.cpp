/*
 * Decides whether writing to a typed name would hit a file the station keeps. The name is first
 * resolved to the place it leads to, then compared by directory and name, which also covers kept
 * files not made yet. If that finds nothing and the target exists, device and inode are compared,
 * which catches hard links.
 */
#include "platform/base/kept_files.h"

#include <cctype>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kMaxLinks = 40; // as many as the kernel follows

std::string real_path(const std::string& p) {
  const std::unique_ptr<char, decltype(&std::free)> r(::realpath(p.c_str(), nullptr), &std::free);
  return r ? std::string(r.get()) : std::string();
}

std::string link_target(const std::string& path) {
  std::string buf(PATH_MAX, '\0');
  const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
  // readlink cuts a long target without an error, so a completely filled buffer is taken as a
  // failure and not as a path.
  if (n <= 0 || size_t(n) >= buf.size()) return {};
  buf.resize(size_t(n));
  return buf;
}

std::string joined(const std::string& dir, std::string_view name) {
  // The root already ends in a slash; without this case the result would be "//name".
  return (dir == "/" ? "" : dir) + "/" + std::string(name);
}

bool starts_alike(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}
bool alike(std::string_view a, std::string_view b) { return a.size() == b.size() && starts_alike(a, b); }

// Whether `base`, a name in the working directory, is the kept file `name`
// or a side file the store makes beside it.
bool is_or_beside(std::string_view base, std::string_view name) {
  // With the kept name SALES.DAT, "sales.dat-WAL" leaves the rest "-WAL" and matches, while
  // "SALES.DATA" leaves "A" and does not. ".SALES.DAT.123.new" is caught by the last test, which
  // needs a dot right after the name.
  if (starts_alike(base, name)) {
    const std::string_view rest = base.substr(name.size());
    if (rest.empty() || alike(rest, "-journal") || alike(rest, "-wal") || alike(rest, "-shm") ||
        alike(rest, "-turn") || starts_alike(rest, "-mj") || starts_alike(rest, ".damaged-"))
      return true;
  }
  // .NAME.PID.new, and its journal
  return base.size() > name.size() + 1 && base[0] == '.' && starts_alike(base.substr(1), name) &&
         base[name.size() + 1] == '.';
}

} // namespace

// Only the parent goes through realpath, because the last part may not exist yet. That part is
// checked for a link by hand, and each link starts another round with its target.
std::string path_led_to(const std::string& dir, std::string_view name) {
  if (name.empty()) return {};
  std::string p = name.front() == '/' ? std::string(name) : joined(dir.empty() ? "." : dir, name);
  for (int links = 0; links <= kMaxLinks; ++links) {
    while (p.size() > 1 && p.back() == '/')
      p.pop_back();
    // A slash is always found: p is absolute or was put together by joined().
    const size_t slash = p.rfind('/');
    const std::string parent = slash == 0 ? "/" : p.substr(0, slash);
    const std::string base = p.substr(slash + 1);
    const std::string real = real_path(parent);
    if (real.empty()) return {};
    // These have no entry of their own to examine as a link, so the whole path is resolved and
    // must exist.
    if (base.empty() || base == "." || base == "..") return real_path(p);
    const std::string full = joined(real, base);
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return full;
    const std::string target = link_target(full);
    if (target.empty()) return {};
    // A relative target counts from the directory that holds the link, not from dir.
    p = target.front() == '/' ? target : joined(real, target);
  }
  return {};
}

bool writes_over_kept_file(const std::string& dir, std::string_view name, std::span<const std::string> kept,
                           std::span<const std::string> elsewhere) {
  const std::string to = path_led_to(dir, name);
  if (to.empty()) return false; // nothing can be written there
  const std::string home = real_path(dir.empty() ? "." : dir);
  auto is_kept_name = [&](std::string_view base) {
    if (is_or_beside(base, kAnchorFile)) return true;
    for (const std::string& k : kept)
      if (!k.empty() && is_or_beside(base, k)) return true;
    return false;
  };
  const size_t slash = to.rfind('/');
  if (!home.empty() && (slash == 0 ? "/" : to.substr(0, slash)) == home &&
      is_kept_name(std::string_view(to).substr(slash + 1)))
    return true;

  // Another name of a kept file: the same file, by device and inode.
  struct stat target {};
  // A target that does not exist yet cannot be a second name of an existing file, so the name test
  // above was enough.
  if (::stat(to.c_str(), &target) != 0) return false;
  auto same = [&](const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && st.st_dev == target.st_dev && st.st_ino == target.st_ino;
  };
  for (const std::string& e : elsewhere)
    if (!e.empty() && same(e)) return true;
  if (home.empty()) return false;
  const std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(home.c_str()), ::closedir);
  if (!d) return false;
  // Only entries with a kept name are compared, so sharing an inode with some other file in the
  // directory does not matter.
  while (const dirent* ent = ::readdir(d.get()))
    if (is_kept_name(ent->d_name) && same(joined(home, ent->d_name))) return true;
  return false;
}
