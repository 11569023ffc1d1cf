// The print spooler (CUPS): its queues, their state, its default queue and
// raw jobs, through libcups loaded by its soname when first needed. Loaded at
// start, libcups and the libraries it brings cost every run of the program
// (the viewer, an export) megabytes and milliseconds that only printing needs.
#include "platform/print/spooler.h"

#include "platform/base/errors.h"
#include "platform/base/shared_library.h"

#include <cups/cups.h>

#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The calls of libcups this file makes, found in the library by name.
struct Cups {
  decltype(&::cupsServer) cupsServer;
  decltype(&::ippPort) ippPort;
  decltype(&::cupsEncryption) cupsEncryption;
  decltype(&::httpConnect2) httpConnect2;
  decltype(&::httpSetTimeout) httpSetTimeout;
  decltype(&::httpClose) httpClose;
  decltype(&::httpAssembleURIf) httpAssembleURIf;
  decltype(&::ippNewRequest) ippNewRequest;
  decltype(&::ippAddString) ippAddString;
  decltype(&::ippAddStrings) ippAddStrings;
  decltype(&::cupsDoRequest) cupsDoRequest;
  decltype(&::ippGetStatusCode) ippGetStatusCode;
  decltype(&::ippFirstAttribute) ippFirstAttribute;
  decltype(&::ippNextAttribute) ippNextAttribute;
  decltype(&::ippGetGroupTag) ippGetGroupTag;
  decltype(&::ippGetName) ippGetName;
  decltype(&::ippGetString) ippGetString;
  decltype(&::ippGetInteger) ippGetInteger;
  decltype(&::ippGetBoolean) ippGetBoolean;
  decltype(&::ippDelete) ippDelete;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest;
  decltype(&::cupsFreeDests) cupsFreeDests;
  decltype(&::cupsCreateJob) cupsCreateJob;
  decltype(&::cupsStartDocument) cupsStartDocument;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData;
  decltype(&::cupsFinishDocument) cupsFinishDocument;
  decltype(&::cupsCancelJob2) cupsCancelJob2;
  decltype(&::cupsLastError) cupsLastError;
  decltype(&::cupsLastErrorString) cupsLastErrorString;
};

// Fills `c` from the library `so`; the name of the first call it lacks, or
// nullptr when it has them all.
const char* find_calls(SharedLibrary& so, Cups& c) {
  const char* missing = nullptr;
  auto find = [&](auto& call, const char* name) {
    if (!so.get(call, name) && !missing) missing = name;
  };
  find(c.cupsServer, "cupsServer");
  find(c.ippPort, "ippPort");
  find(c.cupsEncryption, "cupsEncryption");
  find(c.httpConnect2, "httpConnect2");
  find(c.httpSetTimeout, "httpSetTimeout");
  find(c.httpClose, "httpClose");
  find(c.httpAssembleURIf, "httpAssembleURIf");
  find(c.ippNewRequest, "ippNewRequest");
  find(c.ippAddString, "ippAddString");
  find(c.ippAddStrings, "ippAddStrings");
  find(c.cupsDoRequest, "cupsDoRequest");
  find(c.ippGetStatusCode, "ippGetStatusCode");
  find(c.ippFirstAttribute, "ippFirstAttribute");
  find(c.ippNextAttribute, "ippNextAttribute");
  find(c.ippGetGroupTag, "ippGetGroupTag");
  find(c.ippGetName, "ippGetName");
  find(c.ippGetString, "ippGetString");
  find(c.ippGetInteger, "ippGetInteger");
  find(c.ippGetBoolean, "ippGetBoolean");
  find(c.ippDelete, "ippDelete");
  find(c.cupsGetNamedDest, "cupsGetNamedDest");
  find(c.cupsFreeDests, "cupsFreeDests");
  find(c.cupsCreateJob, "cupsCreateJob");
  find(c.cupsStartDocument, "cupsStartDocument");
  find(c.cupsWriteRequestData, "cupsWriteRequestData");
  find(c.cupsFinishDocument, "cupsFinishDocument");
  find(c.cupsCancelJob2, "cupsCancelJob2");
  find(c.cupsLastError, "cupsLastError");
  find(c.cupsLastErrorString, "cupsLastErrorString");
  return missing;
}

// libcups of the soname `library`, loaded once for the process (never
// unloaded: it keeps state of its own); nullptr with `why` set when it
// cannot be loaded. A failed load is tried again next time.
const Cups* cups_of(const std::string& library, std::string& why) {
  static std::map<std::string, std::unique_ptr<const Cups>> loaded;
  if (auto it = loaded.find(library); it != loaded.end()) return it->second.get();
  SharedLibrary so(library.c_str());
  if (!so.loaded()) {
    why = library + " cannot be loaded";
    return nullptr;
  }
  auto c = std::make_unique<Cups>();
  if (const char* missing = find_calls(so, *c)) {
    why = library + " has no " + missing;
    return nullptr;
  }
  return (loaded[library] = std::move(c)).get();
}

// Spooler connections never wait long: a station without a running spooler
// must print to its files at once.
constexpr int kConnectMs = 1000;
constexpr double kReplySeconds = 5.0;

http_t* connect_spooler(const Cups& c) {
  http_t* http = c.httpConnect2(c.cupsServer(), c.ippPort(), nullptr, AF_UNSPEC, c.cupsEncryption(), 1,
                                kConnectMs, nullptr);
  if (http) c.httpSetTimeout(http, kReplySeconds, nullptr, nullptr);
  return http;
}

std::string unreachable(const Cups& c) {
  return "the print spooler at " + std::string(c.cupsServer()) + " cannot be reached";
}

std::string last_error(const Cups& c) {
  const char* e = c.cupsLastErrorString();
  return e && *e ? e : "no reason given";
}

// The attributes of a queue that say whether it prints.
const char* const kQueueAttributes[] = {"printer-name", "printer-state", "printer-state-message",
                                        "printer-is-accepting-jobs"};

ipp_t* queue_request(const Cups& c, ipp_op_t op) {
  ipp_t* req = c.ippNewRequest(op);
  c.ippAddStrings(req, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes",
                  int(std::size(kQueueAttributes)), nullptr, kQueueAttributes);
  return req;
}

// The queues of a response, one for each group of printer attributes.
std::vector<QueueState> queues_of(const Cups& c, ipp_t* resp) {
  std::vector<QueueState> queues;
  ipp_attribute_t* a = c.ippFirstAttribute(resp);
  while (a) {
    if (c.ippGetGroupTag(a) != IPP_TAG_PRINTER) {
      a = c.ippNextAttribute(resp);
      continue;
    }
    QueueState q;
    for (; a && c.ippGetGroupTag(a) == IPP_TAG_PRINTER; a = c.ippNextAttribute(resp)) {
      const std::string name = c.ippGetName(a) ? c.ippGetName(a) : "";
      const char* text = c.ippGetString(a, 0, nullptr);
      if (name == "printer-name" && text)
        q.name = text;
      else if (name == "printer-state")
        q.stopped = c.ippGetInteger(a, 0) == IPP_PSTATE_STOPPED;
      else if (name == "printer-state-message" && text)
        q.message = text;
      else if (name == "printer-is-accepting-jobs")
        q.accepting = c.ippGetBoolean(a, 0) != 0;
    }
    if (!q.name.empty()) queues.push_back(std::move(q));
  }
  return queues;
}

// Why a job on `q` would not print now, else empty.
std::string not_printing(const QueueState& q) {
  std::string why;
  if (q.stopped)
    why = "queue " + q.name + " is stopped";
  else if (!q.accepting)
    why = "queue " + q.name + " is not accepting jobs";
  else
    return {};
  return q.message.empty() ? why : why + ": " + q.message;
}

} // namespace

struct SpoolJob {
  const Cups* cups = nullptr;
  http_t* http = nullptr;
  std::string queue;
  int id = 0;
  bool failed = false; // some bytes did not reach the spooler
};

SpoolerAnswer ask_spooler(const std::string& library) {
  SpoolerAnswer a;
  std::string why;
  const Cups* c = cups_of(library, why);
  if (!c) {
    a.problem = "the print spooler cannot be reached: " + why;
    return a;
  }
  http_t* http = connect_spooler(*c);
  if (!http) {
    a.problem = unreachable(*c);
    return a;
  }
  for (ipp_op_t op : {IPP_OP_CUPS_GET_PRINTERS, IPP_OP_CUPS_GET_CLASSES}) {
    ipp_t* resp = c->cupsDoRequest(http, queue_request(*c, op), "/");
    if (!resp && op == IPP_OP_CUPS_GET_PRINTERS) {
      a.problem = unreachable(*c) + ": " + last_error(*c);
      break;
    }
    for (QueueState& q : queues_of(*c, resp))
      a.queues.push_back(std::move(q));
    c->ippDelete(resp);
  }
  if (a.problem.empty()) {
    // As every CUPS client takes it: LPDEST or PRINTER, the user's lpoptions, the server's default.
    if (cups_dest_t* d = c->cupsGetNamedDest(http, nullptr, nullptr)) {
      a.default_queue = d->name;
      c->cupsFreeDests(1, d);
    }
  }
  c->httpClose(http);
  if (!a.problem.empty()) a.queues.clear();
  return a;
}

JobStart start_job(const std::string& library, const std::string& queue) {
  JobStart s;
  std::string why;
  const Cups* c = cups_of(library, why);
  if (!c) {
    s.refusal = JobRefusal::Unreachable;
    s.why = "the print spooler cannot be reached: " + why;
    return s;
  }
  http_t* http = connect_spooler(*c);
  if (!http) {
    s.refusal = JobRefusal::Unreachable;
    s.why = unreachable(*c);
    return s;
  }
  auto refuse = [&](JobRefusal r, std::string text) {
    c->httpClose(http);
    s.refusal = r;
    s.why = std::move(text);
    return s;
  };

  // The queue as it stands now.
  char uri[1024];
  c->httpAssembleURIf(HTTP_URI_CODING_ALL, uri, sizeof uri, "ipp", nullptr, "localhost", c->ippPort(),
                      "/printers/%s", queue.c_str());
  ipp_t* req = queue_request(*c, IPP_OP_GET_PRINTER_ATTRIBUTES);
  c->ippAddString(req, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri);
  ipp_t* resp = c->cupsDoRequest(http, req, "/");
  if (!resp) return refuse(JobRefusal::Unreachable, unreachable(*c) + ": " + last_error(*c));
  const ipp_status_t status = c->ippGetStatusCode(resp);
  std::vector<QueueState> found = queues_of(*c, resp);
  c->ippDelete(resp);
  if (status == IPP_STATUS_ERROR_NOT_FOUND)
    return refuse(JobRefusal::NoSuchQueue, "the print spooler has no queue " + queue);
  if (status > IPP_STATUS_OK_CONFLICTING || found.empty())
    return refuse(JobRefusal::Refused, "queue " + queue + ": " + last_error(*c));
  if (std::string stop = not_printing(found.front()); !stop.empty()) return refuse(JobRefusal::Refused, stop);

  const int id = c->cupsCreateJob(http, queue.c_str(), "Tagomatic", 0, nullptr);
  if (id <= 0) {
    const bool gone = c->cupsLastError() == IPP_STATUS_ERROR_NOT_FOUND;
    return refuse(gone ? JobRefusal::NoSuchQueue : JobRefusal::Refused,
                  "queue " + queue + " refused the job: " + last_error(*c));
  }
  if (c->cupsStartDocument(http, queue.c_str(), id, "Tagomatic", CUPS_FORMAT_RAW, 1) !=
      HTTP_STATUS_CONTINUE) {
    why = "queue " + queue + " refused the job: " + last_error(*c);
    c->cupsCancelJob2(http, queue.c_str(), id, 0);
    return refuse(JobRefusal::Refused, why);
  }
  s.job = new SpoolJob{c, http, queue, id};
  return s;
}

int write_job(SpoolJob& job, std::string_view bytes) {
  if (bytes.empty()) return 0;
  if (job.cups->cupsWriteRequestData(job.http, bytes.data(), bytes.size()) == HTTP_STATUS_CONTINUE) return 0;
  job.failed = true;
  return err::AccessDenied;
}

int finish_job(SpoolJob* job, std::string& why) {
  const std::unique_ptr<SpoolJob> gone(job);
  const Cups& c = *job->cups;
  int code = 0;
  if (job->failed) {
    // Half a form must never print: the job goes, on a connection of its own.
    why = "queue " + job->queue + " did not take the whole job: " + last_error(c);
    code = err::AccessDenied;
    if (http_t* http = connect_spooler(c)) {
      c.cupsCancelJob2(http, job->queue.c_str(), job->id, 0);
      c.httpClose(http);
    }
  } else if (c.cupsFinishDocument(job->http, job->queue.c_str()) > IPP_STATUS_OK_CONFLICTING) {
    why = "queue " + job->queue + " refused the job: " + last_error(c);
    code = err::AccessDenied;
  }
  c.httpClose(job->http);
  return code;
}
