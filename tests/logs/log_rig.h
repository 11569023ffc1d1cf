// A shipping desk with a transaction log: entries added for given recipients,
// read back in key order.
#pragma once
#include "fixtures/env.h"
#include "labels/print_fixture.h"
#include "platform/text/picture.h"

#include <string>
#include <vector>

struct LogDesk : PrintDesk {
  // An entry for recipient `rec_num` whose airbill number is `airbill` and
  // whose name says which one it is ("Entry 7").
  LogRecord entry(int32_t rec_num, int airbill) {
    LogRecord l =
        log_entry(rec_num, pic::pattern_number("###########", airbill), "Entry " + std::to_string(airbill));
    set(l.COMPANY, "Company " + std::to_string(airbill));
    set(l.DATE, "12/19/26");
    set(l.PAYMENT, "Sender");
    set(l.INTERNAL_BIL, "DEPT-42");
    set(l.SERVICE, "Priority Lette");
    set(l.DELIVERY, std::string(35, 'a') + std::string(35, 'b'));
    set(l.FORM, "USA Only");
    return l;
  }
  // Entries first..last (airbill numbers) for a recipient.
  void add_entries(int32_t rec_num, int first, int last) {
    h.pf.files.begin();
    for (int i = first; i <= last; ++i) {
      LogRecord l = entry(rec_num, i);
      db.fed_log.add(&l);
    }
    h.pf.files.commit();
  }
  // The airbill numbers (as numbers) of a recipient's entries in key order.
  std::vector<int> airbills_of(int32_t rec_num) {
    std::vector<int> v;
    for (const LogRecord& l : log())
      if (l.REC_NUM == rec_num) v.push_back(std::stoi(std::string(l.AIRBILL, sizeof l.AIRBILL)));
    return v;
  }
};
