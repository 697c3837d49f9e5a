// What assistive tools see of a speed button: a push button named by its hint; a latching one is
// checkable, checked while it is down, and says so whenever that changes.
#pragma once

class TSpeedButton;

// Makes speed buttons answer assistive tools as above; once is enough, later calls do nothing.
void InstallSpeedButtonAccessibility();

// Tells assistive tools that the button's checked state has changed.
void NotifyCheckedChanged(TSpeedButton* button);
