#pragma once

#include <string>
#include <vector>

// The engine's own General MIDI synthesizer, registered as the first choice for MIDI events: it renders
// with the desktop's default soundfont and loads only the instruments a file plays, so a large
// soundfont costs neither a long open nor its whole size in memory.
void RegisterMidiSynth();

// The soundfont MIDI files are rendered with, looked for in the system's data folders (in their order):
// the desktop's default General MIDI soundfont, else TimGM6mb, else any soundfont in the usual
// folders; empty when there is none.
std::string FindSoundfont(const std::vector<std::string>& data_dirs);
std::string FindSoundfont();
