/*
 * Synthesises the table's sound clips from three building blocks (a decaying metal ping, a wooden
 * knock with a noise click, and band-passed noise swept in brightness), mixed into a buffer of
 * doubles, then packs the result into a WAV file. SynthesiseClip allocates silence of the clip's
 * length, adds the blocks at their start times, and converts to 16-bit samples; WavBytes puts a
 * 44-byte header in front. One CNoise per clip is shared by its knocks and swishes, so the order
 * of the Add calls fixes which noise each one gets.
 */
#include "tools/assetgen/Sounds.h"

#include <cmath>

namespace assetgen {
namespace {

constexpr double PI = 3.14159265358979323846;

// A fixed linear congruential generator: white noise in -1..1.
class CNoise
{
public:
    // The seed is the whole state; equal seeds give equal noise sequences.
    explicit CNoise(uint32_t seed) : m_state(seed) {}
    double Next()
    {
        m_state = m_state * 1664525u + 1013904223u;
        // The top 24 bits (0..16777215) divided by 2^23 give 0..just under 2, so the result lies
        // in -1..just under 1.
        return static_cast<double>(m_state >> 8) / static_cast<double>(1u << 23) - 1.0;
    }

private:
    uint32_t m_state;
};

std::vector<double> Silence(double seconds)
{
    // Truncates to whole samples: 0.32 s gives 7056 samples.
    return std::vector<double>(static_cast<size_t>(seconds * SAMPLE_RATE), 0.0);
}

// A struck metal ping: a few partials with a fast decay, starting at `at` seconds.
void AddClink(std::vector<double>& out, double at, double pitch, double level)
{
    const double partials[] = {1.0, 1.47, 2.09, 2.76};
    const size_t start = static_cast<size_t>(at * SAMPLE_RATE);
    // Each sound rings until the buffer ends; a start at or past the end adds nothing.
    for (size_t i = start; i < out.size(); ++i) {
        const double t = static_cast<double>(i - start) / SAMPLE_RATE;
        double v = 0;
        for (int k = 0; k < 4; ++k)
            v += std::sin(2 * PI * pitch * partials[k] * t) * std::exp(-t * (55.0 + 25.0 * k)) / (k + 1);
        out[i] += level * v;
    }
}

// A soft wooden knock.
void AddKnock(std::vector<double>& out, double at, double pitch, double level, CNoise& noise)
{
    const size_t start = static_cast<size_t>(at * SAMPLE_RATE);
    for (size_t i = start; i < out.size(); ++i) {
        const double t = static_cast<double>(i - start) / SAMPLE_RATE;
        // The phase factor (1 - 0.6t) makes the pitch glide down as the knock decays.
        const double body = std::sin(2 * PI * pitch * t * (1.0 - 0.6 * t)) * std::exp(-t * 38.0);
        const double click = noise.Next() * std::exp(-t * 400.0);
        out[i] += level * (body + 0.5 * click);
    }
}

// Filtered noise with an attack and a decay: a card sliding over felt.
void AddSwish(std::vector<double>& out, double at, double attack, double decay, double brightness,
              double level, CNoise& noise)
{
    const size_t start = static_cast<size_t>(at * SAMPLE_RATE);
    double low = 0, band = 0;
    for (size_t i = start; i < out.size(); ++i) {
        const double t = static_cast<double>(i - start) / SAMPLE_RATE;
        // Linear rise over attack seconds, then exponential decay with time constant decay.
        const double env = t < attack ? t / attack : std::exp(-(t - attack) / decay);
        // The filter coefficient falls from brightness to half of it by attack + 3 * decay
        // seconds, so the swish darkens.
        const double cut = brightness * (1.0 - 0.5 * std::min(1.0, t / (attack + 3 * decay)));
        low += cut * (noise.Next() - low);
        // low is a one-pole low-pass of the noise and band a low-pass of low; their difference
        // keeps a band of the noise.
        band += 0.5 * (low - band);
        out[i] += level * env * (low - band) * 3.0;
    }
}

std::vector<int16_t> ToPcm(const std::vector<double>& in)
{
    std::vector<int16_t> out(in.size());
    // Integer division gives 110 samples. In a clip shorter than that, every sample is scaled
    // down.
    const size_t fade = SAMPLE_RATE / 200; // 5 ms fade-out so the clip ends without a click
    for (size_t i = 0; i < in.size(); ++i) {
        double v = in[i];
        if (i + fade > in.size())
            v *= static_cast<double>(in.size() - i) / fade;
        // tanh soft-limits sums above 1 from overlapping sounds, and 30000 keeps the rounded
        // result inside the int16 range.
        v = std::tanh(v);
        out[i] = static_cast<int16_t>(std::lround(v * 30000.0));
    }
    return out;
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void PutU16(std::vector<uint8_t>& out, uint16_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutTag(std::vector<uint8_t>& out, const char* tag)
{
    // Reads exactly four characters; the tag needs no terminator.
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(tag[i]));
}

} // namespace

std::vector<int16_t> SynthesiseClip(const std::string& name)
{
    // The seed depends only on the name's length, so "deal" and "fold" start from the same noise.
    CNoise noise(0x4B454C56u + static_cast<uint32_t>(name.size()));
    if (name == "bet") {
        std::vector<double> s = Silence(0.32);
        AddClink(s, 0.0, 2900, 0.45);
        AddClink(s, 0.055, 3350, 0.35);
        AddClink(s, 0.10, 3100, 0.3);
        AddSwish(s, 0.0, 0.004, 0.02, 0.6, 0.25, noise);
        return ToPcm(s);
    }
    if (name == "button") {
        std::vector<double> s = Silence(0.18);
        AddKnock(s, 0.0, 620, 0.7, noise);
        return ToPcm(s);
    }
    if (name == "check") {
        std::vector<double> s = Silence(0.34);
        AddKnock(s, 0.0, 190, 0.9, noise);
        AddKnock(s, 0.14, 175, 0.8, noise);
        return ToPcm(s);
    }
    if (name == "deal") {
        std::vector<double> s = Silence(0.16);
        AddSwish(s, 0.0, 0.01, 0.035, 0.55, 0.9, noise);
        AddKnock(s, 0.07, 900, 0.12, noise);
        return ToPcm(s);
    }
    if (name == "fold") {
        std::vector<double> s = Silence(0.36);
        AddSwish(s, 0.0, 0.05, 0.09, 0.35, 0.8, noise);
        return ToPcm(s);
    }
    return {};
}

std::vector<uint8_t> WavBytes(const std::vector<int16_t>& samples)
{
    // Two bytes per mono 16-bit sample.
    const uint32_t dataBytes = static_cast<uint32_t>(samples.size() * 2);
    std::vector<uint8_t> out;
    out.reserve(44 + dataBytes);
    PutTag(out, "RIFF");
    // The RIFF size counts everything after its own field: the 44-byte header less 8, plus the
    // data.
    PutU32(out, 36 + dataBytes);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    PutU32(out, 16);
    PutU16(out, 1); // PCM
    PutU16(out, 1); // mono
    PutU32(out, SAMPLE_RATE);
    // Byte rate 44100 and block align 2 follow from one channel of two bytes.
    PutU32(out, SAMPLE_RATE * 2);
    PutU16(out, 2);
    PutU16(out, 16);
    PutTag(out, "data");
    PutU32(out, dataBytes);
    for (int16_t s : samples)
        PutU16(out, static_cast<uint16_t>(s));
    return out;
}

} // namespace assetgen
