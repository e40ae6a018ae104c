#include "tvx/framework/game_data_digest.h"

#include <algorithm>
#include <cfenv>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "tvx/framework/game/qx_game.h"

qx_GameDataDigest::qx_GameDataDigest(GenericIORef* stream, int32_t recordIndex, bool write)
    : stream_(stream), write_(write), recordIndex_(recordIndex) {
    MD5Init(&md5_);
}

void qx_GameDataDigest::add(const char* bytes, size_t length) {
    if (length) MD5Update(&md5_, bytes, length);
}

namespace {

// A float as "%f" prints it: the exact binary value rounded to six decimals
// (to nearest, ties to even, as the C library does in the default rounding
// mode), without the library's general formatting, which a server's data
// load pays for every number it digests. False for what it leaves to the
// library: not finite, past 2^43, or another rounding mode.
bool fixedSixDecimals(float value, char* out, size_t& length) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    const bool negative = bits >> 31;
    const int exponent = int(bits >> 23 & 0xFF);
    uint64_t mantissa = bits & 0x7FFFFF;
    if (exponent == 0xFF || std::fegetround() != FE_TONEAREST) return false;
    int shift;  // value * 10^6 = mantissa * 15625 * 2^shift
    if (exponent == 0) {
        shift = -149 + 6;
    } else {
        mantissa |= 1u << 23;
        shift = exponent - 150 + 6;
    }
    const uint64_t scaled = mantissa * 15625u;  // under 2^38
    uint64_t q;
    if (shift >= 0) {
        if (shift > 25) return false;
        q = scaled << shift;
    } else if (-shift >= 40) {
        q = 0;  // under half a millionth
    } else {
        const int k = -shift;
        q = scaled >> k;
        const uint64_t rest = scaled & ((uint64_t(1) << k) - 1), half = uint64_t(1) << (k - 1);
        if (rest > half || (rest == half && (q & 1))) ++q;
    }
    char digits[32];
    int n = 0;
    uint64_t whole = q / 1000000, fraction = q % 1000000;
    for (int i = 0; i < 6; ++i, fraction /= 10) digits[n++] = char('0' + fraction % 10);
    digits[n++] = '.';
    do {
        digits[n++] = char('0' + whole % 10);
        whole /= 10;
    } while (whole);
    if (negative) digits[n++] = '-';
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    length = size_t(n);
    return true;
}

}  // namespace

void qx_GameDataDigest::addProperty(const char* name, const v_GODValue* value, int32_t kind) {
    qx_Game* game = qx_Game::getGame();
    if (!game || !game->isServer() || suspended_ > 0) return;
    if (!name) name = "";
    if (kind == 0 || kind == kGodTypeName) {
        add(name, std::strlen(name));
        return;
    }
    // The name and the value's text, cut at 255 characters as a 256-byte
    // formatting buffer cuts them.
    char text[256];
    constexpr size_t kMost = sizeof text - 1;
    size_t n = std::min(std::strlen(name), kMost);
    std::memcpy(text, name, n);
    switch (kind) {
        case kGodNumber: {
            if (!value) return;
            char number[64];
            size_t length = 0;
            if (!fixedSixDecimals(value->number, number, length)) {
                // The widest float prints in 46 characters.
                const int printed = std::snprintf(number, sizeof number, "%f", double(value->number));
                if (printed < 0) return;
                length = std::min(size_t(printed), sizeof number - 1);
            }
            const size_t taken = std::min(length, kMost - n);
            std::memcpy(text + n, number, taken);
            n += taken;
            break;
        }
        case kGodIdentifier:
        case kGodString: {
            if (!value) return;
            const char* t = value->text ? value->text : "";
            const size_t taken = std::min(std::strlen(t), kMost - n);
            std::memcpy(text + n, t, taken);
            n += taken;
            break;
        }
        default:
            return;
    }
    add(text, n);
}

void qx_GameDataDigest::addList(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (!values || !kinds) return;
    for (int32_t i = 0; i < count; ++i) addProperty(name, &values[i], kinds[i]);
}

bool qx_GameDataDigest::finish() {
    MD5Final(digest_, &md5_);
    if (!stream_ || recordIndex_ < 0) return false;
    const int64_t slot = int64_t(recordIndex_) * 16;
    if (slot > INT32_MAX - 16) return false;
    const int32_t size = GenericOI_Size(stream_);
    if (write_) {
        if (size < slot) {
            GenericOI_Seek(stream_, size, 0);
            static const char zeros[16] = {};
            for (int64_t left = slot - size; left > 0; left -= 16) GenericOI_write(stream_, zeros, int32_t(std::min<int64_t>(left, 16)));
        }
        GenericOI_Seek(stream_, int32_t(slot), 0);
        GenericOI_write(stream_, digest_, 16);
        GenericOI_Flush(stream_);
        return true;
    }
    if (size <= slot) return false;
    uint8_t stored[16] = {};
    GenericOI_Seek(stream_, int32_t(slot), 0);
    int32_t got = 0;
    GenericOI_read(stream_, stored, 16, &got);
    // A slot cut short is no digest.
    return got == 16 && std::memcmp(stored, digest_, 16) == 0;
}

void qx_Game::digestProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (activeDigest_) activeDigest_->addProperty(name, value, kind);
}

void qx_Game::digestList(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (activeDigest_) activeDigest_->addList(name, count, values, kinds);
}

void qx_Game::suspendDigest() {
    if (activeDigest_) activeDigest_->suspend();
}

void qx_Game::resumeDigest() {
    if (activeDigest_) activeDigest_->resume();
}
