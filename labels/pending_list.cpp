// The recipient list is not built yet: its entries return at once.
#include "labels/labels.h"

void RECP_LIST(App&) {}
void FED_LIST(App&) {}
void EXP_LIST(App&) {}
void LOOK_RECP(App&, const std::string&, const std::string&, const std::string&, int) {}
