#include "platform/print/cups_library.h"

#include "platform/base/shared_library.h"

namespace {

CupsLibrary load() {
  CupsLibrary l;
  SharedLibrary so("libcups.so.2");
  bool all = so.loaded();
  all = so.get(l.cupsCancelJob2, "cupsCancelJob2") && all;
  all = so.get(l.cupsCreateJob, "cupsCreateJob") && all;
  all = so.get(l.cupsDoRequest, "cupsDoRequest") && all;
  all = so.get(l.cupsEncryption, "cupsEncryption") && all;
  all = so.get(l.cupsFinishDocument, "cupsFinishDocument") && all;
  all = so.get(l.cupsFreeDests, "cupsFreeDests") && all;
  all = so.get(l.cupsGetNamedDest, "cupsGetNamedDest") && all;
  all = so.get(l.cupsServer, "cupsServer") && all;
  all = so.get(l.cupsStartDocument, "cupsStartDocument") && all;
  all = so.get(l.cupsWriteRequestData, "cupsWriteRequestData") && all;
  all = so.get(l.httpClose, "httpClose") && all;
  all = so.get(l.httpConnect2, "httpConnect2") && all;
  all = so.get(l.httpSetTimeout, "httpSetTimeout") && all;
  all = so.get(l.ippAddString, "ippAddString") && all;
  all = so.get(l.ippDelete, "ippDelete") && all;
  all = so.get(l.ippFindAttribute, "ippFindAttribute") && all;
  all = so.get(l.ippFindNextAttribute, "ippFindNextAttribute") && all;
  all = so.get(l.ippGetString, "ippGetString") && all;
  all = so.get(l.ippNewRequest, "ippNewRequest") && all;
  all = so.get(l.ippPort, "ippPort") && all;
  if (all) {
    l.loaded = true;
    return l;
  }
  return {};
}

} // namespace

const CupsLibrary& cups() {
  static const CupsLibrary library = load(); // for the rest of the process, as the dynamic linker's would be
  return library;
}
