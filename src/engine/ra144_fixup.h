// RealAudio 1.0 (14.4) in a RealMedia file with a version 4 audio header: the demuxer knows the codec
// only from the older header and hands the stream out as an unknown four-character code ("lpcJ"),
// which no decoder takes, although the libav 14.4 decoder plays it. Such files written by common
// tools also stamp every packet with time 0, so position and end would read 0 however long it plays.
#pragma once

// Registers a tiny pass-through element that autoplugging puts between the two: it renames the
// stream's caps to what the decoder takes and times the frames by their count, each 20 bytes being
// 20 ms. Call once, after GStreamer is initialised and before the first pipeline is built.
void RegisterRa144Fixup();
