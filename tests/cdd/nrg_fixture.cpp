// Writing the NRG chunks and CD-Text packs that the reader's tests feed it.
#include "cdd/nrg_fixture.h"

namespace nrgfixture {

// Writes the low `bytes` bytes of the value, highest first: 0x1234 in two bytes gives 12 34.
void PutBe(Bytes& out, std::uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(std::uint8_t(value >> (8 * i)));
}

namespace {

// Holds two decimal digits, so 0 to 99: 42 becomes 0x42.
std::uint8_t Bcd(int v) {
    return std::uint8_t((v / 10) << 4 | (v % 10));
}

}  // namespace

Bytes DaoBody(const std::vector<DaoEntry>& tracks, bool wide) {
    const int w = wide ? 8 : 4;
    Bytes b;
    // The size counts the 22-byte head, including this field, and 18 bytes plus three offsets per
    // track: two narrow tracks give 22 + 2 * 30 = 82.
    PutBe(b, 22 + tracks.size() * (18 + 3 * w), 4);
    b.resize(b.size() + 14, 0);  // catalog number
    PutBe(b, 0, 2);
    b.push_back(1);
    b.push_back(std::uint8_t(tracks.size()));
    for (const auto& t : tracks) {
        b.resize(b.size() + 12, 0);  // ISRC
        PutBe(b, t.sectorBytes, 2);
        b.push_back(t.mode);
        b.push_back(0);
        PutBe(b, 1, 2);
        PutBe(b, t.index0, w);
        PutBe(b, t.index1, w);
        PutBe(b, t.end, w);
    }
    return b;
}

Bytes CueBody(const std::vector<CuePoint>& points, bool msf) {
    Bytes b;
    for (const auto& p : points) {
        b.push_back(p.data ? 0x41 : 0x01);
        // The lead-out mark is no decimal number; Bcd would turn it into 0x10.
        b.push_back(p.track == 0xAA ? 0xAA : Bcd(p.track));
        b.push_back(Bcd(p.index));
        b.push_back(0);
        if (msf) {
            // Times count from 150 sectors before sector 0, so -150 becomes 0:00:00 and sector 4
            // becomes 0:02:04.
            const int at = p.sector + 150;
            b.push_back(0);
            b.push_back(Bcd(at / 4500));
            b.push_back(Bcd(at / 75 % 60));
            b.push_back(Bcd(at % 75));
        } else {
            PutBe(b, std::uint32_t(p.sector), 4);
        }
    }
    return b;
}

Bytes CdTextPacks(std::uint8_t kind, const std::vector<std::string>& texts, int block) {
    std::string run;
    std::vector<int> trackOf;  // the track of every byte of the run
    for (std::size_t t = 0; t < texts.size(); ++t) {
        run += texts[t];
        run += '\0';
        // Marks the new bytes, the closing null included, as belonging to text t.
        trackOf.resize(run.size(), int(t));
    }
    Bytes b;
    for (std::size_t at = 0, seq = 0; at < run.size(); at += 12, ++seq) {
        b.push_back(kind);
        // A pack names the track of its first byte only, even when further texts start inside it.
        b.push_back(std::uint8_t(trackOf[at]));
        b.push_back(std::uint8_t(seq));
        b.push_back(std::uint8_t(block << 4));
        for (std::size_t i = 0; i < 12; ++i)
            b.push_back(at + i < run.size() ? std::uint8_t(run[at + i]) : 0);
        PutBe(b, 0, 2);  // CRC: not checked by readers of images
    }
    return b;
}

Bytes NrgFile(const Bytes& data, const std::vector<Chunk>& chunks, bool v2) {
    Bytes f = data;
    // The chunks start right after the data, and the footer points back to this offset.
    const std::uint64_t chain = f.size();
    for (const auto& c : chunks) {
        f.insert(f.end(), c.id.begin(), c.id.end());
        PutBe(f, c.body.size(), 4);
        f.insert(f.end(), c.body.begin(), c.body.end());
    }
    for (char c : std::string("END!")) f.push_back(std::uint8_t(c));
    PutBe(f, 0, 4);
    for (char c : std::string(v2 ? "NER5" : "NERO")) f.push_back(std::uint8_t(c));
    PutBe(f, chain, v2 ? 8 : 4);
    return f;
}

}  // namespace nrgfixture
