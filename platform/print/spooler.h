// Raw jobs on the queues of the print spooler (CUPS), for the devices of
// device.h; spooler.cpp is the only file that talks to the spooler. libcups
// is loaded only when the spooler is first asked (most runs of the program
// never print); when it cannot be loaded the spooler cannot be reached.
#pragma once
#include "platform/print/device.h"

#include <string>
#include <string_view>

struct SpoolJob;

// Asks the spooler of this station (CUPS_SERVER, else the system's) for its
// queues, their state and its default queue, through the libcups of the
// soname `library`.
SpoolerAnswer ask_spooler(const std::string& library);

// Why a job could not be begun.
enum class JobRefusal {
  None,
  Unreachable, // the spooler cannot be reached (or libcups cannot be loaded)
  NoSuchQueue, // the spooler has no queue of that name
  Refused,     // the queue is stopped or does not accept jobs, or the spooler refused the job
};

struct JobStart {
  SpoolJob* job = nullptr; // the job, ready for its bytes; nullptr when refused
  JobRefusal refusal = JobRefusal::None;
  std::string why; // the spooler's reason when refused ("queue FedEx-desk2 is stopped: Paper jam")
};

// A raw job begun on `queue`, once the queue's state says it prints now: a
// job held on a stopped queue would print some day, when nobody expects it.
JobStart start_job(const std::string& library, const std::string& queue);
// 0, or the error code of bytes the spooler did not take.
int write_job(SpoolJob& job, std::string_view bytes);
// Ends the job and lets it go: 0 when the spooler accepted it (it prints),
// else an error code with the spooler's reason in `why`. A job whose bytes
// did not all reach the spooler is cancelled.
int finish_job(SpoolJob* job, std::string& why);
