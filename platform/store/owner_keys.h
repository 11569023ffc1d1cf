// The keys of enciphered files: derived from the owner password and a file's
// salt, checked against the file's check value, kept for the run so that a
// run derives each key once. New files take the salt already in use.
#pragma once
#include "platform/secrets/cipher.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

class OwnerKeys {
public:
  OwnerKeys() = default;
  ~OwnerKeys();
  OwnerKeys(const OwnerKeys&) = delete;
  OwnerKeys& operator=(const OwnerKeys&) = delete;

  // The password to use from now on (by default the installation setting).
  void set_password(std::string pw);
  // The key of file `name` with this salt and check value; 91 without the
  // right password (or with none set).
  int unlock(const std::string& salt, const std::string& check, const std::string& name, cipher::Key& out);
  // Salt, key and check value for a new file `name`; 91 when no password is set.
  int for_new_file(const std::string& name, std::string& salt, std::string& check, cipher::Key& out);

private:
  std::string password() const;

  std::optional<std::string> password_;
  std::vector<std::pair<std::string, cipher::Key>> keys_; // salt, derived key
};
