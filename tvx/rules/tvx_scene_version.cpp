// The level settings on the wire and in saved games: behind the framework
// scene's creation data, once; behind its saved record, with the age of the
// damage-volume clock.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "tvx/framework/api_clock.h"
#include "tvx/framework/wire_bytes.h"
#include "tvx/rules/replication/replicated_state.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "vorn2/runtime.h"
#include "vorn2/wire_object.h"

struct tvx_Scene::Settings
    : replica::Table<replica::Field<&tvx_Scene::levelLoadPage, replica::text(replica::kRecord)>,
                     replica::Field<&tvx_Scene::levelLoadImage, replica::text(replica::kRecord)>,
                     replica::Field<&tvx_Scene::levelFinishSound, replica::text(replica::kRecord)>,
                     replica::Field<&tvx_Scene::levelTitle, replica::text(replica::kRecord)>,
                     replica::Field<&tvx_Scene::teleportEffect, replica::text(replica::kRecord)>,
                     replica::Field<&tvx_Scene::deadBodyExpireTime, replica::signedVarint(replica::kRecord)>,
                     replica::Field<&tvx_Scene::deadBodyMax, replica::signedVarint(replica::kRecord)>,
                     replica::Field<&tvx_Scene::fallDamageMask, replica::signedVarint(replica::kRecord)>> {};

int tvx_Scene::settingsLength() const {
    int length = Settings::recordLength(*this) + varUintSize(uint32_t(ambientSounds.size()));
    for (const std::string& name : ambientSounds) length += varintStringSize(name);
    return length;
}

void tvx_Scene::writeSettings(char** cursor) const {
    // The block holds no references.
    char** noFixups = nullptr;
    Settings::writeRecord(*this, cursor, &noFixups);
    writeVarUint(cursor, uint32_t(ambientSounds.size()));
    for (const std::string& name : ambientSounds) writeVarintString(cursor, name);
}

bool tvx_Scene::readSettings(const char** cursor, const char* end) {
    if (!Settings::readRecord(*this, cursor, end)) return false;
    uint32_t count = 0;
    if (!readVarUint(cursor, end, count)) return false;
    // Each name takes a byte at least: a count past the bytes left is damage.
    if (count > uint32_t(end - *cursor)) return false;
    std::vector<std::string> names(count);
    for (std::string& name : names)
        if (!readVarintString(cursor, end, name)) return false;
    ambientSounds.swap(names);
    return true;
}

// ---- from bytes

tvx_Scene::tvx_Scene(const char** cursor, const char* end, bool fromSave, bool makeVersion)
    : qx_Scene(cursor, end, fromSave, false) {
    lastVolumeUpdate = gameClock().sample();
    if (!isBound()) return;
    double elapsed = 0;
    if (!readSettings(cursor, end) || (fromSave && !readDouble(cursor, end, elapsed))) {
        // Without its version the object is not made.
        slog("^1tvx_Scene: the level settings end early: the scene is not made");
        return;
    }
    if (fromSave) readSavedElapsed(elapsed);
    if (!makeVersion) return;
    if (fromSave) {
        auto* saved = new tvx_SceneVersion(this, cursor, end);
        saved->damageTypes = damageTypes().entries();
        constructSavedVersion(this, saved);
        return;
    }
    // constructObject sets the default gravity and teleport effect: the
    // received ones are kept.
    float gravity[3];
    std::memcpy(gravity, gravity_, sizeof gravity);
    const std::string teleport = teleportEffect;
    constructObject();
    std::memcpy(gravity_, gravity, sizeof gravity);
    teleportEffect = teleport;
    auto* received = new tvx_SceneVersion(this, 0.0f, cursor, end);
    received->damageTypes = damageTypes().entries();
    constructReceivedVersion(this, received);
    if (tvx_Game* game = tvx_Game::get(); game && getMainVersion()) game->askWhetherGameDataLoaded();
}

// A damaged save's age is kept within the clock's reach.
void tvx_Scene::readSavedElapsed(double seconds) {
    const double perTick = gameClock().secondsPerTick;
    if (!std::isfinite(seconds) || perTick <= 0) return;
    const double ticks = std::clamp(seconds / perTick, -1073741824.0, 1073741824.0);
    lastVolumeUpdate -= u_Time(int64_t(ticks));
}

int tvx_Scene::_saveSerializeLength() { return qx_Scene::_saveSerializeLength() + settingsLength() + 8; }

bool tvx_Scene::_saveSerialize(char** cursor, char*** fixups) {
    qx_Scene::_saveSerialize(cursor, fixups);
    writeSettings(cursor);
    writeDouble(cursor, secondsSinceVolumeUpdate());
    return true;
}

// ---- the version

int tvx_SceneVersion::serializeLength(wire_Version* source, unsigned forcedGroups) {
    int length = qx_SceneVersion::serializeLength(source, forcedGroups);
    if (wire_Version_isPrimary(version()))
        if (auto* s = dynamic_cast<tvx_Scene*>(scene())) length += s->settingsLength();
    return length;
}

bool tvx_SceneVersion::_serializeObject(wire_Version* source, char** cursor, char*** fixups, wire_Version* second) {
    if (!qx_SceneVersion::_serializeObject(source, cursor, fixups, second)) return false;
    if (auto* s = dynamic_cast<tvx_Scene*>(scene())) s->writeSettings(cursor);
    return true;
}
