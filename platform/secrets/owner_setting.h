// The owner password setting read with its checks (owner_password() gives
// only the password): the environment variable TAGOMATIC_OWNER_PASSWORD,
// else the first line of the file owner_password_path(). The file must be a
// regular file that nobody but its owner may read or write (mode 0600 or
// 0400), as ssh asks of a private key; trailing blanks, tabs and a CR on its
// line are not part of the password.
#pragma once
#include <string>

struct OwnerSetting {
  std::string password; // empty: no usable setting
  std::string problem;  // why the file cannot be used, naming it and the fix; empty when it can
};
OwnerSetting read_owner_setting();

// read_owner_setting().problem, without keeping the password.
std::string owner_setting_problem();

// The owner password setting: $TAGOMATIC_OWNER_PASSWORD, else the file
// $XDG_CONFIG_HOME/tagomatic/owner (default ~/.config/tagomatic/owner).
// Empty when neither is set.
std::string owner_password();
std::string owner_password_path();
