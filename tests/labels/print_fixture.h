// A shipping desk ready to print: the data files created and open, options,
// senders and a recipient in their buffers, the printer a file named OUT in
// the working directory. The values match tests/labels/expected/make_expected.py.
#pragma once
#include "data/files.h"
#include "harness.h"
#include "labels/airbill_images.h"
#include "platform/picture.h"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#define PUT(field, text) pic::put(field, int(sizeof(field)), text)

inline CtlRecord fixture_options() {
  CtlRecord c;
  blank(c);
  PUT(c.CODE_10CPI, "\x1bP");
  PUT(c.CODE_UNCOMP, "\x12");
  PUT(c.LABEL_DATE, "12/19/26");
  PUT(c.SHOW_DATE, "Yes");
  PUT(c.SHOW_FED_FROM, "Yes");
  PUT(c.SHOW_EXP_FROM, "Yes");
  PUT(c.SORT_BY, "Name");
  PUT(c.DEVICE, "OUT");
  PUT(c.SAVE_ONE_TIME, "No");
  PUT(c.AIRBILL, "00000000041");
  c.INCREMENT = 3;
  PUT(c.FORM, "USA Only");
  return c;
}

inline FedRecord fixture_sender() {
  FedRecord f;
  blank(f);
  PUT(f.ACCOUNT, "1234-5678-9");
  PUT(f.F_NAME, "Pat Sender");
  PUT(f.F_PHONE, "555 123-4567");
  PUT(f.F_COMPANY, "Sender Co");
  PUT(f.F_DEPT, "SHIP");
  PUT(f.F_STREET, "1 Dock Road");
  PUT(f.F_CITY, "Springfield Heights");
  PUT(f.F_COUNTRY, "USA");
  PUT(f.F_STATE, "IL");
  PUT(f.F_ZIP, "62701-1234");
  return f;
}

inline ExpRecord fixture_mailer(const char* name = "Pat Mailer") {
  ExpRecord e;
  blank(e);
  PUT(e.ACCOUNT, "X123-456-789");
  PUT(e.F_NAME, name);
  PUT(e.F_COMPANY, "Sender Co");
  PUT(e.F_STREET, "1 Dock Road");
  PUT(e.F_CITY, "Springfield");
  PUT(e.F_STATE, "IL");
  PUT(e.F_ZIP, "62701-1234");
  return e;
}

inline RecRecord fixture_recipient() {
  RecRecord r;
  blank(r);
  r.REC_NUM = 7;
  PUT(r.R_NAME, "Robin Recipient");
  PUT(r.R_PHONE, "555 987-6543");
  PUT(r.R_COMPANY, "Acme Widgets");
  PUT(r.R_DEPT, "RCV");
  PUT(r.R_STREET, "200 Market Street Suite 1500");
  PUT(r.R_CITY, "San Francisco Bay");
  PUT(r.R_COUNTRY, "USA");
  PUT(r.R_STATE, "CA");
  PUT(r.R_ZIP, "94105-2200");
  PUT(r.H_PICK_STR, "FedEx Station 12");
  PUT(r.H_PICK_C_ST, "Oakland CA");
  PUT(r.H_PICK_ZIP, "94607");
  PUT(r.PAYMENT, "Sender");
  PUT(r.PAYMENT_LINE, "123456789");
  PUT(r.INTERNAL_BIL, "DEPT-42");
  PUT(r.EXPIRE_DATE, "12/27");
  PUT(r.SERVICES, "Priority Lette");
  PUT(r.DELIVERY, "No");
  PUT(r.LOG_AIRBILLS, "Yes");
  return r;
}

// The six keyed files of a working directory, created empty and opened.
inline void create_files(DataFiles& db) {
  for (KeyedFile* f : {&db.fed_from, &db.fed_mail, &db.fed_to, &db.fed_ctl, &db.printctl, &db.fed_log}) {
    f->create();
    f->open();
  }
}

struct PrintDesk {
  Harness h;
  App& app;
  DataFiles& db;

  explicit PrintDesk(bool fed_sender = true, bool mail_sender = true) : app(*h.app), db(h.app->db) {
    create_files(db);
    db.CTL = fixture_options();
    db.fed_ctl.add(&db.CTL);
    if (fed_sender) {
      FedRecord f = fixture_sender();
      db.fed_from.add(&f);
    }
    if (mail_sender) {
      ExpRecord e = fixture_mailer();
      db.fed_mail.add(&e);
    }
    db.REC = fixture_recipient();
    app.SEND_DATE = day_number(2026, 12, 20);
    blank(db.FED);
    blank(db.EXP);
  }

  std::string out(const std::string& name = "OUT") const { return read_file(h.dir.file(name)); }

  // Every log record, in record-number order.
  std::vector<LogRecord> log() {
    std::vector<LogRecord> v;
    int64_t n = db.fed_log.records();
    for (int32_t i = 1; static_cast<int64_t>(v.size()) < n && i < n + 1000; ++i) {
      LogRecord l;
      db.fed_log.get(i, &l);
      if (!h.pf.err.failed()) v.push_back(l);
    }
    return v;
  }

  // The options record as the file holds it.
  CtlRecord stored_options() {
    CtlRecord c;
    db.fed_ctl.get(1, &c);
    return c;
  }
};

inline void spit_file(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

inline std::string expected_stream(const std::string& name) {
  return read_file(std::string(TAGOMATIC_SOURCE_DIR) + "/tests/labels/expected/" + name);
}

// What a printer makes of a byte stream: CR returns to column 0, LF moves one
// line down, every other byte lands at (line, column) and moves right.
struct Paper {
  std::map<std::pair<int, int>, char> at;
  int lines = 0; // LFs seen

  explicit Paper(const std::string& bytes) {
    int line = 0, col = 0;
    for (char c : bytes) {
      if (c == '\r')
        col = 0;
      else if (c == '\n')
        ++line, ++lines;
      else
        at[{line, col++}] = c;
    }
  }
  // Where "X" was printed, lines counted from `first`.
  std::set<std::pair<int, int>> marks(int first = 0) const {
    std::set<std::pair<int, int>> s;
    for (auto& [pos, c] : at)
      if (c == 'X') s.insert({pos.first - first, pos.second});
    return s;
  }
  std::string text(int line, int col, int width) const {
    std::string s;
    for (int i = 0; i < width; ++i) {
      auto it = at.find({line, col + i});
      s += it == at.end() ? ' ' : it->second;
    }
    return s;
  }
};

// The image of a form as the printer would place it.
inline Paper print_image(const FormImage& image, const FormInputs& in) {
  return Paper(render_section(form_section(image), form_values(image, in)));
}

inline std::string log_text(const LogRecord& l) {
  return pic::rtrim(pic::get(l.DELIVERY, int(sizeof l.DELIVERY)));
}
