// Forms not built yet return at once.
#include "forms/forms.h"

void ONE_TIME_F(App&) {}
void ONE_TIME_E(App&) {}
