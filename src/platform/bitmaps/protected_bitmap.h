// The protected image form: a 16-byte header (magic "QSPB", format version, payload length,
// CRC-32 of the plain payload) followed by the payload, a BMP file XOR-ed with a key stream.
// It keeps a skin's logo from being swapped by editing a plain BMP; it is not encryption.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

constexpr std::size_t PROTECTED_HEADER_SIZE = 16;

std::uint32_t Crc32(std::span<const std::uint8_t> data);

// The protected file holding `payload` (as a rule a BMP file).
std::vector<std::uint8_t> ProtectPayload(std::span<const std::uint8_t> payload);

enum class UnprotectError { NotProtected, Damaged };
struct UnprotectResult {
    std::vector<std::uint8_t> payload;  // set when error is empty
    std::optional<UnprotectError> error;
};
// The plain payload of a protected file; NotProtected without the magic, Damaged when the
// version, length or checksum does not match.
UnprotectResult UnprotectPayload(std::span<const std::uint8_t> file);
