// A shipping desk ready to print: the data files created and open, options,
// senders and a recipient in their buffers, the printer a file named OUT in
// the working directory: the stock records of fixtures/records.h.
#pragma once
#include "data/files.h"
#include "fixtures/records.h"
#include "harness.h"
#include "labels/airbill_images.h"
#include "platform/text/field.h"

#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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
    db.CTL = stock_options();
    db.fed_ctl.add(&db.CTL);
    if (fed_sender) {
      FedRecord f = stock_sender();
      db.fed_from.add(&f);
    }
    if (mail_sender) {
      ExpRecord e = stock_mailer();
      db.fed_mail.add(&e);
    }
    db.REC = stock_recipient();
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
