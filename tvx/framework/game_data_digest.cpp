#include "tvx/framework/game_data_digest.h"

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

void qx_GameDataDigest::addProperty(const char* name, const v_GODValue* value, int32_t kind) {
    qx_Game* game = qx_Game::getGame();
    if (!game || !game->isServer() || suspended_ > 0) return;
    if (!name) name = "";
    char text[256];
    int n = -1;
    switch (kind) {
        case 0:
        case kGodTypeName:
            add(name, std::strlen(name));
            return;
        case kGodNumber:
            if (value) n = std::snprintf(text, sizeof text, "%s%f", name, double(value->number));
            break;
        case kGodIdentifier:
        case kGodString:
            if (value) n = std::snprintf(text, sizeof text, "%s%s", name, value->text ? value->text : "");
            break;
        default:
            return;
    }
    if (n < 0) return;
    add(text, std::min(size_t(n), sizeof text - 1));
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
