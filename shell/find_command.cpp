// tagomatic find airbill NUMBER: the log entries that carry an airbill
// number, each with the name, company and city its recipient has now in the
// address book, for a desk that answers the phone from a shell.
#include "data/files.h"
#include "platform/base/shown_text.h"
#include "platform/secrets/owner_setting.h"
#include "platform/text/cp437.h"
#include "platform/text/field.h"
#include "shell/command_line.h"
#include "shell/command_support.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A field as the terminal shows it: without its padding, in UTF-8.
template <size_t N> std::string shown(const char (&field)[N]) {
  return shown_text(cp437::str_to_utf8(pic::trim(pic::get(field))));
}

// The digits of an airbill number without its leading zeros ("0" for
// zero); empty when the text is not a number of at most 11 digits.
std::string airbill_digits(std::string_view text) {
  if (text.empty() || text.size() > sizeof(LogRecord::AIRBILL)) return {};
  for (char c : text)
    if (c < '0' || c > '9') return {};
  const size_t first = text.find_first_not_of('0');
  return first == std::string::npos ? "0" : std::string(text.substr(first));
}

// The log entry as the log window shows it, its labels and all.
void print_entry(const LogRecord& l) {
  const std::string delivery = pic::get(l.DELIVERY);
  const struct {
    const char* label;
    std::string value;
  } rows[] = {
      {"Airbill :", shown(l.AIRBILL)},
      {"Name    :", shown(l.NAME)},
      {"Company :", shown(l.COMPANY)},
      {"Bill    :", shown(l.PAYMENT)},
      {"Internal:", shown(l.INTERNAL_BIL)},
      {"Date    :", shown(l.DATE)},
      {"Service :", shown(l.SERVICE)},
      {"Delivery:", shown_text(cp437::str_to_utf8(pic::trim(delivery)))},
      {"Form    :", shown(l.FORM)},
  };
  for (const auto& r : rows)
    std::printf("%s%s%s\n", r.label, r.value.empty() ? "" : " ", r.value.c_str());
}

// The recipient of an entry as the address book holds it now.
std::string recipient_line(KeyedFile& fed_to, ErrorState& err, int32_t num) {
  if (num == 0) return "none (a one-time label)";
  RecRecord r;
  blank(r);
  r.REC_NUM = num;
  fed_to.set(keys::REC_R_NUM_KEY, &r, 0);
  RecRecord found;
  if (!err.failed()) fed_to.next(&found);
  if (err.failed() || found.REC_NUM != num) {
    err.clear();
    return std::to_string(num) + ", no longer in the address book";
  }
  std::string line = std::to_string(num);
  for (const std::string& part : {shown(found.R_NAME), shown(found.R_COMPANY), shown(found.R_CITY)})
    if (!part.empty()) line += ", " + part;
  return line;
}

} // namespace

int run_find(const Installation&, const std::vector<std::string>& operands) {
  if (operands.empty()) return usage_error("find: what? 'find airbill NUMBER'");
  if (operands[0] != "airbill")
    return usage_error("find: only airbill, not '" + shown_text(operands[0]) + "'");
  if (operands.size() < 2) return usage_error("find airbill: no NUMBER given");
  if (operands.size() > 2)
    return usage_error("find airbill: one NUMBER only, not '" + shown_text(operands[2]) + "' too");
  const std::string wanted = airbill_digits(operands[1]);
  if (wanted.empty())
    return usage_error("find airbill: " + shown_text(operands[1]) +
                       ": not an airbill number (up to 11 digits)");

  if (std::string why = owner_setting_problem(); !why.empty()) {
    complain(why);
    return exit_status::kFailed;
  }
  std::string database;
  if (!data_place(database)) return exit_status::kFailed;
  // Nothing is made where there is nothing to read.
  for (const FileDecl* d : {&decl::FED_LOG, &decl::FED_TO})
    if (database.empty() && !std::filesystem::exists(d->name)) {
      complain(std::string(d->name) + ": " + std::string(err::text(err::FileNotFound)));
      return exit_status::kFailed;
    }
  ErrorState err;
  FileService svc(err, ".", database);
  KeyedFile fed_log(svc, decl::FED_LOG), fed_to(svc, decl::FED_TO);
  for (KeyedFile* f : {&fed_log, &fed_to})
    if (std::string why = open_file(*f, err, false); !why.empty()) {
      complain(why);
      return exit_status::kFailed;
    }

  std::vector<LogRecord> found;
  fed_log.set(keys::LOG_REC_NUM_KEY);
  for (;;) {
    LogRecord l;
    fed_log.next(&l);
    if (err.failed()) break;
    if (airbill_digits(pic::trim(pic::get(l.AIRBILL))) == wanted) found.push_back(l);
  }
  if (err.code != err::RecordNotAvailable) {
    complain(std::string(decl::FED_LOG.name) + ": " + err.text);
    return exit_status::kFailed;
  }
  err.clear();
  if (found.empty()) {
    complain("no log entry for airbill " + shown_text(operands[1]));
    return exit_status::kFailed;
  }
  for (size_t i = 0; i < found.size(); ++i) {
    if (i) std::printf("\n");
    print_entry(found[i]);
    std::printf("Recipient: %s\n", recipient_line(fed_to, err, found[i].REC_NUM).c_str());
  }
  return exit_status::kOk;
}
