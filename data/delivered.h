// What is delivered with the program: the first options record and the
// printer definitions.
#pragma once
#include "data/records.h"

#include <cstdint>
#include <vector>

// The first options record: Epson codes, printer LPT1, USA form, dates
// shown, recipients by name, airbill number 1 advancing by 1.
CtlRecord delivered_options(int32_t today);

// The delivered printer definitions, in number order.
std::vector<PriRecord> delivered_printers();
