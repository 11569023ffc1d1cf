#include "platform/store/owner_keys.h"

#include "platform/base/errors.h"

#include <string_view>

namespace {
constexpr std::string_view CheckText = "Tagomatic owner password check";

// The byte before the salt in the recipe of a key derived by one BLAKE2b hash.
constexpr char Blake2bTag = 'b';

// A recipe as it is stored; and read back (false: none this program knows).
std::string recipe_of(cipher::Derivation how, const std::string& salt) {
  return how == cipher::Derivation::Argon2id ? salt : Blake2bTag + salt;
}
bool read_recipe(const std::string& recipe, cipher::Derivation& how, std::string& salt) {
  if (recipe.size() == cipher::SaltBytes) {
    how = cipher::Derivation::Argon2id;
    salt = recipe;
    return true;
  }
  if (recipe.size() == cipher::SaltBytes + 1 && recipe[0] == Blake2bTag) {
    how = cipher::Derivation::Blake2b;
    salt = recipe.substr(1);
    return true;
  }
  return false;
}

void wipe(OwnerSetting& s) { cipher::wipe(s.password.data(), s.password.size()); }
} // namespace

OwnerKeys::~OwnerKeys() {
  if (set_) wipe(*set_);
}

void OwnerKeys::set_password(std::string pw, OwnerSecret made) {
  if (set_) wipe(*set_);
  set_ = OwnerSetting{std::move(pw), made, {}};
  keys_.clear(); // keys of another password
}

OwnerSetting OwnerKeys::secret() const { return set_ ? *set_ : read_owner_setting(); }

int OwnerKeys::unlock(const std::string& recipe, const std::string& check, const std::string& name,
                      cipher::Key& out) {
  std::string probe(CheckText.size(), '\0');
  for (const Known& k : keys_) {
    if (k.recipe == recipe && cipher::open(k.key, check, name + ":check", probe.data(), probe.size()) &&
        probe == CheckText) {
      out = k.key;
      return err::None;
    }
  }
  cipher::Derivation how;
  std::string salt;
  if (!read_recipe(recipe, how, salt)) return err::InvalidDataFile;
  OwnerSetting s = secret();
  // No password is not the owner's; nor is one a person chose for a file
  // keyed by the fast hash: such a password may be weak, and a file keyed
  // by it through the hash (this one, or one made after it) would let a
  // guess of it be checked cheaply.
  const bool may =
      !s.password.empty() && (how == cipher::Derivation::Argon2id || s.made == OwnerSecret::Random);
  cipher::Key k;
  const bool ok = may && cipher::derive(how, s.password, salt, k);
  wipe(s);
  if (!may) return err::WrongOwnerPassword;
  if (!ok) return err::AccessDenied; // the derivation could not run
  if (!cipher::open(k, check, name + ":check", probe.data(), probe.size()) || probe != CheckText)
    return err::WrongOwnerPassword;
  keys_.push_back({recipe, k});
  out = k;
  return err::None;
}

int OwnerKeys::for_new_file(const std::string& name, std::string& recipe, std::string& check,
                            cipher::Key& out) {
  if (!keys_.empty()) {
    recipe = keys_.front().recipe;
    out = keys_.front().key;
  } else {
    OwnerSetting s = secret();
    if (s.password.empty()) return err::WrongOwnerPassword; // none is set: nothing to encipher under
    const cipher::Derivation how =
        s.made == OwnerSecret::Random ? cipher::Derivation::Blake2b : cipher::Derivation::Argon2id;
    const std::string salt = cipher::random_salt();
    const bool ok = cipher::derive(how, s.password, salt, out);
    wipe(s);
    if (!ok) return err::AccessDenied;
    recipe = recipe_of(how, salt);
    keys_.push_back({recipe, out});
  }
  check = cipher::seal(out, CheckText.data(), CheckText.size(), name + ":check");
  return err::None;
}

void OwnerKeys::take_known(const OwnerKeys& other) {
  for (const Known& k : other.keys_) {
    bool have = false;
    for (const Known& mine : keys_)
      have = have || mine.recipe == k.recipe;
    if (!have) keys_.push_back(k);
  }
}
