// The check of every data file: read a few records at a time (stations are
// held up for a moment at most), each one deciphered and its key entries
// held against it; the engine's own check of each file; and the options'
// airbill number above every logged one. The options are read before the
// log and again after it: a station that logs an airbill meanwhile advances
// the number, so what the check finds is so.
#include "backup/backup.h"

#include "data/files.h"
#include "platform/base/errors.h"
#include "platform/store/record_image.h"
#include "platform/text/field.h"
#include "platform/text/picture.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <optional>

namespace {

// An airbill number as the options and the log keep it (11 digits); none
// for a blank or other text.
template <std::size_t N> std::optional<int64_t> airbill_of(const char (&field)[N]) {
  const std::string t = pic::trim(pic::get(field));
  // 18 digits fit an int64_t whatever they are, so the sum below cannot overflow.
  if (t.empty() || t.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// A blank value of a key that omits blanks must have no entry at all; any other value must have
// one, of the same sort (number or bytes) and equal.
bool same_entry(const std::optional<keyval::Value>& stored, const KeyDecl& k, const keyval::Value& v) {
  if (k.omit_blank && keyval::is_blank(v)) return !stored;
  if (!stored) return false;
  return v.number ? stored->number && stored->n == v.n : !stored->number && stored->bytes == v.bytes;
}

// One name stands alone, two give "A and B", three "A, B and C".
std::string listed(const std::vector<std::string>& names) {
  std::string s;
  for (std::size_t i = 0; i < names.size(); ++i)
    s += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + names[i];
  return s;
}

// One run of the check, gathering its result in r_. The vectors from files_ to keys_ run parallel
// to decl::all(). It keeps references to the two callbacks, so they must outlive it, as they do in
// check_files.
class Checker {
public:
  Checker(StoredFiles& s, const std::function<void(const Problem&)>& tell, const Progress& progress)
      : s_(s), tell_(tell), progress_(progress) {}

  CheckResult run(const std::string& password_from);

private:
  void problem(const FileDecl& d, int64_t recno, std::string what) {
    ++r_.problems;
    if (tell_) tell_({d.name, recno, std::move(what)});
  }
  void file(std::size_t i);
  void record(const FileDecl& d, const cipher::Key* key, bool keys, const StoredRecord& rec);
  std::optional<int64_t> options_airbill(const cipher::Key* key);
  static std::size_t ctl_index() {
    const auto all = decl::all();
    return static_cast<std::size_t>(std::find(all.begin(), all.end(), &decl::FED_CTL) - all.begin());
  }

  StoredFiles& s_;
  const std::function<void(const Problem&)>& tell_;
  const Progress& progress_;
  CheckResult r_;
  std::vector<StoredFile> files_;
  std::vector<int> codes_;
  std::vector<std::string> details_;
  std::vector<std::optional<cipher::Key>> keys_;
  std::vector<unsigned char> buf_;
  std::optional<int64_t> airbill_;                      // the options' number, read before the log
  std::vector<std::pair<int64_t, int64_t>> candidates_; // logged numbers not below it, with their records
};

// Describes all files, tries the password on the enciphered ones, checks file after file, and
// judges the airbill numbers last. Only a failed begin_read or a place with none of the files ends
// it early; other trouble is reported and the check goes on.
CheckResult Checker::run(const std::string& password_from) {
  const auto all = decl::all();
  const StoredReading reading{s_};
  if (int c = s_.begin_read(all, false)) {
    const std::string detail = s_.take_detail();
    r_.cannot_run = std::string(err::text(c)) + (detail.empty() ? "" : " (" + detail + ")");
    return r_;
  }
  files_.resize(all.size());
  codes_.resize(all.size());
  details_.resize(all.size());
  keys_.resize(all.size());
  for (std::size_t i = 0; i < all.size(); ++i) {
    codes_[i] = s_.describe(*all[i], files_[i]);
    details_[i] = s_.take_detail();
  }
  // Every file missing means the wrong place, said once instead of file by file.
  if (std::all_of(codes_.begin(), codes_.end(), [](int c) { return c == err::FileNotFound; })) {
    r_.cannot_run = "no data files here: not a working directory of tagomatic";
    if (!details_[0].empty()) r_.cannot_run = details_[0];
    return r_;
  }

  // The owner password first: without it the enciphered files are not read.
  std::vector<std::string> opened, refused;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (!all[i]->enciphered || codes_[i]) continue;
    cipher::Key key;
    const int c = s_.unlock(*all[i], files_[i], key);
    if (c == err::None) {
      keys_[i] = key;
      opened.push_back(all[i]->name);
    } else if (c == err::WrongOwnerPassword) {
      refused.push_back(all[i]->name);
    }
  }
  // Only when no file opens is the password itself held to be wrong. If one opens, the password is
  // right, and file() reports the other's key metadata as damaged.
  if (!refused.empty() && opened.empty()) {
    r_.password_refused = true;
    const std::string files = listed(refused);
    const std::string what =
        password_from.empty()
            ? "no owner password is set here (TAGOMATIC_OWNER_PASSWORD, or the owner file): the records of " +
                  files + " cannot be deciphered and are not checked"
            : "the owner password (" + password_from + ") is not the one " + files +
                  (refused.size() == 1 ? " was" : " were") +
                  " made under: their records cannot be deciphered and are not checked";
    // Told directly and not through problem(), so it is not counted in r_.problems;
    // password_refused carries it instead.
    if (tell_) tell_({nullptr, 0, what});
  }
  // The order of decl::all() matters: logged numbers are gathered only once airbill_ is known, so
  // FED_CTL has to come before FED_LOG.
  for (std::size_t i = 0; i < all.size(); ++i)
    file(i);

  if (!airbill_ && codes_[ctl_index()] == err::None && !keys_[ctl_index()])
    r_.not_done.push_back(
        "the logged airbill numbers against the options' number, which cannot be deciphered");
  // Logged numbers not below the options' number: those still not below it
  // once the options are read again (after the log) are problems.
  if (airbill_ && !candidates_.empty()) {
    const std::optional<int64_t> now = options_airbill(keys_[ctl_index()] ? &*keys_[ctl_index()] : nullptr);
    // If the options say 500, a station may log 500 and move them to 501 before the log is read.
    // 500 is then a candidate, but the second reading gives 501 and clears it. When that reading
    // gives no number, the first one stands.
    const int64_t number = std::max(*airbill_, now.value_or(*airbill_));
    const std::string shown = pic::pattern_number("###########", number);
    for (const auto& [logged, recno] : candidates_)
      if (logged >= number)
        problem(decl::FED_LOG, recno,
                "airbill " + pic::pattern_number("###########", logged) +
                    " is not below the options' airbill number " + shown + " (" + decl::FED_CTL.name +
                    "): the next airbill would take a number logged already");
  }
  return r_;
}

void Checker::file(std::size_t i) {
  const FileDecl& d = *decl::all()[i];
  const int code = codes_[i];
  // Without the options file the program does not start, so that is a problem; any other missing
  // file is only listed as gone. Neither counts among the files checked.
  if (code == err::FileNotFound) {
    if (&d == &decl::FED_CTL)
      problem(d, 0, "FILE NOT FOUND: the program does not start without it (tagomatic-setup writes one)");
    else
      r_.gone.push_back(d.name);
    return;
  }
  ++r_.files;
  if (code) {
    problem(d, 0, std::string(err::text(code)) + (details_[i].empty() ? "" : " (" + details_[i] + ")"));
    return;
  }
  // The check itself only reads, so this is reported and the records are still checked.
  if (!s_.writable(d))
    problem(d, 0,
            std::string(err::text(err::AccessDenied)) + " (it may be read but not written; the stations "
                                                        "write it)");
  EngineCheck ec;
  if (int c = s_.check(d, ec)) {
    problem(d, 0, std::string(err::text(c)) + " (" + s_.take_detail() + ")");
    return;
  }
  for (const EngineCheck::Finding& f : ec.found)
    problem(d, f.recno, f.what);
  // Without built keys there are no entries to compare: each_record and record() are told so
  // below, and this one problem stands for the whole file.
  if (!ec.keys_built)
    problem(d, 0,
            std::string(err::text(err::MustRebuild)) + " (tagomatic rebuilds the keys at its next start)");
  // The same wording may come back for several files; it is kept once.
  if (!ec.not_done.empty() &&
      std::find(r_.not_done.begin(), r_.not_done.end(), ec.not_done) == r_.not_done.end())
    r_.not_done.push_back(ec.not_done);

  const cipher::Key* key = keys_[i] ? &*keys_[i] : nullptr;
  if (d.enciphered && !key) {
    // A file that does not open under the password another file opens under.
    cipher::Key k;
    // Unlocked again only to learn the reason. When the password was refused for all, that has
    // been told already and is not repeated for each file.
    if (const int c = s_.unlock(d, files_[i], k); c && !r_.password_refused)
      problem(
          d, 0,
          c == err::WrongOwnerPassword
              ? "its key check does not open under the owner password the other enciphered file opens under: "
                "its key metadata is damaged"
              : std::string(err::text(c)) + " (its key metadata is damaged)");
  }
  buf_.assign(static_cast<std::size_t>(d.reclen), 0);
  const std::string step = std::string("checking ") + d.name;
  int64_t done = 0;
  // The callback gives true whatever record() finds, so one damaged record does not hide those
  // after it.
  const int c = s_.each_record(d, ec.keys_built, [&](const StoredRecord& rec) {
    record(d, key, ec.keys_built, rec);
    // Told every 20000 records: a file of 45000 reports at 20000 and 40000.
    if (progress_ && ++done % 20000 == 0) progress_(step, done, files_[i].records);
    return true;
  });
  if (c) problem(d, 0, std::string(err::text(c)) + " (" + s_.take_detail() + ")");
}

// Each step needs the one before: a number in range, a key if the file is enciphered, an image
// decoded into buf_, and only then the key entries and airbill numbers taken from it. A record
// that fails a step is still counted in r_.records.
void Checker::record(const FileDecl& d, const cipher::Key* key, bool keys, const StoredRecord& rec) {
  ++r_.records;
  if (rec.recno < 1 || rec.recno > INT32_MAX) {
    problem(d, rec.recno, "a record number no file gives");
    return;
  }
  if (d.enciphered && !key) {
    ++r_.not_deciphered;
    return;
  }
  // The record number goes in with the image, so an enciphered image moved to another record does
  // not decode.
  if (!decode_image(d, key, rec.image, rec.recno, buf_.data())) {
    problem(d, rec.recno,
            d.enciphered ? "it cannot be deciphered: its image is damaged, or is another record's"
                         : "it cannot be read: its image is " + std::to_string(rec.image.size()) +
                               " bytes long, not " + std::to_string(d.reclen));
    return;
  }
  if (keys)
    for (std::size_t k = 0; k < d.keys.size(); ++k)
      if (!same_entry(rec.keys[k], d.keys[k], keyval::of(d.keys[k], buf_.data())))
        problem(d, rec.recno,
                std::string("its entry in the key ") + d.keys[k].name +
                    " does not match the record (tagomatic rebuilds the keys when they are removed)");
  // The options are record 1 of this file. A blank or unreadable number leaves airbill_ empty, and
  // the log is then not compared.
  if (&d == &decl::FED_CTL && rec.recno == 1) {
    CtlRecord ctl;
    std::memcpy(&ctl, buf_.data(), sizeof ctl);
    airbill_ = airbill_of(ctl.AIRBILL);
  }
  if (&d == &decl::FED_LOG && airbill_) {
    LogRecord log;
    std::memcpy(&log, buf_.data(), sizeof log);
    // Kept and not yet reported, since the options may have moved on after they were read; run()
    // decides after the second reading.
    if (const std::optional<int64_t> n = airbill_of(log.AIRBILL); n && *n >= *airbill_)
      candidates_.emplace_back(*n, rec.recno);
  }
}

// Reads the options' number afresh; none when record 1 is missing, does not decode or holds no
// number.
std::optional<int64_t> Checker::options_airbill(const cipher::Key* key) {
  std::optional<int64_t> n;
  std::vector<unsigned char> buf(sizeof(CtlRecord));
  s_.each_record(decl::FED_CTL, false, [&](const StoredRecord& rec) {
    // Numbers below 1 are passed over; one above 1 ends the search, as records come in rising
    // order and record 1 is then not there.
    if (rec.recno != 1) return rec.recno < 1;
    CtlRecord ctl;
    if (decode_image(decl::FED_CTL, key, rec.image, rec.recno, &ctl)) n = airbill_of(ctl.AIRBILL);
    return false;
  });
  return n;
}

} // namespace

CheckResult check_files(StoredFiles& files, const std::string& password_from,
                        const std::function<void(const Problem&)>& problem, const Progress& progress) {
  return Checker(files, problem, progress).run(password_from);
}
