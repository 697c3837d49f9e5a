// Placeholder; the settings file replaces it.
#include "ui/Unit1.h"

std::string TForm1::SettingsPath() const { return AppDir + "ks2.dat"; }
void TForm1::LoadSettings() {}
void TForm1::SaveSettings() {}
void TForm1::SwitchBrowserTo(const std::string&) {}
