// The disc ID's digest and its text form (base64 with '.', '_' and '-' for '+', '/' and '=').
#include "cdd/discs/disc_id.h"

#include <cstdio>
#include <vector>

namespace {

// Reduces a table of contents to a 28-character ID. The DiscToc overload decides which tracks
// count and shifts their sectors by 150; the other writes them as fixed-width hex text, hashes
// that with Sha1 and encodes the 20 bytes. The text must keep its exact layout, since one changed
// character gives another ID. Rotl serves Sha1 and needs n from 1 to 31, as a shift by 32 is
// undefined.
std::uint32_t Rotl(std::uint32_t v, int n) {
    return (v << n) | (v >> (32 - n));
}

}  // namespace

std::array<std::uint8_t, 20> Sha1(const std::string& bytes) {
    std::uint32_t h[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    std::vector<std::uint8_t> m(bytes.begin(), bytes.end());
    const std::uint64_t bits = std::uint64_t(bytes.size()) * 8;
    // Padding fills whole 64-byte blocks: the 804 characters DiscIdOf hashes get 0x80, 19 zeros
    // and the 8-byte bit length, making 832 bytes or 13 blocks.
    m.push_back(0x80);
    while (m.size() % 64 != 56) m.push_back(0);
    for (int i = 7; i >= 0; --i) m.push_back(std::uint8_t(bits >> (8 * i)));
    for (std::size_t block = 0; block < m.size(); block += 64) {
        std::uint32_t w[80];
        for (int i = 0; i < 16; ++i) {
            const std::uint8_t* p = &m[block + 4 * std::size_t(i)];
            // Words are read high byte first, whatever the machine's own order.
            w[i] = std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 |
                   std::uint32_t(p[2]) << 8 | p[3];
        }
        for (int i = 16; i < 80; ++i) w[i] = Rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        std::uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            std::uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d), k = 0x5A827999;
            } else if (i < 40) {
                f = b ^ c ^ d, k = 0x6ED9EBA1;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDC;
            } else {
                f = b ^ c ^ d, k = 0xCA62C1D6;
            }
            const std::uint32_t t = Rotl(a, 5) + f + e + k + w[i];
            // The order matters: each variable takes its neighbour's old value before that is
            // overwritten, and `t` already holds the new `a`.
            e = d, d = c, c = Rotl(b, 30), b = a, a = t;
        }
        h[0] += a, h[1] += b, h[2] += c, h[3] += d, h[4] += e;
    }
    std::array<std::uint8_t, 20> out{};
    for (int i = 0; i < 20; ++i) out[std::size_t(i)] = std::uint8_t(h[i / 4] >> (24 - 8 * (i % 4)));
    return out;
}

std::string DiscIdOf(unsigned first, unsigned last, std::uint32_t leadOut,
                     const std::uint32_t* offsets) {
    char hex[16];
    std::string text;
    std::snprintf(hex, sizeof hex, "%02X%02X", first & 0xFF, last & 0xFF);
    text += hex;
    std::snprintf(hex, sizeof hex, "%08X", leadOut);
    text += hex;
    // All 99 slots are written, with zeros for absent tracks, so the text is 4 + 8 + 99 * 8 = 804
    // characters for any disc.
    for (unsigned track = 1; track <= 99; ++track) {
        const bool present = track >= first && track <= last;
        std::snprintf(hex, sizeof hex, "%08X", present ? offsets[track - first] : 0u);
        text += hex;
    }
    const auto digest = Sha1(text);
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._";
    std::string id;
    // Three bytes become four characters. The last group has two bytes, so the ID ends in one '-'.
    for (std::size_t i = 0; i < digest.size(); i += 3) {
        const std::uint32_t n = std::uint32_t(digest[i]) << 16 |
                                (i + 1 < digest.size() ? std::uint32_t(digest[i + 1]) << 8 : 0) |
                                (i + 2 < digest.size() ? digest[i + 2] : 0);
        id += alphabet[(n >> 18) & 63];
        id += alphabet[(n >> 12) & 63];
        id += i + 1 < digest.size() ? alphabet[(n >> 6) & 63] : '-';
        id += i + 2 < digest.size() ? alphabet[n & 63] : '-';
    }
    return id;
}

std::string DiscIdOf(const DiscToc& toc) {
    constexpr std::uint32_t LEAD_IN = 150;
    // The lead-out and lead-in of a first session and the next one's pre-gap.
    constexpr std::uint32_t SESSION_GAP = 11400;
    const auto& tracks = toc.tracks;
    if (tracks.empty() || tracks.size() > 99) return {};
    std::size_t count = tracks.size();
    std::uint32_t leadOut = toc.leadOutSector + LEAD_IN;
    // With the last audio track at 200000 and data at 250000, the lead-out becomes 250000 + 150 -
    // 11400 = 238750. The distance test keeps it after the last audio track's start.
    if (count >= 2 && !tracks.back().audio && tracks[count - 2].audio &&
        tracks.back().startSector > tracks[count - 2].startSector + SESSION_GAP) {
        leadOut = tracks.back().startSector + LEAD_IN - SESSION_GAP;
        --count;
    }
    bool anyAudio = false;
    std::vector<std::uint32_t> offsets;
    for (std::size_t i = 0; i < count; ++i) {
        offsets.push_back(tracks[i].startSector + LEAD_IN);
        anyAudio = anyAudio || tracks[i].audio;
    }
    if (!anyAudio) return {};
    return DiscIdOf(1, unsigned(count), leadOut, offsets.data());
}
