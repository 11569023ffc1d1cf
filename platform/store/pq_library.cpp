#include "platform/store/pq_library.h"

#include "platform/base/shared_library.h"

namespace {

PqLibrary load() {
  PqLibrary l;
  SharedLibrary so("libpq.so.5");
  bool all = so.loaded();
  all = so.get(l.PQbackendPID, "PQbackendPID") && all;
  all = so.get(l.PQclear, "PQclear") && all;
  all = so.get(l.PQconnectdbParams, "PQconnectdbParams") && all;
  all = so.get(l.PQconninfoFree, "PQconninfoFree") && all;
  all = so.get(l.PQconninfoParse, "PQconninfoParse") && all;
  all = so.get(l.PQdb, "PQdb") && all;
  all = so.get(l.PQerrorMessage, "PQerrorMessage") && all;
  all = so.get(l.PQexec, "PQexec") && all;
  all = so.get(l.PQexecPrepared, "PQexecPrepared") && all;
  all = so.get(l.PQfinish, "PQfinish") && all;
  all = so.get(l.PQfreemem, "PQfreemem") && all;
  all = so.get(l.PQgetResult, "PQgetResult") && all;
  all = so.get(l.PQgetisnull, "PQgetisnull") && all;
  all = so.get(l.PQgetlength, "PQgetlength") && all;
  all = so.get(l.PQgetvalue, "PQgetvalue") && all;
  all = so.get(l.PQhost, "PQhost") && all;
  all = so.get(l.PQntuples, "PQntuples") && all;
  all = so.get(l.PQport, "PQport") && all;
  all = so.get(l.PQprepare, "PQprepare") && all;
  all = so.get(l.PQputCopyData, "PQputCopyData") && all;
  all = so.get(l.PQputCopyEnd, "PQputCopyEnd") && all;
  all = so.get(l.PQresultErrorField, "PQresultErrorField") && all;
  all = so.get(l.PQresultStatus, "PQresultStatus") && all;
  all = so.get(l.PQsendQuery, "PQsendQuery") && all;
  all = so.get(l.PQsetNoticeProcessor, "PQsetNoticeProcessor") && all;
  all = so.get(l.PQsocket, "PQsocket") && all;
  all = so.get(l.PQstatus, "PQstatus") && all;
  if (all) {
    l.loaded = true;
    return l;
  }
  PqLibrary none;
  none.error = "libpq: " + so.error();
  return none;
}

} // namespace

const PqLibrary& pq() {
  static const PqLibrary library = load(); // for the rest of the process, as the dynamic linker's would be
  return library;
}
