#include "engine/wire/idp_digest.h"

idp_DigestBuilder& idp_DigestBuilder::add(const void* data, size_t size) {
    MD5Update(&context_, data, size);
    return *this;
}

idp_DigestBuilder& idp_DigestBuilder::addU32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return add(b, 4);
}

idp_DigestBuilder& idp_DigestBuilder::addU16(uint16_t v) {
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return add(b, 2);
}

void idp_DigestBuilder::md5(uint8_t out[16]) const {
    // Finishing clears a context; a copy keeps the builder usable.
    MD5Context copy = context_;
    MD5Final(out, &copy);
}

idp_Digest idp_DigestBuilder::finish() const {
    uint8_t full[16];
    md5(full);
    idp_Digest d;
    for (int i = 0; i < 8; ++i) d.bytes[i] = full[i];
    return d;
}
