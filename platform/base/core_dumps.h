// A core dump would carry what the program holds deciphered (card numbers,
// expiry dates) into a file anyone with access to the directory may read, so
// the program switches core dumps off at start. For debugging, the setting
// TAGOMATIC_CORE_DUMPS=1 in the environment leaves them as the system has them.
#pragma once

constexpr const char* kCoreDumpsSetting = "TAGOMATIC_CORE_DUMPS";

// Unless `setting` (the environment value, may be null) is "1": no core file
// (RLIMIT_CORE 0, soft and hard) and the process not dumpable (no core, no
// debugger attaching as the same user). True when they were switched off.
bool switch_off_core_dumps(const char* setting);
