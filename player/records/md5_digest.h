// MD5 (RFC 1321), fed in pieces of any size, as 32 lower-case hex digits.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace sunvale {

class Md5Digest {
public:
    Md5Digest();

    void Update(const void* data, std::size_t size);
    // Pads and ends the message; the object is spent afterwards.
    std::string FinishHex();

private:
    std::uint32_t m_state[4];
    std::uint64_t m_length = 0;
    unsigned char m_pending[64];
    std::size_t m_pendingSize = 0;
};

}  // namespace sunvale
