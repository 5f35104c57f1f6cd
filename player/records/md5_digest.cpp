#include "player/records/md5_digest.h"

#include <cstring>

namespace sunvale {

namespace {

using Word = std::uint32_t;

template <int Shift>
inline Word RotateLeft(Word x) {
    return (x << Shift) | (x >> (32 - Shift));
}

// Each step ends in b + rotate(a + f(b, c, d) + word + constant). Only b comes
// from the step just before, so every form below takes b as late as it can:
// the rest of the sum is ready while b is still being computed, which keeps
// the chain from one step to the next at four or five operations.

template <int Shift>
inline void StepF(Word& a, Word b, Word c, Word d, Word word, Word constant) {
    // (b & c) | (~b & d) picks c or d bit by bit, the same as d ^ (b & (c ^ d)).
    a += word + constant;
    a += d ^ (b & (c ^ d));
    a = b + RotateLeft<Shift>(a);
}

template <int Shift>
inline void StepG(Word& a, Word b, Word c, Word d, Word word, Word constant) {
    // (b & d) | (c & ~d): the two halves share no bit, so they can be added,
    // and the half without b is added first.
    a += word + constant + (c & ~d);
    a += b & d;
    a = b + RotateLeft<Shift>(a);
}

template <int Shift>
inline void StepH(Word& a, Word b, Word c, Word d, Word word, Word constant) {
    a += word + constant;
    a += b ^ (c ^ d);
    a = b + RotateLeft<Shift>(a);
}

template <int Shift>
inline void StepI(Word& a, Word b, Word c, Word d, Word word, Word constant) {
    a += word + constant;
    a += c ^ (b | ~d);
    a = b + RotateLeft<Shift>(a);
}

// The words of a block are little-endian, as is every processor Windows runs on.
inline Word LoadWord(const unsigned char* bytes) {
    Word word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void HashBlocks(Word state[4], const unsigned char* data, std::size_t blocks) {
    Word a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        const Word x0 = LoadWord(data), x1 = LoadWord(data + 4), x2 = LoadWord(data + 8), x3 = LoadWord(data + 12),
                   x4 = LoadWord(data + 16), x5 = LoadWord(data + 20), x6 = LoadWord(data + 24),
                   x7 = LoadWord(data + 28), x8 = LoadWord(data + 32), x9 = LoadWord(data + 36),
                   x10 = LoadWord(data + 40), x11 = LoadWord(data + 44), x12 = LoadWord(data + 48),
                   x13 = LoadWord(data + 52), x14 = LoadWord(data + 56), x15 = LoadWord(data + 60);
        const Word aa = a, bb = b, cc = c, dd = d;

        StepF<7>(a, b, c, d, x0, 0xd76aa478);
        StepF<12>(d, a, b, c, x1, 0xe8c7b756);
        StepF<17>(c, d, a, b, x2, 0x242070db);
        StepF<22>(b, c, d, a, x3, 0xc1bdceee);
        StepF<7>(a, b, c, d, x4, 0xf57c0faf);
        StepF<12>(d, a, b, c, x5, 0x4787c62a);
        StepF<17>(c, d, a, b, x6, 0xa8304613);
        StepF<22>(b, c, d, a, x7, 0xfd469501);
        StepF<7>(a, b, c, d, x8, 0x698098d8);
        StepF<12>(d, a, b, c, x9, 0x8b44f7af);
        StepF<17>(c, d, a, b, x10, 0xffff5bb1);
        StepF<22>(b, c, d, a, x11, 0x895cd7be);
        StepF<7>(a, b, c, d, x12, 0x6b901122);
        StepF<12>(d, a, b, c, x13, 0xfd987193);
        StepF<17>(c, d, a, b, x14, 0xa679438e);
        StepF<22>(b, c, d, a, x15, 0x49b40821);

        StepG<5>(a, b, c, d, x1, 0xf61e2562);
        StepG<9>(d, a, b, c, x6, 0xc040b340);
        StepG<14>(c, d, a, b, x11, 0x265e5a51);
        StepG<20>(b, c, d, a, x0, 0xe9b6c7aa);
        StepG<5>(a, b, c, d, x5, 0xd62f105d);
        StepG<9>(d, a, b, c, x10, 0x02441453);
        StepG<14>(c, d, a, b, x15, 0xd8a1e681);
        StepG<20>(b, c, d, a, x4, 0xe7d3fbc8);
        StepG<5>(a, b, c, d, x9, 0x21e1cde6);
        StepG<9>(d, a, b, c, x14, 0xc33707d6);
        StepG<14>(c, d, a, b, x3, 0xf4d50d87);
        StepG<20>(b, c, d, a, x8, 0x455a14ed);
        StepG<5>(a, b, c, d, x13, 0xa9e3e905);
        StepG<9>(d, a, b, c, x2, 0xfcefa3f8);
        StepG<14>(c, d, a, b, x7, 0x676f02d9);
        StepG<20>(b, c, d, a, x12, 0x8d2a4c8a);

        StepH<4>(a, b, c, d, x5, 0xfffa3942);
        StepH<11>(d, a, b, c, x8, 0x8771f681);
        StepH<16>(c, d, a, b, x11, 0x6d9d6122);
        StepH<23>(b, c, d, a, x14, 0xfde5380c);
        StepH<4>(a, b, c, d, x1, 0xa4beea44);
        StepH<11>(d, a, b, c, x4, 0x4bdecfa9);
        StepH<16>(c, d, a, b, x7, 0xf6bb4b60);
        StepH<23>(b, c, d, a, x10, 0xbebfbc70);
        StepH<4>(a, b, c, d, x13, 0x289b7ec6);
        StepH<11>(d, a, b, c, x0, 0xeaa127fa);
        StepH<16>(c, d, a, b, x3, 0xd4ef3085);
        StepH<23>(b, c, d, a, x6, 0x04881d05);
        StepH<4>(a, b, c, d, x9, 0xd9d4d039);
        StepH<11>(d, a, b, c, x12, 0xe6db99e5);
        StepH<16>(c, d, a, b, x15, 0x1fa27cf8);
        StepH<23>(b, c, d, a, x2, 0xc4ac5665);

        StepI<6>(a, b, c, d, x0, 0xf4292244);
        StepI<10>(d, a, b, c, x7, 0x432aff97);
        StepI<15>(c, d, a, b, x14, 0xab9423a7);
        StepI<21>(b, c, d, a, x5, 0xfc93a039);
        StepI<6>(a, b, c, d, x12, 0x655b59c3);
        StepI<10>(d, a, b, c, x3, 0x8f0ccc92);
        StepI<15>(c, d, a, b, x10, 0xffeff47d);
        StepI<21>(b, c, d, a, x1, 0x85845dd1);
        StepI<6>(a, b, c, d, x8, 0x6fa87e4f);
        StepI<10>(d, a, b, c, x15, 0xfe2ce6e0);
        StepI<15>(c, d, a, b, x6, 0xa3014314);
        StepI<21>(b, c, d, a, x13, 0x4e0811a1);
        StepI<6>(a, b, c, d, x4, 0xf7537e82);
        StepI<10>(d, a, b, c, x11, 0xbd3af235);
        StepI<15>(c, d, a, b, x2, 0x2ad7d2bb);
        StepI<21>(b, c, d, a, x9, 0xeb86d391);

        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace

Md5Digest::Md5Digest() : m_state{0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476} {}

void Md5Digest::Update(const void* data, std::size_t size) {
    if (size == 0) return;
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    m_length += size;
    if (m_pendingSize > 0) {
        const std::size_t take = size < 64 - m_pendingSize ? size : 64 - m_pendingSize;
        std::memcpy(m_pending + m_pendingSize, bytes, take);
        m_pendingSize += take;
        bytes += take;
        size -= take;
        if (m_pendingSize < 64) return;
        HashBlocks(m_state, m_pending, 1);
        m_pendingSize = 0;
    }
    // Whole blocks straight from the caller's memory: no copy for large inputs.
    HashBlocks(m_state, bytes, size / 64);
    bytes += size - size % 64;
    m_pendingSize = size % 64;
    std::memcpy(m_pending, bytes, m_pendingSize);
}

std::string Md5Digest::FinishHex() {
    const std::uint64_t bits = m_length * 8;
    // One 0x80 byte, zeros up to 56 bytes into a block, then the length in bits.
    unsigned char padding[72] = {0x80};
    const std::size_t zeros = (m_pendingSize < 56 ? 56 : 120) - m_pendingSize;
    for (int i = 0; i < 8; ++i) padding[zeros + i] = static_cast<unsigned char>(bits >> (8 * i));
    Update(padding, zeros + 8);

    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(32);
    for (Word word : m_state) {
        for (int i = 0; i < 4; ++i) {
            const unsigned char byte = static_cast<unsigned char>(word >> (8 * i));
            hex += digits[byte >> 4];
            hex += digits[byte & 0x0F];
        }
    }
    return hex;
}

}  // namespace sunvale
