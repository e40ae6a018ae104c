// An effect type read from its description block: its keys (compared
// ignoring case), its "addLight" entries and its nested blocks, each fed to
// the game-data digest.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/effects/effect_bytes.h"
#include "tvx/effects/effect_kinds.h"
#include "tvx/effects/effect_type.h"
#include "tvx/framework/game/qx_game.h"
#include "vorn2/runtime.h"
#include "vorn2/sound.h"

using namespace effectbytes;

namespace {

bool is(const char* a, const char* b) { return a && b && textCompareNoCase(a, b) == 0; }

// Pieces between the separators, empty ones skipped.
std::vector<std::string> split(const char* text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (const char* c = text ? text : ""; ; ++c) {
        if (*c == separator || !*c) {
            if (!piece.empty()) pieces.push_back(piece);
            piece.clear();
            if (!*c) break;
        } else {
            piece += *c;
        }
    }
    return pieces;
}

void setFlag(std::uint32_t& flags, std::uint32_t flag, float value) { flags = value != 0 ? flags | flag : flags & ~flag; }

}  // namespace

std::uint32_t parseEffectTrackOptions(const char* text) {
    static const struct {
        const char* word;
        std::uint32_t bits;
    } kWords[] = {{"lighting_level", 1}, {"hidden", 2}, {"first_person", 4}, {"fwd_vel", 8},
                  {"right_vel", 16},     {"up_vel", 32}, {"velocity", 56}};
    std::uint32_t mask = 0;
    for (const std::string& w : split(text, '|'))
        for (const auto& k : kWords)
            if (is(w.c_str(), k.word)) mask |= k.bits;
    return mask;
}

bool qx_EffectType::roomFor(size_t entries, const char* key) const {
    if (entries < kMaxListEntries) return true;
    slog("^1Effect %s: more than %u %s entries, the rest left out", name_.c_str(), kMaxListEntries, key);
    return false;
}

void qx_EffectType::digest(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
}

void qx_EffectType::setProperty(const char* name, const v_GODValue* value, std::int32_t kind) {
    if (name && value) {
        const bool number = kind == kGodNumber, text = kind == kGodString, word = kind == kGodIdentifier;
        if (number && is(name, "life_span")) {
            lifeSpan_ = secondsToMilliseconds(value->number, "life_span");
        } else if (number && is(name, "start_delay")) {
            startDelay_ = secondsToMilliseconds(value->number, "start_delay");
        } else if (text && is(name, "sound_create")) {
            qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
            qx_SoundRef** sound = system && *system ? qx_SoundSystem_getSound_pchar(*system, value->text) : nullptr;
            creationSound_.set(sound ? *sound : nullptr);
        } else if (text && is(name, "orient_option")) {
            const char* t = value->text;
            orientOption_ = is(t, "random_x")   ? kOrientX
                            : is(t, "random_y") ? kOrientY
                            : is(t, "random_z") ? kOrientZ
                            : is(t, "random_all") ? kOrientAll
                                                  : kOrientNone;
        } else if (text && is(name, "add_sub_effect")) {
            if (roomFor(subNames_.size(), name)) subNames_.emplace_back(value->text ? value->text : "");
        } else if (text && is(name, "add_sequenced_effect")) {
            if (roomFor(sequencedNames_.size(), name)) sequencedNames_.emplace_back(value->text ? value->text : "");
        } else if (text && is(name, "add_periodic_effect")) {
            std::vector<std::string> pieces = split(value->text, ',');
            if (!pieces.empty() && roomFor(periodicNames_.size(), name))
                periodicNames_.push_back(
                    PeriodicName{pieces[0], pieces.size() > 1 ? float(std::atof(pieces[1].c_str())) : 1.0f});
        } else if (number && is(name, "max_creation_distance")) {
            maxCreationDistance_ = boundedInteger(value->number, INT32_MIN, INT32_MAX, "max_creation_distance");
        } else if (number && is(name, "track_sub_effect")) {
            setFlag(flags_, kTrackSubEffect, value->number);
        } else if (number && is(name, "loop_sequenced_effects")) {
            setFlag(flags_, kLoopSequenced, value->number);
        } else if (number && is(name, "destroy_sub_effects")) {
            setFlag(flags_, kDestroySubEffects, value->number);
        } else if (number && is(name, "high_res_pos")) {
            setFlag(flags_, kHighResPos, value->number);
        } else if (number && is(name, "destroy_sound")) {
            setFlag(flags_, kDestroySound, value->number);
        } else if (text && is(name, "track_options")) {
            flags_ = (flags_ & ~kTrackOptionsMask) | (parseEffectTrackOptions(value->text) << kTrackOptionsShift);
        } else if (word && is(name, "importance") && value->text) {
            if (std::strcmp(value->text, "HIGH") == 0) importance_ = 1.0f;
            else if (std::strcmp(value->text, "MEDIUM") == 0) importance_ = 0.6f;
            else if (std::strcmp(value->text, "LOW") == 0) importance_ = 0.3f;
        }
    }
    digest(name, value, kind);
}

void qx_EffectType::call(const char* name, std::int32_t count, const v_GODValue* values, const std::int32_t* kinds) {
    if (name && std::strcmp(name, "addLight") == 0) addLightEntry(count, values, kinds);
    if (qx_Game* game = qx_Game::getGame()) game->digestList(name, count, values, kinds);
}

void qx_EffectType::addLightEntry(std::int32_t count, const v_GODValue* values, const std::int32_t* kinds) {
    static const std::int32_t kExpected[9] = {kGodIdentifier, kGodNumber, kGodNumber, kGodNumber, kGodNumber,
                                              kGodNumber,     kGodNumber, kGodIdentifier, kGodNumber};
    if (count <= 8 || !values || !kinds) return;
    for (int i = 0; i < 9; ++i)
        if (kinds[i] != kExpected[i]) return;
    if (lights_.size() >= kMaxListEntries) {
        slog("^1Effect %s: more than %u lights, the rest left out", name_.c_str(), kMaxListEntries);
        return;
    }
    float colour[3] = {values[4].number, values[5].number, values[6].number};
    const float largest = std::fmax(colour[0], std::fmax(colour[1], colour[2]));
    // A colour without a positive component stays as written.
    if (largest > 0)
        for (float& c : colour) c /= largest;
    qx_DynLightDescriptor light(qx_DynLightDescriptor::parseWaveType(values[0].text), values[1].number,
                                values[2].number, values[3].number, values[7].text && textCompareNoCase(values[7].text, "TRUE") == 0,
                                colour[0], colour[1], colour[2], std::fmin(values[8].number, 1.0f));
    light.count = count > 9 && kinds[9] == kGodNumber ? boundedInteger(values[9].number, INT32_MIN, kMaxLightCount, "addLight count") : 1;
    lights_.push_back(light);
}

v_GODFileObject* qx_EffectType::createChild(const char* typeName, const char* label) {
    // The world owns every type; without one a child would have no owner.
    if (!getWorld() && !qx_Game::getGame()) return nullptr;
    qx_EffectType* child = createEffectTypeOfKind(typeName, label, scene(), this);
    if (!child) return nullptr;
    auto held = u_RefPtr<qx_EffectType>::adopt(child);
    child->flags_ |= kInlineChild;
    subEffects_.emplace_back(child);
    giveToWorld(child);
    return child;
}
