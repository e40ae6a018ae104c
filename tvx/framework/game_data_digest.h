#pragma once
// The digest of a server's game data: every property read from a
// description file while the game loads is fed to it as text, and the MD5
// digest of the whole is then stored in, or compared with, a slot of a file
// of 16-byte records.
#include <cstdint>

#include "engine/runtime/shared/md5.h"
#include "vorn2/god.h"
#include "vorn2/streams.h"

class qx_GameDataDigest {
public:
    // The stream stays the caller's; `write` stores the digest at the
    // record's slot, else the digest is compared with the one stored there.
    qx_GameDataDigest(GenericIORef* stream, int32_t recordIndex, bool write);

    // Only on a server and while not suspended: the name (kinds 0 and 3),
    // the name and the number with six decimals (kind 1), the name and the
    // text (kinds 2 and 4). A formatted text past 255 characters adds its
    // first 255.
    void addProperty(const char* name, const v_GODValue* value, int32_t kind);
    void addList(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds);
    void suspend() { ++suspended_; }
    void resume() {
        if (suspended_ > 0) --suspended_;
    }
    // Write mode: the slot is written (the file extended with zeros to it
    // first), true. Compare mode: whether the slot holds the digest; false
    // for a file that ends before it.
    bool finish();

    const uint8_t* digest() const { return digest_; }

private:
    void add(const char* bytes, size_t length);

    MD5Context md5_;
    uint8_t digest_[16] = {};
    int32_t suspended_ = 0;
    GenericIORef* stream_;
    bool write_;
    int32_t recordIndex_;
};
