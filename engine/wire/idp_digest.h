#pragma once
// The transports' 8-byte digests: the first 8 bytes of an MD5 (RFC 1321).
#include <cstddef>
#include <cstdint>

#include "engine/runtime/shared/md5.h"

struct idp_Digest {
    uint8_t bytes[8] = {};
    bool operator==(const idp_Digest&) const = default;
};

// Gathers the input of a digest.
class idp_DigestBuilder {
public:
    idp_DigestBuilder() { MD5Init(&context_); }
    idp_DigestBuilder& add(const void* data, size_t size);
    idp_DigestBuilder& addU32(uint32_t v);  // little-endian
    idp_DigestBuilder& addU16(uint16_t v);  // little-endian
    idp_Digest finish() const;
    // The full 16-byte MD5 of what was added.
    void md5(uint8_t out[16]) const;

private:
    MD5Context context_;
};
