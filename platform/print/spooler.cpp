// The print spooler (CUPS): its queues, its default queue and raw jobs.
#include "platform/print/spooler.h"

#include "platform/base/errors.h"
#include "platform/print/device.h"
#include "platform/print/ports.h"

#include <cups/cups.h>

#include <algorithm>

namespace {

// Spooler connections never wait long: a station without a running spooler
// must print to its files at once.
constexpr int kConnectMs = 1000;
constexpr double kReplySeconds = 5.0;

http_t* connect_spooler() {
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, kConnectMs, nullptr);
  if (http) httpSetTimeout(http, kReplySeconds, nullptr, nullptr);
  return http;
}

void add_names(http_t* http, ipp_op_t op, std::vector<std::string>& out) {
  ipp_t* req = ippNewRequest(op);
  ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "printer-name");
  ipp_t* resp = cupsDoRequest(http, req, "/");
  if (!resp) return;
  for (ipp_attribute_t* a = ippFindAttribute(resp, "printer-name", IPP_TAG_NAME); a;
       a = ippFindNextAttribute(resp, "printer-name", IPP_TAG_NAME))
    if (const char* s = ippGetString(a, 0, nullptr)) out.emplace_back(s);
  ippDelete(resp);
}

// Queue names are plain words; anything else is never asked about.
bool could_be_queue(std::string_view name) {
  if (name.empty() || name.size() > 127) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto u = static_cast<unsigned char>(c);
    return u <= ' ' || u == 127 || c == '/' || c == '#' || c == '\\' || c == '\'' || c == '"';
  });
}

} // namespace

struct SpoolJob {
  http_t* http = nullptr;
  std::string queue;
  int id = 0;
};

SpoolJob* start_job(const std::string& queue) {
  http_t* http = connect_spooler();
  if (!http) return nullptr;
  int id = cupsCreateJob(http, queue.c_str(), "Tagomatic", 0, nullptr);
  if (id > 0 &&
      cupsStartDocument(http, queue.c_str(), id, "Tagomatic", CUPS_FORMAT_RAW, 1) == HTTP_STATUS_CONTINUE)
    return new SpoolJob{http, queue, id};
  if (id > 0) cupsCancelJob2(http, queue.c_str(), id, 0);
  httpClose(http);
  return nullptr;
}

int write_job(SpoolJob& job, std::string_view bytes) {
  if (bytes.empty()) return 0;
  return cupsWriteRequestData(job.http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE
             ? 0
             : err::AccessDenied;
}

int finish_job(SpoolJob* job) {
  int code = cupsFinishDocument(job->http, job->queue.c_str()) != IPP_STATUS_OK ? err::AccessDenied : 0;
  httpClose(job->http);
  delete job;
  return code;
}

bool Devices::spooler_up() {
  if (!map_.spooler) return false;
  if (!spooler_up_) {
    http_t* http = connect_spooler();
    spooler_up_ = http != nullptr;
    if (http) {
      add_names(http, IPP_OP_CUPS_GET_PRINTERS, queues_);
      add_names(http, IPP_OP_CUPS_GET_CLASSES, queues_);
      httpClose(http);
    }
  }
  return *spooler_up_;
}

std::optional<std::string> Devices::queue_named(const std::string& name) {
  if (!could_be_queue(name) || !spooler_up()) return std::nullopt;
  for (const std::string& q : queues_)
    if (same_device_name(q, name)) return q;
  return std::nullopt;
}

std::optional<std::string> Devices::default_queue() {
  if (!spooler_up()) return std::nullopt;
  if (!default_queue_) {
    default_queue_.emplace();
    if (http_t* http = connect_spooler()) {
      if (cups_dest_t* d = cupsGetNamedDest(http, nullptr, nullptr)) {
        *default_queue_ = std::string(d->name);
        cupsFreeDests(1, d);
      }
      httpClose(http);
    }
  }
  return *default_queue_;
}
