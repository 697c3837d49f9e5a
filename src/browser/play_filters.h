// The two sets of playable-file filters: caption|mask groups joined by "|".
#pragma once

inline constexpr const char* DefaultPlayFilter =
    "PLAY FILES|*.mid;*.avi;*.rmi;*.wav;|MIDI(*.mid,*.rmi)|*.mid;*.rmi;|WAV(*.wav)|*.wav;|AVI(*.avi)|*.avi;";

inline constexpr const char* ExtendedPlayFilter =
    "PLAY "
    "FILES|*.mid;*.avi;*.rmi;*.wav;*.ra;*.ram;*.rm;*.rmm;*.mpg;*.mpeg;*.m1v;*.mp2;*.mpa;*.mpe;*.qt;*.aif;"
    "*.aifc;*.aiff;*.mov;*.au;*.snd;*.mp3;|MIDI(*.mid,*.rmi)|*.mid;*.rmi;|WAV(*.wav)|*.wav;|AVI(*.avi)|*.avi;"
    "|"
    "Real(*.ra,*.ram,*.rm,*.rmm)|*.ra;*.ram;*.rm;*.rmm;|MPEG(*.mpg,*.mpeg,*.m1v,*.mp2,*.mpa,*.mpe,*.mp3)|*."
    "mpg;"
    "*.mpeg;*.m1v;*.mp2;*.mpa;*.mpe;*.mp3;|QT,AIFF(*.qt,*.aif,*.aifc,*.aiff,*.mov)|*.qt;*.aif;*.aifc;*.aiff;*"
    ".mov;|"
    "other(*.au,*.snd)|*.au;*.snd;";

// The file list's mask when the window is created: entry 0 of the default set.
inline constexpr const char* kDefaultMask = "*.mid;*.avi;*.rmi;*.wav;";
