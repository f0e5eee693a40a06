#pragma once
#include <string>
#include <vector>

namespace tarvelo::cli {

// A capture source as the sound server (PulseAudio, or PipeWire's pulse layer) knows it:
// its own name ("alsa_output.pci-0000_00_1b.0.analog-stereo.monitor") and the description
// the desktop shows, which is also the name SDL gives the device ("Monitor of Built-in
// Audio Analog Stereo").
struct SoundSource {
  std::string name;
  std::string description;
};

// Every source of the server, or none when no server answers within a second.
std::vector<SoundSource> SoundServerSources();

}  // namespace tarvelo::cli
