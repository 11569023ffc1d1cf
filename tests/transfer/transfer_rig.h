// What the import and export tests share: a working directory with the
// recipient and log files, CSV files written on the spot, and the import run
// with every bad row collected.
#pragma once
#include "data/record_fields.h"
#include "fixtures/records.h"
#include "harness.h"
#include "platform/text/csv.h"
#include "transfer/transfer.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace transfer_test {

// The header naming every recipient field, in record order.
inline std::vector<std::string> all_columns() {
  std::vector<std::string> v;
  for (const FieldDecl& f : kRecFields.subspan(1))
    v.push_back(f.name);
  return v;
}

// A data row in the order of `columns`, from the values given by column name
// (the rest blank).
inline std::string row(const std::map<std::string, std::string>& values,
                       const std::vector<std::string>& columns = all_columns()) {
  std::vector<std::string> fields;
  for (const std::string& c : columns) {
    auto it = values.find(c);
    fields.push_back(it == values.end() ? "" : it->second);
  }
  return csv::row(fields);
}

inline std::string header(const std::vector<std::string>& columns = all_columns()) {
  return csv::row(columns);
}

struct BadRow {
  int64_t line;
  std::string reasons;
};

struct TransferRig : Harness {
  std::vector<BadRow> bad;
  std::vector<std::string> passes; // progress calls, by pass

  TransferRig() {
    for (KeyedFile* f : {&app->db.fed_to, &app->db.fed_log}) {
      f->create();
      f->open();
      EXPECT_FALSE(pf.err.failed()) << f->decl().name << ": " << pf.err.text;
    }
  }

  std::string write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes); }

  ImportResult import_file(const std::string& path, bool dry_run = false) {
    bad.clear();
    passes.clear();
    ImportEvents ev;
    ev.bad_row = [&](int64_t line, const std::string& why) { bad.push_back({line, why}); };
    ev.progress = [&](const char* pass, int64_t, int64_t, int64_t) {
      if (passes.empty() || passes.back() != pass) passes.push_back(pass);
    };
    return import_recipients(pf.files, app->db.fed_to, path, ImportOptions{dry_run}, ev);
  }
  ImportResult import_text(const std::string& bytes, bool dry_run = false) {
    return import_file(write("in.csv", bytes), dry_run);
  }

  // The recipients in number order.
  std::vector<RecRecord> stored() {
    return in_key_order<RecRecord>(app->db.fed_to, pf.err, keys::REC_R_NUM_KEY);
  }

  std::string export_recipients_text(bool with_cards) {
    std::ostringstream out;
    ExportResult r = export_recipients(app->db.fed_to, pf.err, out, with_cards);
    EXPECT_TRUE(r.ok()) << r.failure;
    return out.str();
  }
};

} // namespace transfer_test
