// Runs procedures headlessly: scripted keys, a fixed clock, a temporary
// working directory; the screen, files and output read back afterwards.
#pragma once
#include "fixtures/stations.h"
#include "fixtures/temp_dir.h"

// The working directory comes first: the station's files live in it.
struct WorkingDir {
  TempDir dir;
};

struct Harness : WorkingDir, Station {
  Harness() : Station(dir.str()) {}
};
