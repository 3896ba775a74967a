#pragma once
// The five short sound clips of the table, synthesised as 16-bit mono PCM at 22050 Hz and written as WAV
// files. Deterministic: the noise comes from a fixed generator.

#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

constexpr int SAMPLE_RATE = 22050;

// "bet", "button", "check", "deal" or "fold"; empty for any other name.
std::vector<int16_t> SynthesiseClip(const std::string& name);
// The complete bytes of a WAV file holding the samples.
std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples);

} // namespace assetgen
