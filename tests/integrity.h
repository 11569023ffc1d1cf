// The sound-file check of the tests: SQLite's integrity check of every data
// file in a working directory (a journal left by a crash is played back by
// the check's open, as the program's next open would).
#pragma once
#include <sqlite3.h>

#include <filesystem>
#include <string>

// "ok", or the first complaint.
inline std::string integrity_of(const std::string& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return "(cannot open)";
  }
  std::string out = "(no answer)";
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
      sqlite3_step(s) == SQLITE_ROW)
    out = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
  sqlite3_finalize(s);
  sqlite3_close(db);
  return out;
}

// Every *.DAT file of `dir` that fails the check, with its complaint; empty
// when all are sound.
inline std::string unsound_files(const std::string& dir) {
  std::string bad;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() < 4 || name.substr(name.size() - 4) != ".DAT") continue;
    const std::string r = integrity_of(e.path().string());
    if (r != "ok") bad += name + ": " + r + "; ";
  }
  return bad;
}
