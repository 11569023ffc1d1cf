// The airbill and label printers are not built yet: they return at once.
#include "labels/labels.h"

void CHOOSE_LABEL(App&) {}
void FED_LABEL(App&) {}
void INTL_LABEL(App&) {}
void CANADA_LABEL(App&) {}
void EXP_LABEL(App&) {}
