// Printing procedures not built yet return at once.
#include "labels/labels.h"

void RECP_LIST(App&) {}
void FED_LIST(App&) {}
void EXP_LIST(App&) {}
void LOOK_RECP(App&, const std::string&, const std::string&, const std::string&, int) {}
void CHOOSE_LABEL(App&) {}
void FED_LABEL(App&) {}
void INTL_LABEL(App&) {}
void CANADA_LABEL(App&) {}
void EXP_LABEL(App&) {}
