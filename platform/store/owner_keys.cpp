#include "platform/store/owner_keys.h"

#include "platform/base/errors.h"
#include "platform/secrets/owner_setting.h"

#include <string_view>

namespace {
constexpr std::string_view CheckText = "Tagomatic owner password check";
}

OwnerKeys::~OwnerKeys() {
  if (password_) cipher::wipe(password_->data(), password_->size());
}

void OwnerKeys::set_password(std::string pw) {
  if (password_) cipher::wipe(password_->data(), password_->size());
  password_ = std::move(pw);
  keys_.clear(); // keys of another password
}

std::string OwnerKeys::password() const { return password_ ? *password_ : owner_password(); }

int OwnerKeys::unlock(const std::string& salt, const std::string& check, const std::string& name,
                      cipher::Key& out) {
  std::string probe(CheckText.size(), '\0');
  for (auto& [s, k] : keys_) {
    if (s == salt && cipher::open(k, check, name + ":check", probe.data(), probe.size()) &&
        probe == CheckText) {
      out = k;
      return err::None;
    }
  }
  std::string pw = password();
  if (pw.empty()) return err::WrongOwnerPassword; // no password is not the owner's
  cipher::Key k;
  bool ok = cipher::derive(pw, salt, k);
  cipher::wipe(pw.data(), pw.size());
  if (!ok) return err::AccessDenied; // the derivation could not run
  if (!cipher::open(k, check, name + ":check", probe.data(), probe.size()) || probe != CheckText)
    return err::WrongOwnerPassword;
  keys_.emplace_back(salt, k);
  out = k;
  return err::None;
}

int OwnerKeys::for_new_file(const std::string& name, std::string& salt, std::string& check,
                            cipher::Key& out) {
  if (!keys_.empty()) {
    salt = keys_.front().first;
    out = keys_.front().second;
  } else {
    std::string pw = password();
    if (pw.empty()) return err::WrongOwnerPassword; // none is set: nothing to encipher under
    salt = cipher::random_salt();
    bool ok = cipher::derive(pw, salt, out);
    cipher::wipe(pw.data(), pw.size());
    if (!ok) return err::AccessDenied;
    keys_.emplace_back(salt, out);
  }
  check = cipher::seal(out, CheckText.data(), CheckText.size(), name + ":check");
  return err::None;
}
