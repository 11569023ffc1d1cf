// tagomatic-setup --database URL: prepares a PostgreSQL database for the
// stations (its schema, the seven files, the delivered options and printer
// definitions; what is there already is left as it is). With --copy DIR it
// moves the data files of the working directory DIR into the database
// instead, record numbers and all, as one change; a database that already
// holds data is refused. Returns the exit status.
#pragma once
#include <string>

int setup_database(const std::string& url, const std::string& copy_from);
