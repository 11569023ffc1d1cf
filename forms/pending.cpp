// Forms not built yet return at once.
#include "forms/forms.h"

void UPD_FED_FROM(App&) {}
void UPD_EXP_FROM(App&) {}
void UPD_RECP(App&) {}
void EDIT_CTL(App&) {}
void ONE_TIME_F(App&) {}
void ONE_TIME_E(App&) {}
