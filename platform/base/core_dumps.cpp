/*
 * Sets the core size limit to zero and clears the dumpable flag, unless the setting is exactly
 * "1".
 */
#include "platform/base/core_dumps.h"

#include <cstring>
#include <sys/prctl.h>
#include <sys/resource.h>

bool switch_off_core_dumps(const char* setting) {
  if (setting && std::strcmp(setting, "1") == 0) return false;
  rlimit none{0, 0};
  bool ok = setrlimit(RLIMIT_CORE, &none) == 0;
  // Called before ok is looked at, so it runs even when setrlimit failed.
  ok = prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && ok;
  return ok;
}
