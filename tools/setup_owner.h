// The owner password step of tagomatic-setup: the setting written with a
// random password when none is set, but never while enciphered files are
// there already (made under a password that is not set here, a new one
// would leave every record of them unreadable); and where the setting is,
// to be backed up with the data.
#pragma once
#include <functional>
#include <string>
#include <vector>

class FileService;

// The enciphered data files of the working directory `dir`: every file of
// those names that tagomatic makes is enciphered under the owner password.
std::vector<std::string> enciphered_files(const std::string& dir);
// Those of the database that `db` reaches (named in `where`): the files
// that do not open without the owner password.
std::vector<std::string> enciphered_files(FileService& db, const std::string& where);

// Makes sure there is an owner password setting. Without one, `enciphered`
// is asked for the enciphered files already there: with none, the setting
// is written with a random password; with some, nothing is written. Returns
// why the set-up cannot go on, or an empty text.
std::string ensure_owner_password(const std::function<std::vector<std::string>()>& enciphered);

// Prints where the owner password comes from and that it must be backed up
// with the data files, at the end of a set-up.
void tell_owner_password_place();
