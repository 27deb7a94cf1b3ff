/*
 * Wraps a payload in a checksummed, scrambled container and unwraps it again. ProtectPayload
 * checksums the plain bytes and then scrambles a copy; UnprotectPayload checks magic, version and
 * length first, descrambles, and compares the checksum last. Header numbers are little-endian,
 * whatever the host's byte order.
 */
#include "protected_bitmap.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::uint8_t MAGIC[4] = {'Q', 'S', 'P', 'B'};
constexpr std::uint32_t VERSION = 1;

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Does no bounds check: the caller must know that d holds at least o + 4 bytes.
std::uint32_t GetU32(std::span<const std::uint8_t> d, std::size_t o) {
    return static_cast<std::uint32_t>(d[o]) | (static_cast<std::uint32_t>(d[o + 1]) << 8) |
           (static_cast<std::uint32_t>(d[o + 2]) << 16) |
           (static_cast<std::uint32_t>(d[o + 3]) << 24);
}

// The key stream depends on the length, so a payload cut and re-wrapped does not descramble.
void Scramble(std::vector<std::uint8_t>& data) {
    std::uint32_t state = 0x9E3779B9u ^ static_cast<std::uint32_t>(data.size());
    for (auto& byte : data) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The stream does not depend on the bytes themselves, so a second pass over data of the
        // same length restores them. That is why one function serves both directions.
        byte ^= static_cast<std::uint8_t>(state >> 24);
    }
}

const std::array<std::uint32_t, 256>& CrcTable() {
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            // Reflected CRC-32, low bit first. For i = 128, seven shifts bring c to 1 and the
            // eighth gives 0xEDB88320.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

}  // namespace

std::uint32_t Crc32(std::span<const std::uint8_t> data) {
    const auto& table = CrcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::uint8_t b : data) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

std::vector<std::uint8_t> ProtectPayload(std::span<const std::uint8_t> payload) {
    std::vector<std::uint8_t> out(MAGIC, MAGIC + 4);
    PutU32(out, VERSION);
    PutU32(out, static_cast<std::uint32_t>(payload.size()));
    PutU32(out, Crc32(payload));
    std::vector<std::uint8_t> body(payload.begin(), payload.end());
    Scramble(body);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

UnprotectResult UnprotectPayload(std::span<const std::uint8_t> file) {
    UnprotectResult result;
    if (file.size() < 4 || !std::equal(MAGIC, MAGIC + 4, file.begin())) {
        result.error = UnprotectError::NotProtected;
        return result;
    }
    // The size test must come first because GetU32 reads unchecked. The stated length has to match
    // exactly: a 116-byte file must say 100, so both truncation and trailing bytes count as
    // damage.
    if (file.size() < PROTECTED_HEADER_SIZE || GetU32(file, 4) != VERSION ||
        GetU32(file, 8) != file.size() - PROTECTED_HEADER_SIZE) {
        result.error = UnprotectError::Damaged;
        return result;
    }
    std::vector<std::uint8_t> body(file.begin() + PROTECTED_HEADER_SIZE, file.end());
    Scramble(body);
    if (Crc32(body) != GetU32(file, 12)) {
        result.error = UnprotectError::Damaged;
        return result;
    }
    result.payload = std::move(body);
    return result;
}
