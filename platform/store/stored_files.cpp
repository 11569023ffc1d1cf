/*
 * Holds what restoring and unlocking stored files need whichever engine keeps them, and chooses
 * the engine: PostgreSQL when a database is named, otherwise SQLite in the directory.
 */
#include "platform/store/stored_files.h"

#include "platform/base/errors.h"

#include <algorithm>
#include <array>

namespace {
const MetaColumn* column(const StoredFile& f, std::string_view name) {
  for (const MetaColumn& c : f.meta)
    if (c.name == name) return &c;
  return nullptr;
}
} // namespace

bool engine_own_column(std::string_view name) {
  static constexpr std::array<std::string_view, 3> kOwn = {"format", "keys", "last_recno"};
  for (std::string_view own : kOwn)
    if (name == own) return true;
  return false;
}

int StoredFiles::unlock(const FileDecl& d, const StoredFile& f, cipher::Key& key) {
  const MetaColumn* salt = column(f, "salt");
  const MetaColumn* check = column(f, "check_value");
  // Both values must be present as blobs before any key is tried.
  if (!salt || !check || salt->kind != MetaColumn::Kind::Blob || check->kind != MetaColumn::Kind::Blob)
    return err::InvalidDataFile;
  return keys_.unlock(salt->bytes, check->bytes, d.name, key);
}

int StoredFiles::take_backup_meta(const StoredFile& f, std::vector<MetaColumn>& row) {
  // All columns are checked before `row` is changed, so a refused backup leaves it as it was.
  for (const MetaColumn& c : f.meta)
    if (engine_own_column(c.name) ||
        std::none_of(row.begin(), row.end(), [&](const MetaColumn& t) { return t.name == c.name; })) {
      detail_ = "its key metadata has a column '" + c.name + "' that this program does not know";
      return err::InvalidDataFile;
    }
  for (MetaColumn& t : row)
    if (!engine_own_column(t.name)) {
      const MetaColumn* from = column(f, t.name);
      // A column the backup lacks keeps only its name and loses the value it had in `row`; the
      // engine's own columns are left alone.
      t = from ? *from : MetaColumn{t.name};
    }
  return err::None;
}

std::unique_ptr<StoredFiles> make_sqlite_stored(const std::string& dir);
std::unique_ptr<StoredFiles> make_pg_stored(const std::string& conninfo);

std::unique_ptr<StoredFiles> stored_files(const std::string& dir, const std::string& database) {
  return database.empty() ? make_sqlite_stored(dir) : make_pg_stored(database);
}
