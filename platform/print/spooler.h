// Raw jobs on the queues of the print spooler (CUPS), for the devices of
// device.h; spooler.cpp is the only file that talks to the spooler.
#pragma once
#include <string>
#include <string_view>

struct SpoolJob;

// A raw job begun on `queue`; nullptr when the spooler cannot be reached or
// does not take it.
SpoolJob* start_job(const std::string& queue);
// 0, or the error code of bytes the spooler did not take.
int write_job(SpoolJob& job, std::string_view bytes);
// Ends the job (the spooler prints it) and lets it go; 0 or an error code.
int finish_job(SpoolJob* job);
