// The single-record forms.
#pragma once
struct App;

void UPD_FED_FROM(App& app); // the Federal Express sender
void UPD_EXP_FROM(App& app); // the Express Mail sender
void UPD_RECP(App& app);     // one recipient: add, change, delete
void EDIT_CTL(App& app);     // the program options
void ONE_TIME_F(App& app);   // one Federal Express airbill for a typed address
void ONE_TIME_E(App& app);   // one Express Mail label for a typed address
