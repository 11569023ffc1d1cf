/*
 * Fills a table of libcups function pointers at run time, so that callers reach the library
 * through cups() rather than by linking to it. The table is built once, on the first call, with
 * fill() looking up the symbols by name.
 */
#include "platform/print/cups_library.h"

#include "platform/base/shared_library.h"

namespace {

bool fill(SharedLibrary& so, CupsLibrary& l) {
  // The chain stops at the first symbol not found, so true means that all were resolved. A
  // function added to CupsLibrary needs its lookup here, or its pointer stays null.
  return so.get(l.cupsCancelJob2, "cupsCancelJob2") && so.get(l.cupsCreateJob, "cupsCreateJob") &&
         so.get(l.cupsDoRequest, "cupsDoRequest") && so.get(l.cupsEncryption, "cupsEncryption") &&
         so.get(l.cupsFinishDocument, "cupsFinishDocument") && so.get(l.cupsFreeDests, "cupsFreeDests") &&
         so.get(l.cupsGetNamedDest, "cupsGetNamedDest") && so.get(l.cupsServer, "cupsServer") &&
         so.get(l.cupsStartDocument, "cupsStartDocument") &&
         so.get(l.cupsWriteRequestData, "cupsWriteRequestData") && so.get(l.httpClose, "httpClose") &&
         so.get(l.httpConnect2, "httpConnect2") && so.get(l.httpSetTimeout, "httpSetTimeout") &&
         so.get(l.ippAddString, "ippAddString") && so.get(l.ippDelete, "ippDelete") &&
         so.get(l.ippFindAttribute, "ippFindAttribute") &&
         so.get(l.ippFindNextAttribute, "ippFindNextAttribute") && so.get(l.ippGetString, "ippGetString") &&
         so.get(l.ippNewRequest, "ippNewRequest") && so.get(l.ippPort, "ippPort");
}

} // namespace

const CupsLibrary& cups() {
  // For the rest of the process, as the dynamic linker's would be.
  static const CupsLibrary library = SharedLibrary::table<CupsLibrary>("libcups.so.2", fill);
  return library;
}
