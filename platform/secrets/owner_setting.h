// The owner password setting read with its checks (owner_password() gives
// only the password): the environment variable TAGOMATIC_OWNER_PASSWORD,
// else the first line of the file owner_password_path(). The file must be a
// regular file that nobody but its owner may read or write (mode 0600 or
// 0400), as ssh asks of a private key; trailing blanks, tabs and a CR on its
// line are not part of the password.
//
// A password the setup made at random is marked so by the second line of the
// file it wrote (owner_file_text()); every other password, the variable's
// among them, counts as chosen by a person.
#pragma once
#include <string>

// Who made the owner password: a person, or the setup as a random secret of
// full strength.
enum class OwnerSecret { Chosen, Random };

struct OwnerSetting {
  std::string password; // empty: no usable setting
  OwnerSecret made = OwnerSecret::Chosen;
  std::string problem; // why the file cannot be used, naming it and the fix; empty when it can
};
OwnerSetting read_owner_setting();

// What the setup writes into the owner password file for the random secret
// it made: the secret, and a line that marks it as such.
std::string owner_file_text(const std::string& secret);

// read_owner_setting().problem, without keeping the password.
std::string owner_setting_problem();

// The owner password setting: $TAGOMATIC_OWNER_PASSWORD, else the file
// $XDG_CONFIG_HOME/tagomatic/owner (default ~/.config/tagomatic/owner).
// Empty when neither is set.
std::string owner_password();
std::string owner_password_path();
