#include "tools/setup_database.h"

#include "data/delivered.h"
#include "data/files.h"
#include "platform/base/clock.h"
#include "platform/store/database_setting.h"
#include "platform/store/file_lock.h"
#include "platform/store/keyed_file.h"
#include "tools/setup_owner.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {
// The seven files, the options first: the recipients are enciphered under
// the same derived key.
const FileDecl* const kFiles[] = {&decl::FED_CTL,  &decl::FED_TO,  &decl::FED_FROM, &decl::FED_MAIL,
                                  &decl::PRINTCTL, &decl::FED_LOG, &decl::COLOR};

constexpr int kProgressEvery = 20000; // records between two progress lines

// A failure of the files, with what lies behind it: the line that says it.
std::string said(const std::string& where, const ErrorState& e) {
  std::string s = "tagomatic-setup: " + where + ": " + e.text;
  if (!e.detail.empty()) s += " (" + e.detail + ")";
  return s + "\n";
}
void say(const std::string& where, const ErrorState& e) { std::fputs(said(where, e).c_str(), stderr); }

// The records a new file of the seven starts with, if any.
std::vector<std::vector<unsigned char>> delivered(const FileDecl& d) {
  std::vector<std::vector<unsigned char>> out;
  auto put = [&](const auto& r) {
    const auto* p = reinterpret_cast<const unsigned char*>(&r);
    out.emplace_back(p, p + sizeof r);
  };
  if (&d == &decl::FED_CTL) {
    SystemClock clock;
    put(delivered_options(today(clock)));
  }
  if (&d == &decl::PRINTCTL)
    for (const PriRecord& r : delivered_printers())
      put(r);
  if (&d ==
      &decl::COLOR) { // the colour map the program makes when it makes the file: every colour as designed
    ColorRecord c;
    for (int i = 0; i < 32; ++i)
      c.COLOR_PALT[i] = static_cast<uint8_t>(i);
    put(c);
  }
  return out;
}

// The seven files, each made with its delivered records when it is missing.
int prepare_files(FileService& db, const std::string& where) {
  ErrorState& e = db.err();
  for (const FileDecl* d : kFiles) {
    KeyedFile f(db, *d);
    f.open();
    if (!e.failed()) {
      std::printf("%s is there already: left as it is\n", d->name);
      continue;
    }
    if (e.code != err::FileNotFound) return say(d->name, e), 1;
    f.create();
    if (e.failed()) return say(d->name, e), 1;
    f.open();
    if (e.failed()) return say(d->name, e), 1;
    for (const auto& r : delivered(*d)) {
      f.add(r.data());
      if (e.failed()) return say(d->name, e), 1;
    }
    std::printf("wrote %s to %s\n", d->name, where.c_str());
  }
  return 0;
}

// Every record of `from` (its errors in `fe`), added to `to` (errors in
// `te`) under its own number; progress on the way. A damaged record cannot
// be read: it is named and left behind (it stays in the directory). On
// failure `failure` gets the line that says why.
bool copy_records(KeyedFile& from, ErrorState& fe, KeyedFile& to, ErrorState& te, int64_t& copied,
                  std::string& failure) {
  const FileDecl& d = from.decl();
  const int64_t total = from.records();
  if (fe.failed()) return failure = said(d.name, fe), false;
  std::vector<unsigned char> buf(static_cast<std::size_t>(d.reclen));
  int64_t seen = 0;
  for (int64_t n = 1; seen < total && n <= INT32_MAX; ++n) {
    from.get(static_cast<int32_t>(n), buf.data());
    if (fe.code == err::RecordNotFound) continue;
    ++seen;
    if (fe.code == err::InvalidDataFile) {
      std::fprintf(stderr, "tagomatic-setup: %s: record %lld is damaged and cannot be read: not copied\n",
                   d.name, static_cast<long long>(n));
      continue;
    }
    if (fe.failed()) return failure = said(d.name, fe), false;
    to.add(buf.data(), static_cast<int32_t>(n));
    if (te.failed()) return failure = said(std::string(d.name) + ", record " + std::to_string(n), te), false;
    if (++copied % kProgressEvery == 0)
      std::printf("copying %s: %lld of %lld records\n", d.name, static_cast<long long>(copied),
                  static_cast<long long>(total));
  }
  return true;
}

// Says so when a file of the database holds records (or cannot be counted):
// --copy fills an empty database only. True when it did.
bool holds_data(KeyedFile& f, ErrorState& e, const std::string& where) {
  const int64_t n = f.records();
  if (e.failed()) return say(f.decl().name, e), true;
  if (n == 0) return false;
  std::fprintf(stderr,
               "tagomatic-setup: %s already holds data (%s: %lld record%s); --copy fills an empty database "
               "only: nothing was copied\n",
               where.c_str(), f.decl().name, static_cast<long long>(n), n == 1 ? "" : "s");
  return true;
}

// The file of the database opened, made first when it is missing. Another
// --copy may be looking for it or making it at the same moment (it has the
// file to itself for a moment): then it is looked for again, and theirs is
// opened once made. Kept open, it cannot be made anew under this copy.
void open_or_make(KeyedFile& f, ErrorState& e) {
  for (int tries = 0; tries < 100; ++tries) {
    f.open();
    if (e.code != err::FileNotFound) return;
    f.create();
    if (e.code != err::ExclusiveRequired) break;
  }
  if (!e.failed()) f.open();
}

int copy_files(FileService& db, const std::string& where, const fs::path& dir) {
  ErrorState& e = db.err();
  if (!fs::exists(dir / decl::FED_CTL.name)) {
    std::fprintf(stderr, "tagomatic-setup: %s holds no %s: not a working directory of tagomatic\n",
                 dir.c_str(), decl::FED_CTL.name);
    return 1;
  }
  // The files must not change while they are copied: no station may have
  // them open.
  for (const FileDecl* d : kFiles) {
    const fs::path p = dir / d->name;
    if (!fs::exists(p)) continue;
    files::Lock alone;
    if (files::lock_exclusive(p.string(), alone) == err::ExclusiveRequired) {
      std::fprintf(stderr,
                   "tagomatic-setup: %s is open at a station: end the program at every station first\n",
                   p.c_str());
      return 1;
    }
  }
  // Nothing in the database may be overwritten.
  for (const FileDecl* d : kFiles) {
    KeyedFile f(db, *d);
    f.open();
    if (e.code == err::FileNotFound) continue;
    if (e.failed()) return say(d->name, e), 1;
    if (holds_data(f, e, where)) return 1;
  }

  ErrorState se;
  FileService src(se, dir.string());
  struct Pair {
    std::unique_ptr<KeyedFile> from, to;
  };
  std::vector<Pair> pairs;
  for (const FileDecl* d : kFiles) {
    Pair p{nullptr, std::make_unique<KeyedFile>(db, *d)};
    if (fs::exists(dir / d->name)) {
      p.from = std::make_unique<KeyedFile>(src, *d);
      p.from->open();
      if (se.code == err::MustRebuild) {
        std::fprintf(
            stderr,
            "tagomatic-setup: %s: %s; start tagomatic in %s once so that it rebuilds them, then copy "
            "again\n",
            (dir / d->name).c_str(), se.text.c_str(), dir.c_str());
        return 1;
      }
      if (se.failed()) return say((dir / d->name).string(), se), 1;
      // Made under the key of the files they copy, recipe and all, so that
      // the stations that opened those open these.
      db.key_new_files_as(src);
    }
    open_or_make(*p.to, e);
    if (e.failed()) return say(d->name, e), 1;
    pairs.push_back(std::move(p));
  }
  // Another --copy may have filled the database since it was looked at; one
  // still filling it holds up the first record added here until it ends.
  auto filled_meanwhile = [&] {
    for (Pair& p : pairs)
      if (holds_data(*p.to, e, where)) return true;
    return false;
  };
  if (filled_meanwhile()) return 1;

  // One change: all of it or, should anything fail, none of it.
  db.begin();
  if (e.failed()) return say(where, e), 1;
  std::vector<int64_t> counts;
  std::string failure;
  for (Pair& p : pairs) {
    int64_t copied = 0;
    if (p.from) {
      copy_records(*p.from, se, *p.to, e, copied, failure);
    } else {
      // A file DIR does not have starts as the set-up makes it.
      for (const auto& r : delivered(p.to->decl()))
        if (failure.empty()) {
          p.to->add(r.data());
          if (e.failed()) failure = said(p.to->decl().name, e);
        }
    }
    if (!failure.empty()) break;
    counts.push_back(copied);
  }
  if (failure.empty()) {
    db.commit();
    if (e.failed()) failure = said(where, e);
  } else {
    db.rollback();
  }
  if (!failure.empty()) {
    // Told as the other copy's data, not as the clash with its records.
    if (!filled_meanwhile()) std::fprintf(stderr, "%stagomatic-setup: nothing was copied\n", failure.c_str());
    return 1;
  }
  for (std::size_t i = 0; i < pairs.size(); ++i)
    std::printf("%s: %lld records copied\n", pairs[i].to->decl().name, static_cast<long long>(counts[i]));
  std::printf("the files of %s are now in %s; point every station at the database\n", dir.c_str(),
              where.c_str());
  return 0;
}

} // namespace

int setup_database(const std::string& url, const std::string& copy_from) {
  if (std::string why = database_problem(url); !why.empty()) {
    std::fprintf(stderr, "tagomatic-setup: --database: %s\n", why.c_str());
    return 2;
  }
  if (database_has_password(url)) {
    std::fprintf(stderr, "tagomatic-setup: --database: %s\n", database_password_on_command_line());
    return 2;
  }
  const std::string where = describe_database(url);
  ErrorState e;
  FileService db(e, ".", url);
  db.connect();
  if (e.failed()) return say(where, e), 1;
  const std::string why = ensure_owner_password([&] {
    std::vector<std::string> there = enciphered_files(db, where);
    if (!copy_from.empty())
      for (std::string& name : enciphered_files(copy_from))
        there.push_back(std::move(name));
    return there;
  });
  if (!why.empty()) {
    std::fprintf(stderr, "tagomatic-setup: %s\n", why.c_str());
    return 1;
  }
  db.prepare();
  // Another set-up may have made the schema at the same moment, which this
  // one then failed to make: a second look finds it made.
  if (e.failed()) db.prepare();
  if (e.failed()) return say(where, e), 1;
  const int status = copy_from.empty() ? prepare_files(db, where) : copy_files(db, where, copy_from);
  if (status == 0) tell_owner_password_place();
  return status;
}
