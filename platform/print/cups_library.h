// libcups, loaded the first time the spooler is asked for: a station that
// prints only to its ports and files never loads it (nor the thirty
// libraries it brings). The functions are libcups' own, called as
// cups().httpClose(...).
#pragma once
#include <cups/cups.h>

#include <string>

struct CupsLibrary {
  bool loaded = false;
  std::string error; // why it could not be loaded
  decltype(&::cupsCancelJob2) cupsCancelJob2 = nullptr;
  decltype(&::cupsCreateJob) cupsCreateJob = nullptr;
  decltype(&::cupsDoRequest) cupsDoRequest = nullptr;
  decltype(&::cupsEncryption) cupsEncryption = nullptr;
  decltype(&::cupsFinishDocument) cupsFinishDocument = nullptr;
  decltype(&::cupsFreeDests) cupsFreeDests = nullptr;
  decltype(&::cupsGetNamedDest) cupsGetNamedDest = nullptr;
  decltype(&::cupsServer) cupsServer = nullptr;
  decltype(&::cupsStartDocument) cupsStartDocument = nullptr;
  decltype(&::cupsWriteRequestData) cupsWriteRequestData = nullptr;
  decltype(&::httpClose) httpClose = nullptr;
  decltype(&::httpConnect2) httpConnect2 = nullptr;
  decltype(&::httpSetTimeout) httpSetTimeout = nullptr;
  decltype(&::ippAddString) ippAddString = nullptr;
  decltype(&::ippDelete) ippDelete = nullptr;
  decltype(&::ippFindAttribute) ippFindAttribute = nullptr;
  decltype(&::ippFindNextAttribute) ippFindNextAttribute = nullptr;
  decltype(&::ippGetString) ippGetString = nullptr;
  decltype(&::ippNewRequest) ippNewRequest = nullptr;
  decltype(&::ippPort) ippPort = nullptr;
};

// The library, loaded on the first call (thread-safe); `loaded` false when
// it cannot be had (there is then no spooler), and then none of its
// functions is set.
const CupsLibrary& cups();
