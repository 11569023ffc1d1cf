/*
 * Scans /proc/meminfo for the MemAvailable line and turns its kB into bytes: 2048 kB becomes
 * 2097152.
 */
#include "platform/base/memory.h"

#include <cstdio>
#include <memory>

int64_t available_memory() {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> f(std::fopen("/proc/meminfo", "re"), std::fclose);
  if (!f) return 0;
  char line[256];
  long long kb = -1;
  while (std::fgets(line, sizeof line, f.get()))
    if (std::sscanf(line, "MemAvailable: %lld kB", &kb) == 1) break;
  return kb > 0 ? int64_t(kb) * 1024 : 0;
}
