// The keys of enciphered files: derived from the owner password and a file's
// key recipe, checked against the file's check value, kept for the run so
// that a run derives each key once. New files take the recipe already in use.
//
// A file's recipe (kept where its salt is kept) says how its key was derived:
// the salt alone (SaltBytes) for Argon2id, as every file made before the
// recipe said more; or a tag byte and then the salt for one salted BLAKE2b
// hash, which only a random secret made by the setup is given. A password a
// person chose is never keyed by the fast hash: a file whose recipe asks for
// it does not open under such a password (91), and new files made under one
// are stretched by Argon2id.
#pragma once
#include "platform/secrets/cipher.h"
#include "platform/secrets/owner_setting.h"

#include <optional>
#include <string>
#include <vector>

class OwnerKeys {
public:
  OwnerKeys() = default;
  ~OwnerKeys();
  OwnerKeys(const OwnerKeys&) = delete;
  OwnerKeys& operator=(const OwnerKeys&) = delete;

  // The password to use from now on (by default the installation setting),
  // and who made it.
  void set_password(std::string pw, OwnerSecret made = OwnerSecret::Chosen);
  // The key of file `name` with this recipe and check value; 91 without the
  // right password (or with none set), 36 for a recipe this program cannot
  // follow.
  int unlock(const std::string& recipe, const std::string& check, const std::string& name, cipher::Key& out);
  // Recipe, key and check value for a new file `name`; 91 when no password is set.
  int for_new_file(const std::string& name, std::string& recipe, std::string& check, cipher::Key& out);
  // The keys `other` has unlocked (under the same password), so that files
  // made from now on take the recipe of the files they are copied from.
  void take_known(const OwnerKeys& other);

private:
  struct Known {
    std::string recipe;
    cipher::Key key;
  };
  OwnerSetting secret() const;

  std::optional<OwnerSetting> set_;
  std::vector<Known> keys_;
};
