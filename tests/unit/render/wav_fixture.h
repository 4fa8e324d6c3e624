// A 16-bit PCM WAV file of given interleaved samples, written by hand so the
// sound reader is checked against a writer of its own (tests and benchmarks).
#pragma once

#include <cstdint>
#include <vector>

namespace orvextest {

inline std::vector<unsigned char> wavBytes(int channels, int rate, const std::vector<int16_t> &samples) {
    std::vector<unsigned char> out;
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; i++) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    auto text = [&](const char *t) {
        for (int i = 0; i < 4; i++) out.push_back(static_cast<unsigned char>(t[i]));
    };
    const uint32_t data = static_cast<uint32_t>(samples.size() * 2);
    text("RIFF");
    put(36 + data, 4);
    text("WAVE");
    text("fmt ");
    put(16, 4);
    put(1, 2);  // PCM
    put(static_cast<uint32_t>(channels), 2);
    put(static_cast<uint32_t>(rate), 4);
    put(static_cast<uint32_t>(rate * channels * 2), 4);
    put(static_cast<uint32_t>(channels * 2), 2);
    put(16, 2);
    text("data");
    put(data, 4);
    for (int16_t s : samples) put(static_cast<uint16_t>(s), 2);
    return out;
}

}  // namespace orvextest
