#include "codec/base64.h"

#include <array>
#include <cstdint>

namespace lumora {

namespace {

constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::uint8_t invalid = 0xFF;
constexpr std::uint8_t padding = 0xFE;
constexpr std::uint8_t lineBreak = 0xFD;

constexpr std::array<std::uint8_t, 256> makeDecodeTable() {
    std::array<std::uint8_t, 256> table{};
    for (auto& entry : table) {
        entry = invalid;
    }
    for (std::size_t i = 0; i < alphabet.size(); ++i) {
        table[static_cast<unsigned char>(alphabet[i])] = static_cast<std::uint8_t>(i);
    }
    table[static_cast<unsigned char>('=')] = padding;
    table[static_cast<unsigned char>('\r')] = lineBreak;
    table[static_cast<unsigned char>('\n')] = lineBreak;
    return table;
}

constexpr std::array<std::uint8_t, 256> decodeTable = makeDecodeTable();

Error illegalAt(std::size_t offset) {
    return Error::failure("illegal base64 data at input byte " + std::to_string(offset));
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t group = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8) |
                                    static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 2]));
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += alphabet[(group >> 6) & 0x3F];
        out += alphabet[group & 0x3F];
    }
    const std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        const std::uint32_t group = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += "==";
    } else if (rest == 2) {
        const std::uint32_t group = (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << 16) |
                                    (static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8);
        out += alphabet[(group >> 18) & 0x3F];
        out += alphabet[(group >> 12) & 0x3F];
        out += alphabet[(group >> 6) & 0x3F];
        out += '=';
    }
    return out;
}

Outcome<std::string> base64Decode(std::string_view text) {
    std::string out;
    out.reserve(text.size() / 4 * 3);

    std::uint32_t group = 0;   // data bits of the current quantum
    int filled = 0;            // characters of the current quantum seen (data and padding)
    int pads = 0;              // padding characters in the current quantum
    bool finished = false;     // a padded quantum has ended the data
    std::size_t lastOffset = 0;

    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t value = decodeTable[static_cast<unsigned char>(text[i])];
        if (value == lineBreak) {
            continue;
        }
        if (value == invalid || finished) {
            return illegalAt(i);
        }
        lastOffset = i;
        if (value == padding) {
            // Padding may only fill the third and fourth place of a quantum.
            if (filled < 2) {
                return illegalAt(i);
            }
            ++pads;
        } else {
            if (pads > 0) {
                return illegalAt(i);
            }
            group |= static_cast<std::uint32_t>(value) << (18 - 6 * filled);
        }
        ++filled;
        if (filled == 4) {
            out += static_cast<char>((group >> 16) & 0xFF);
            if (pads < 2) {
                out += static_cast<char>((group >> 8) & 0xFF);
            }
            if (pads < 1) {
                out += static_cast<char>(group & 0xFF);
            }
            finished = pads > 0;
            group = 0;
            filled = 0;
            pads = 0;
        }
    }
    if (filled != 0) {
        // The text ends inside a quantum: its length is not a multiple of 4.
        return Outcome<std::string>(std::string(), illegalAt(pads > 0 ? lastOffset : text.size()));
    }
    return out;
}

}  // namespace lumora
