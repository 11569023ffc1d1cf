// How much memory the system can still give: what Linux reports as available
// (MemAvailable in /proc/meminfo), in bytes; 0 when it cannot be read.
#pragma once
#include <cstdint>

int64_t available_memory();
