// Which of the engine's interchangeable decoders autoplugging tries first.
#pragma once

// Call once, right after GStreamer is initialised and before the first pipeline is built.
//
// Autoplugging takes the highest rank and breaks a tie by name, so at equal rank the libav wrappers
// ("avdec_...") sort before Debian's own decoders. Picking one loads the libav plugin and with it
// libavcodec, libavfilter and the dozens of codec libraries they link (about 30 MB mapped) for a
// file that one small library decodes. Where a libav decoder ties with a decoder from another
// plugin that takes the same input, the other one is raised a step above the tie; the libav one
// stays ranked, as the fallback when the first choice cannot take the stream.
void PreferNativeDecoders();
