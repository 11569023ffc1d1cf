/*
 * Reads the kernel's estimate of available memory, in bytes, with 0 for any failure to find it.
 */
#include "platform/memory.h"

#include <cstdio>
#include <cstring>

int64_t available_memory() {
  std::FILE* f = std::fopen("/proc/meminfo", "re");
  if (!f) return 0;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, f))
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
  std::fclose(f);
  return kb > 0 ? int64_t(kb) * 1024 : 0;
}
