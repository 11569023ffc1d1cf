/*
 * Looks up libpq's functions by name in the shared library and keeps their addresses in one table
 * that all callers share.
 */
#include "platform/store/pq_library.h"

#include "platform/base/shared_library.h"

namespace {

// The chain stops at the first name not found, so true means every pointer is set. A function
// added to PqLibrary needs its lookup here as well, or its pointer stays null in a table that
// counts as loaded.
bool fill(SharedLibrary& so, PqLibrary& l) {
  return so.get(l.PQbackendPID, "PQbackendPID") && so.get(l.PQclear, "PQclear") &&
         so.get(l.PQconnectdbParams, "PQconnectdbParams") && so.get(l.PQconninfoFree, "PQconninfoFree") &&
         so.get(l.PQconninfoParse, "PQconninfoParse") && so.get(l.PQdb, "PQdb") &&
         so.get(l.PQerrorMessage, "PQerrorMessage") && so.get(l.PQexec, "PQexec") &&
         so.get(l.PQexecPrepared, "PQexecPrepared") && so.get(l.PQfinish, "PQfinish") &&
         so.get(l.PQfname, "PQfname") && so.get(l.PQftype, "PQftype") && so.get(l.PQnfields, "PQnfields") &&
         so.get(l.PQfreemem, "PQfreemem") && so.get(l.PQgetResult, "PQgetResult") &&
         so.get(l.PQgetisnull, "PQgetisnull") && so.get(l.PQgetlength, "PQgetlength") &&
         so.get(l.PQgetvalue, "PQgetvalue") && so.get(l.PQhost, "PQhost") &&
         so.get(l.PQntuples, "PQntuples") && so.get(l.PQport, "PQport") && so.get(l.PQprepare, "PQprepare") &&
         so.get(l.PQputCopyData, "PQputCopyData") && so.get(l.PQputCopyEnd, "PQputCopyEnd") &&
         so.get(l.PQresultErrorField, "PQresultErrorField") && so.get(l.PQresultStatus, "PQresultStatus") &&
         so.get(l.PQsendQuery, "PQsendQuery") && so.get(l.PQsetNoticeProcessor, "PQsetNoticeProcessor") &&
         so.get(l.PQsocket, "PQsocket") && so.get(l.PQstatus, "PQstatus");
}

} // namespace

const PqLibrary& pq() {
  // For the rest of the process, as the dynamic linker's would be.
  static const PqLibrary library = SharedLibrary::table<PqLibrary>("libpq.so.5", fill);
  // The same table is returned after a failed load too: a later call does not try again.
  return library;
}
