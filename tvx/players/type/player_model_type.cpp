/*
 * Builds a player type from its description and answers queries about it. Properties are stored as
 * they are read, createChild hands out the sub-record to be filled next, and end() turns the
 * collected names into joint ids, ordered stamina ranges, weapons and armour, so lookups resting
 * on those need end() first. On a client, createdFrom copies the inherited type and reads the
 * description again for acts, look joints and twitch names, while setProperty and createChild turn
 * away what the server decides. The three kinds of act share one combined index, so both sides
 * must add, replace and remove them in the same order.
 */
#include "tvx/players/type/player_model_type.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/combat/types/armour_model_type.h"
#include "tvx/combat/types/weapon_model_type.h"
#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_binding.h"
#include "tvx/framework/tokeniser.h"
#include "tvx/framework/tools.h"
#include "tvx/models/model_scene.h"
#include "tvx/models/text_case.h"
#include "tvx/rules/tvx_game.h"
#include "tvx/rules/tvx_scene.h"
#include "tvx/scene/collision_map.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"
#include "vorn2/wire_object.h"

namespace {

// The system comes back as a pointer to a pointer, so both levels are tested before use. Null
// results when there is no sound system, no name or no such sound.
qx_SoundRef* findSound(const char* name) {
    qx_SoundSystemRef** system = qx_SoundSystem_getSystem();
    qx_SoundRef** sound = system && *system && name ? qx_SoundSystem_getSound_pchar(*system, name) : nullptr;
    return sound ? *sound : nullptr;
}

bool is(const char* name, const char* key) { return textcase::compare(name, key) == 0; }

// Cuts towards zero, so 2.9 gives 2 and -2.9 gives -2, and holds values beyond int32 at its ends,
// since converting them directly is undefined. The tests are written negated so that a NaN fails
// the first one and gives INT32_MIN.
int32_t whole(double v) {
    if (!(v > -2147483648.0)) return INT32_MIN;
    if (!(v < 2147483647.0)) return INT32_MAX;
    return int32_t(std::trunc(v));
}

// Splits at commas, so "3,rifle" gives "3" and "rifle". Null text is read as empty text, which
// lets callers test only the number of parts.
std::vector<std::string> pieces(const char* text) {
    Tokeniser t{RefString(text ? text : ""), RefString(",")};
    std::vector<std::string> out;
    for (int32_t i = 0; i < t.count(); ++i) out.emplace_back(t.getToken(i).c_str());
    return out;
}

// Without a running game this is false, so the code then takes the client's path.
bool isServerGame() {
    qx_Game* game = qx_Game::getGame();
    return game && game->isServer();
}

// A format with one %s may leave `b` out, because printf ignores surplus arguments. The line is
// cut at 599 characters, and without a game nothing is printed.
void tell(const char* format, const char* a, const char* b = "") {
    char line[600];
    std::snprintf(line, sizeof line, format, a, b);
    if (qx_Game* game = qx_Game::getGame()) game->printMessage(1, 0, line);
}

// A reference to a just-made object whether or not another took one first.
template <class T>
u_RefPtr<wire_Object> hold(T* object) {
    return std::strcmp(u_Refcount_stateName(object->engine), "born") == 0 ? u_RefPtr<wire_Object>::adopt(object)
                                                                           : u_RefPtr<wire_Object>(object);
}

// Removes the first match only. The entries behind it move down by one, which for the act lists
// also shifts the combined index that getAct takes.
template <class List>
bool removeNamed(List& list, const char* name) {
    for (auto at = list.begin(); at != list.end(); ++at)
        if (textcase::compare(at->name.c_str(), name) == 0) {
            list.erase(at);
            return true;
        }
    return false;
}

}  // namespace

// ---- construction

tvx_PlayerModelType::tvx_PlayerModelType(const char* name, wire_Object* owner, bool makeVersion)
    : qx_CharacterModelType(name, owner, false) {
    // A player type names its model file by its "filename" key alone.
    record().filename.clear();
    // The filename is cleared before this test, so that happens even for a type that gets no
    // version here. The version itself is made last, once constructObject and the described
    // defaults have set the fields.
    if (!makeVersion || !isBound()) return;
    constructObject();
    setDescribedDefaults();
    constructReceivedVersion(this, new tvx_PlayerModelTypeVersion(this));
}

// The model file is checked before the base class constructs, so the base meets either a file that
// opened or the default name. The ammunition list gets its full length here; setMaxAmmoCount
// refuses kinds beyond that length, so before this step it would refuse every kind.
void tvx_PlayerModelType::constructObject() {
    checkModelFile();
    qx_CharacterModelType::constructObject();
    max_ammo_count.assign(kAmmoKinds, 0);
    spawn_hide_time = 0;
    agedTime = 0;
}

// A parent that has died is dropped here, so callers get a live type or null and can walk up the
// chain without testing again.
tvx_PlayerModelType* tvx_PlayerModelType::inherited() {
    if (inheritedType && inheritedType.isDead()) inheritedType.reset();
    return static_cast<tvx_PlayerModelType*>(inheritedType.get());
}

// ---- life

void tvx_PlayerModelType::destroy() {
    // An unbound type or one already destroyed is left alone, so a second call does nothing.
    if (!isBound() || wire_Object_isDestroyed_const(object())) return;
    gibs.clear();
    weaponSlots.clear();
    allowedArmour.clear();
    accessories.clear();
    // The index holds plain pointers to maps that damageMaps owns, so it is emptied before they
    // go.
    damageMapIndex.clear();
    damageMaps.clear();
    qx_CharacterModelType::destroy();
}

void tvx_PlayerModelType::finalize() {
    gibs.clear();
    weaponSlots.clear();
    allowedArmour.clear();
    accessories.clear();
    inheritedType.reset();
    qx_CharacterModelType::finalize();
}

// ---- description

void tvx_PlayerModelType::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    // Every path that does not hand over to the base class ends in this call, so a property is
    // digested even when its value had the wrong kind and was not stored.
    auto digest = [&] {
        if (qx_Game* game = qx_Game::getGame()) game->digestProperty(name, value, kind);
    };
    if (!name || !value) return digest();
    // A known key with a value of the wrong kind leaves its field as it was and is not offered to
    // the base class either. A string without text counts as the wrong kind.
    const bool number = kind == kGodNumber, text = kind == kGodString && value->text;
    if (!isLocalType()) {
        // A replica's file is read for what a client builds itself.
        if (is(name, "twitch_anims") && text) appendNames(twitch_anims, value->text);
        // A replica returns here for the base class's keys as well, so reading the file again does
        // not overwrite its other fields.
        return digest();
    }
    const float v = number ? value->number : 0.0f;
    struct IntKey {
        const char* key;
        int32_t* field;
    };
    // The pointers lead into this object, so the table is built anew on each call. Values pass
    // through a float and then whole(): 5.9 is stored as 5, and whole numbers above 16777216 may
    // be rounded.
    const IntKey ints[] = {{"run_speed", &run_speed},
                           {"walk_speed", &walk_speed},
                           {"jump_speed", &jump_speed},
                           {"min_health", &min_health},
                           {"max_health", &max_health},
                           {"min_stamina", &min_stamina},
                           {"min_fall_vel", &min_fall_vel},
                           {"non_damage_fall_vel", &non_damage_fall_vel},
                           {"fall_health_damage", &fall_health_damage},
                           {"fall_stamina_damage", &fall_stamina_damage},
                           {"team", &team}};
    struct FloatKey {
        const char* key;
        float* field;
    };
    const FloatKey floats[] = {{"jump_stamina", &jump_stamina},
                               {"spawn_hide_time", &spawn_hide_time},
                               {"crouch_speed_adj", &crouch_speed_adj},
                               {"encumbrance_adjust", &encumbrance_adjust},
                               {"offensive_damage_adj", &offensive_damage_adj},
                               {"ai_weapon_change_chance", &ai_weapon_change_chance},
                               {"ai_chase_time", &ai_chase_time}};
    struct SoundKey {
        const char* key;
        SoundRef* field;
    };
    const SoundKey sounds[] = {{"jump_sound", &jump_sound},
                               {"flesh_impact_sound", &flesh_impact_sound},
                               {"foot_step_sound", &foot_step_sound},
                               {"spawn_sound", &spawn_sound}};
    struct TextKey {
        const char* key;
        std::string* field;
    };
    const TextKey texts[] = {{"suicide_message", &suicide_message},
                             {"frag_message", &frag_message},
                             {"passout_anim", &passout_anim},
                             {"recover_anim", &recover_anim}};
    for (const IntKey& k : ints)
        if (is(name, k.key)) {
            if (number) *k.field = whole(v);
            return digest();
        }
    for (const FloatKey& k : floats)
        if (is(name, k.key)) {
            if (number) *k.field = v;
            return digest();
        }
    for (const SoundKey& k : sounds)
        if (is(name, k.key)) {
            if (text) k.field->set(findSound(value->text));
            return digest();
        }
    for (const TextKey& k : texts)
        if (is(name, k.key)) {
            if (text) *k.field = value->text;
            return digest();
        }
    // This key and "filename" must match byte for byte, while the other keys here go through
    // textcase::compare. A spelling that differs in any letter falls through to the base class.
    if (std::strcmp(name, "stamina_recovery_rate") == 0) {
        if (number) stamina_recovery_rate = v;
    } else if (std::strcmp(name, "filename") == 0) {
        if (text) setFilename(value->text);
    } else if (is(name, "die_if_passedout")) {
        if (number) die_if_passedout = v != 0.0f;
    } else if (is(name, "climb_ability")) {
        // Values must lie strictly between 0 and 3 and are then cut to a whole number, so 0, 1 or
        // 2 can be stored: 2.9 gives 2, while 3 or 0 leaves the old value.
        if (number && v > 0.0f && v < 3.0f) climb_ability = whole(v);
    } else if (is(name, "allowable_armour")) {
        if (text) {
            // A later line replaces the armour names, whereas weapon_slot lines pile up.
            allowable_armour.clear();
            appendNames(allowable_armour, value->text);
        }
    } else if (is(name, "weapon_slot")) {
        // Only the text is kept. end() applies the lines in the order given, so for the same slot
        // the later line wins.
        if (text) weapon_slot.emplace_back(value->text);
    } else if (is(name, "max_ammo_count")) {
        if (text) setMaxAmmoCount(value->text);
    } else if (is(name, "add_accessory")) {
        if (text) addAccessory(value->text);
    } else if (is(name, "ai_turn_rate")) {
        if (text) {
            const std::vector<std::string> two = pieces(value->text);
            // One number serves for both entries: "90" gives 90 and 90, "90,45" gives 90 and 45.
            if (!two.empty()) ai_turn_rate[0] = ai_turn_rate[1] = float(std::atof(two[0].c_str()));
            if (two.size() > 1) ai_turn_rate[1] = float(std::atof(two[1].c_str()));
        }
    } else {
        return qx_CharacterModelType::setProperty(name, value, kind);
    }
    digest();
}

void tvx_PlayerModelType::setFilename(const char* value) {
    const std::string given = value;
    // A bare name is placed in the players folder under the type's own name: with folder F, type
    // "guard" and "body.chr" the result is F\guard\body.chr. A name holding either kind of slash
    // is taken as it stands.
    if (given.find_first_of("/\\") == std::string::npos) {
        tvx_Game* game = tvx_Game::get();
        const std::string folder = game && !game->playersFolder().empty() ? game->playersFolder() : kPlayersFolder;
        record().filename = folder + "\\" + name() + "\\" + given;
    } else {
        record().filename = given;
    }
    checkModelFile();
}

// Opens the file merely to learn whether it can be opened, and closes it again. An empty name
// stays empty. The default name put in for a file that will not open is not itself checked.
void tvx_PlayerModelType::checkModelFile() {
    std::string& file = record().filename;
    if (file.empty()) return;
    GenericIORef* stream = new_FileIO(file.c_str(), 0);
    const bool opened = stream && GenericOI_Status(stream) == 0;
    if (stream) delete_GenericIO(stream);
    if (opened) return;
    std::cerr << "Could not open player model " << file << ". Using default instead." << std::endl;
    file = "default_player.chr";
}

void tvx_PlayerModelType::call(const char* word, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    auto digest = [&] {
        if (qx_Game* game = qx_Game::getGame()) game->digestList(word, count, values, kinds);
    };
    if (!word) return qx_CharacterModelType::call(word, count, values, kinds);
    // The remove words accept a string only, whereas inherit and copy further down accept an
    // identifier too.
    const bool oneString = count == 1 && values && kinds && kinds[0] == kGodString && values[0].text;
    if (std::strcmp(word, "clearStaminaRanges") == 0) {
        // Arguments make the word do nothing, and a replica keeps its ranges; the word is digested
        // in each case.
        if (count == 0 && isLocalType()) staminaRanges.clear();
        return digest();
    }
    struct Remove {
        const char* word;
        bool (tvx_PlayerModelType::*remove)(const char*);
    };
    // There is no isLocalType test here because replicas keep acts as well. A removal that ran on
    // one side alone would leave the combined indices naming different acts.
    for (const Remove& r : {Remove{"removePlayerAct", &tvx_PlayerModelType::removePlayerAct},
                            Remove{"removeDeathAct", &tvx_PlayerModelType::removeDeathAct},
                            Remove{"removePainAct", &tvx_PlayerModelType::removePainAct}})
        if (std::strcmp(word, r.word) == 0) {
            if (oneString) (this->*r.remove)(values[0].text);
            return digest();
        }
    // A replica reads its file again: a copy or an inheritance takes the
    // acts where it stands, as it did on the server, so that an act's
    // combined index names the same act on both sides.
    const bool oneName = count == 1 && values && kinds && (kinds[0] == kGodString || kinds[0] == kGodIdentifier) &&
                         values[0].text;
    if (!isLocalType() && oneName && (is(word, "inherit") || is(word, "copy"))) {
        ModelScene* s = scene();
        // An unknown name, or a type that is not a player type, copies nothing. The copy replaces
        // the lists whole, so acts declared above this line are gone, just as they are after
        // copyFrom.
        if (auto* from = dynamic_cast<tvx_PlayerModelType*>(s ? s->findModelType(values[0].text) : nullptr))
            copyClientShare(*from);
    }
    qx_CharacterModelType::call(word, count, values, kinds);
}

v_GODFileObject* tvx_PlayerModelType::createChild(const char* typeName, const char* label) {
    if (!typeName) return nullptr;
    const bool server = isServerGame();
    const bool labelled = label && *label;
    ModelScene* owner = scene();
    auto type = [&](const char* name) { return std::strcmp(typeName, name) == 0; };
    // A client gets this very type back, so a "Player" block inside the file is read into the
    // replica instead of making a second type.
    if (type("Player")) return server ? qx_CharacterModelType::createChild(typeName, label) : this;
    if (type("PlayerAct")) {
        // Declaring a label again replaces the earlier act, and the new one goes to the end: A, B,
        // C with A declared again becomes B, C, A. Acts without a label are simply added.
        if (labelled) removePlayerAct(label);
        playerActs.emplace_back(label, owner);
        return &playerActs.back();
    }
    if (type("DeathAct")) {
        if (labelled) removeDeathAct(label);
        deathActs.emplace_back(label, owner);
        return &deathActs.back();
    }
    if (type("PainAct")) {
        if (labelled) removePainAct(label);
        painActs.emplace_back(label, owner);
        return &painActs.back();
    }
    if (type("LookTrackJoint")) {
        if (labelled) removeNamed(lookTrackJoints, label);
        lookTrackJoints.emplace_back(label);
        return &lookTrackJoints.back();
    }
    if (type("StaminaRange") || type("PlayerGib") || type("DamageMap") || type("Weapon") || type("Armour") ||
        type("Spawn")) {
        // Built on the server alone; a client has these from the server.
        if (!server) return nullptr;
        if (type("StaminaRange")) {
            if (labelled) removeNamed(staminaRanges, label);
            // The list is a vector, so the pointer returned holds until the next range is added or
            // end() sorts the list.
            staminaRanges.emplace_back(label);
            return &staminaRanges.back();
        }
        if (type("PlayerGib")) {
            if (labelled) removeNamed(gibs, label);
            gibs.emplace_back(owner, label);
            return &gibs.back();
        }
        if (type("DamageMap")) {
            if (labelled) removeDamageMap(label);
            // Each map is allocated on its own, so its address stays the same while the list
            // grows; damageMapIndex relies on that.
            damageMaps.push_back(std::make_unique<tvx_DamageMap>(owner, label));
            return damageMaps.back().get();
        }
        if (type("Weapon")) return overrideWeapon(label);
        if (type("Armour")) return overrideArmour(label);
        std::string key = label ? label : "";
        // Folds ASCII capitals to small letters in the same way as getSpawnInfo, or the lookup
        // there would miss the entry. Declaring a name again returns the existing record, so a
        // second block adds to the first.
        for (char& c : key) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
        return &spawnInfos[key];
    }
    return qx_CharacterModelType::createChild(typeName, label);
}

bool tvx_PlayerModelType::removePlayerAct(const char* name) { return removeNamed(playerActs, name); }
bool tvx_PlayerModelType::removePainAct(const char* name) { return removeNamed(painActs, name); }
bool tvx_PlayerModelType::removeDeathAct(const char* name) { return removeNamed(deathActs, name); }

bool tvx_PlayerModelType::removeDamageMap(const char* name) {
    for (auto at = damageMaps.begin(); at != damageMaps.end(); ++at)
        if (textcase::compare((*at)->name.c_str(), name) == 0) {
            // The index may point at the map about to be erased, so it is emptied whole. Until
            // loadHitMesh builds it again, findDamageMap finds nothing.
            damageMapIndex.clear();
            damageMaps.erase(at);
            return true;
        }
    return false;
}

// Turns what was read into what play uses. The order matters: ranges are sorted before they are
// numbered, and the allowed armour is gathered before its joint pairs are worked out.
void tvx_PlayerModelType::end() {
    qx_CharacterModelType::end();
    // createdFrom raises this flag around its own read, so a replica's file stops here;
    // createdFrom then calls resolveJoints itself.
    if (isFolderLoading()) return;
    resolveJoints();
    // Highest first, with equal ranges kept in file order. Ranges with max 25, 100 and 50 become
    // 100, 50, 25 with indices 0, 1, 2, and maxStamina becomes 100. findStaminaRange and
    // staminaAdjust depend on this order and numbering.
    std::stable_sort(staminaRanges.begin(), staminaRanges.end(),
                     [](const tvx_StaminaRange& a, const tvx_StaminaRange& b) { return a.max > b.max; });
    for (size_t i = 0; i < staminaRanges.size(); ++i) staminaRanges[i].index = int32_t(i);
    if (!staminaRanges.empty()) maxStamina = staminaRanges[0].max;
    for (const std::string& text : weapon_slot) applyWeaponSlot(text);
    resolveAllowedArmour();
    for (AllowedArmour& entry : allowedArmour) resolveJointPairs(entry);
    // The harmless fall speed may not exceed the least damaging one: 600 against a min_fall_vel of
    // 500 becomes 500.
    if (non_damage_fall_vel > min_fall_vel) non_damage_fall_vel = min_fall_vel;
}

void tvx_PlayerModelType::resolveJoints() {
    for (tvx_LookTrackJoint& j : lookTrackJoints) {
        const int32_t id = findJointId(j.joint.c_str());
        // A joint the model does not have leaves the id as it was.
        if (id >= 0) j.jointId = id;
    }
    if (isServerGame()) loadHitMesh();
}

// Links the bounds of the hit mesh to damage maps, pain acts, death acts and gibs by joint name.
// The old links go first, so running it again does not double them, and if the mesh cannot be read
// they stay empty.
void tvx_PlayerModelType::loadHitMesh() {
    damageMapIndex.clear();
    for (tvx_PainAct& a : painActs) a.partIds.clear();
    for (tvx_DeathAct& a : deathActs) a.partIds.clear();
    for (tvx_Gib& g : gibs) g.partIds.clear();
    const std::vector<uint8_t>& bytes = hitMesh();
    auto* map = new qx_CollisionMap;
    map->ref();
    bool read = false;
    if (!bytes.empty()) {
        GenericIORef* io = new_ArrayIO(true, int32_t(bytes.size()));
        GenericOI_write(io, bytes.data(), int32_t(bytes.size()));
        // Writing leaves the stream at its end, so it goes back to the start before the map reads
        // it.
        GenericOI_Seek(io, 0, 0);
        read = map->read(io, nullptr, false, nullptr, 0, nullptr);
        delete_GenericIO(io);
    }
    if (!read) {
        std::cerr << "Could not load hit mesh for " << name() << std::endl;
    } else {
        for (const auto& bound : map->bounds) {
            // Part ids are the bounds' 16-bit ids (0xFFFF for none).
            const uint32_t part = bound->nameOffset;
            const char* joint = map->boundName(bound.get());
            if (!joint) continue;
            for (const auto& m : damageMaps)
                if (m->hasJoint(joint)) {
                    // The first map that has the joint takes the part and the search stops, so the
                    // order of the maps in the file decides. Acts and gibs below have no such
                    // limit: one part can belong to several.
                    damageMapIndex.push_back({m.get(), part});
                    break;
                }
            for (tvx_PainAct& a : painActs)
                if (a.names(joint)) a.partIds.push_back(part);
            for (tvx_DeathAct& a : deathActs)
                if (a.names(joint)) a.partIds.push_back(part);
            for (tvx_Gib& g : gibs)
                if (g.names(joint)) g.partIds.push_back(part);
        }
        // findDamageMap searches by halves and needs this order.
        std::sort(damageMapIndex.begin(), damageMapIndex.end(),
                  [](const DamageMapEntry& a, const DamageMapEntry& b) { return a.partId < b.partId; });
    }
    map->deref();
}

// ---- copy and inheritance

void tvx_PlayerModelType::copyClientShare(const tvx_PlayerModelType& from) {
    // The three act lists are copied together because the combined index runs across them; copying
    // one alone would shift the numbers of those behind it.
    playerActs = from.playerActs;
    painActs = from.painActs;
    deathActs = from.deathActs;
    twitch_anims = from.twitch_anims;
    lookTrackJoints = from.lookTrackJoints;
}

// A source that is not a player type is refused before anything is copied. A replica takes the
// base class's share and the client share, and skips the block for local types.
bool tvx_PlayerModelType::copyFrom(qx_ModelType* source) {
    auto* from = dynamic_cast<tvx_PlayerModelType*>(source);
    if (!from) return false;
    qx_CharacterModelType::copyFrom(source);
    if (isLocalType()) {
        gibs = from->gibs;
        spawn_hide_time = from->spawn_hide_time;
        reservedFloat = from->reservedFloat;
        offensive_damage_adj = from->offensive_damage_adj;
        jump_stamina = from->jump_stamina;
        encumbrance_adjust = from->encumbrance_adjust;
        ai_turn_rate[0] = from->ai_turn_rate[0];
        ai_turn_rate[1] = from->ai_turn_rate[1];
        spawnInfos = from->spawnInfos;
        statsMask = from->statsMask;
        inheritedType = from->inheritedType;
        stamina_recovery_rate = from->stamina_recovery_rate;
        suicide_message = from->suicide_message;
        frag_message = from->frag_message;
        fall_health_damage = from->fall_health_damage;
        fall_stamina_damage = from->fall_stamina_damage;
        non_damage_fall_vel = from->non_damage_fall_vel;
        min_fall_vel = from->min_fall_vel;
        min_health = from->min_health;
        max_health = from->max_health;
        min_stamina = from->min_stamina;
        maxStamina = from->maxStamina;
        run_speed = from->run_speed;
        walk_speed = from->walk_speed;
        jump_speed = from->jump_speed;
        jump_sound = from->jump_sound;
        spawn_sound = from->spawn_sound;
        flesh_impact_sound = from->flesh_impact_sound;
        foot_step_sound = from->foot_step_sound;
        climb_ability = from->climb_ability;
        team = from->team;
        passout_anim = from->passout_anim;
        recover_anim = from->recover_anim;
        die_if_passedout = from->die_if_passedout;
        crouch_speed_adj = from->crouch_speed_adj;
        staminaRanges = from->staminaRanges;
        ai_weapon_change_chance = from->ai_weapon_change_chance;
        ai_chase_time = from->ai_chase_time;
        // The names are copied, not the resolved allowedArmour and weaponSlots. end() resolves
        // them again for this type, so an override belonging to it is preferred over the source's.
        allowable_armour = from->allowable_armour;
        accessories = from->accessories;
        weapon_slot = from->weapon_slot;
        max_ammo_count = from->max_ammo_count;
        // The maps are copied one by one so that each type owns its own. The old index would point
        // at the maps being freed, so it is emptied first and waits for the next loadHitMesh.
        damageMapIndex.clear();
        damageMaps.clear();
        for (const auto& m : from->damageMaps) damageMaps.push_back(std::make_unique<tvx_DamageMap>(*m));
    }
    copyClientShare(*from);
    return true;
}

bool tvx_PlayerModelType::inheritFrom(qx_ModelType* parent) {
    if (!qx_CharacterModelType::inheritFrom(parent)) return false;
    auto* player = dynamic_cast<tvx_PlayerModelType*>(parent);
    // Set after the base call because copyFrom stores the source's own parent in this field; a
    // copy made during that call would otherwise leave the grandparent here. A parent that is not
    // a player type gives null and false.
    inheritedType = u_WeakPtr<wire_Object>(player);
    return player != nullptr;
}

// ---- a client's replica

bool tvx_PlayerModelType::isPlayersFile(const std::string& path) const {
    // Accepts a path that lies below the players folder. The folder alone is too short to pass,
    // and a path with ".." or ":" anywhere in it is refused.
    const std::string folder = std::string(kPlayersFolder) + "\\";
    if (path.size() <= folder.size() || path.find("..") != std::string::npos ||
        path.find(':') != std::string::npos)
        return false;
    for (size_t i = 0; i < folder.size(); ++i) {
        // Both slashes count as the same and the path's letter case is ignored. Only the path is
        // lowered, so kPlayersFolder must itself be written in small letters.
        const char c = path[i] == '/' ? '\\' : path[i];
        if (std::tolower(static_cast<unsigned char>(c)) != folder[i]) return false;
    }
    return true;
}

void tvx_PlayerModelType::createdFrom(wire_Observer* observer) {
    qx_CharacterModelType::createdFrom(observer);
    if (!isBound() || wire_Object_isDestroyed_const(object()) || !owner()) return;
    // The inherited acts are copied before the file is read, so the file's own acts are added
    // after them and its removals find them.
    if (tvx_PlayerModelType* parent = inherited()) copyFrom(parent);
    if (!isPlayersFile(godFileName)) {
        slog("^1Player type %s: its description \"%s\" is no file of \"%s\"; not read", name().c_str(),
             godFileName.c_str(), kPlayersFolder);
    } else {
        // The flag keeps end() from resolving the loadout on a replica. Its former value is put
        // back, as this may run while a folder is already loading.
        const bool was = isFolderLoading();
        setFolderLoading(true);
        GodFileReader().readFile(this, godFileName.c_str(), 0);
        setFolderLoading(was);
    }
    resolveJoints();
    // Joint pairs a peer sent name joints of both models.
    const int32_t own = int32_t(jointRecords().count());
    for (AllowedArmour& entry : allowedArmour) {
        auto* armour = entry.armour.isDead() ? nullptr : dynamic_cast<tvx_ArmourModelType*>(entry.armour.get());
        const int32_t theirs = armour ? int32_t(armour->jointRecords().count()) : 0;
        std::erase_if(entry.jointPairs, [&](const JointPair& p) {
            // Joint 0 passes even when the armour is gone or a model has no joints. Other numbers
            // must be below the model's count: with 20 player joints, 19 stays and 20 is dropped
            // and logged.
            const bool ok = (p.armourJoint == 0 || p.armourJoint < theirs) && (p.playerJoint == 0 || p.playerJoint < own);
            if (!ok)
                slog("^1Player type %s: armour joint pair %d, %d names no joints of the models", name().c_str(),
                     int(p.armourJoint), int(p.playerJoint));
            return !ok;
        });
    }
}

// ---- reactions

tvx_PlayerAct* tvx_PlayerModelType::getAct(int32_t index) {
    // The combined index counts player acts, then pain acts, then death acts. With 3, 2 and 4 of
    // them, 4 is the second pain act, 5 the first death act and 9 gives null.
    if (index < 0) return nullptr;
    const size_t i = size_t(index);
    if (i < playerActs.size()) return &playerActs[i];
    if (i < playerActs.size() + painActs.size()) return &painActs[i - playerActs.size()];
    if (i < playerActs.size() + painActs.size() + deathActs.size())
        return &deathActs[i - playerActs.size() - painActs.size()];
    return nullptr;
}

// The reverse of getAct, counting the lists in the same order. Names must match exactly here, and
// of several acts with the same name the first is found.
int32_t tvx_PlayerModelType::findAct(const char* name) const {
    if (!name) return -1;
    int32_t index = 0;
    for (const auto& a : playerActs) {
        if (a.name == name) return index;
        ++index;
    }
    for (const auto& a : painActs) {
        if (a.name == name) return index;
        ++index;
    }
    for (const auto& a : deathActs) {
        if (a.name == name) return index;
        ++index;
    }
    return -1;
}

// ---- sub-records

tvx_StaminaRange* tvx_PlayerModelType::findStaminaRange(float stamina) {
    // The ranges run from highest to lowest, so walking backwards finds the lowest one that still
    // covers the value. With 100, 50 and 25, a stamina of 30 gives the 50 range and 25 gives the
    // 25 range; 101 gives null.
    for (auto at = staminaRanges.rbegin(); at != staminaRanges.rend(); ++at)
        if (float(at->max) >= stamina) return &*at;
    return nullptr;
}

tvx_StaminaRange* tvx_PlayerModelType::getStaminaRange(int32_t index) {
    return index >= 0 && size_t(index) < staminaRanges.size() ? &staminaRanges[size_t(index)] : nullptr;
}

namespace {

// Blends between a range and the next lower one so that the factor does not jump at the border.
// For a range of 100 with factor 1.0 above one of 50 with 0.6, stamina 50 to 100 is mapped onto
// 0.6 to 1.0. No range means no adjustment, 1.0.
float staminaAdjust(std::vector<tvx_StaminaRange>& ranges, tvx_StaminaRange* range, float stamina, bool speed) {
    if (!range) return 1.0f;
    const float factor = speed ? range->speed_adj : range->jump_adj;
    if (range->index >= 0 && size_t(range->index) + 1 < ranges.size()) {
        const tvx_StaminaRange& low = ranges[size_t(range->index) + 1];
        return Tools::remap(stamina, float(low.max), float(range->max), speed ? low.speed_adj : low.jump_adj, factor,
                            false);
    }
    // The lowest range has nothing beneath it, so its factor is mapped down to 0 at stamina 0.
    return Tools::remap(stamina, 0.0f, float(range->max), 0.0f, factor, false);
}

}  // namespace

// A caller that already knows the range passes it and saves the search. Stamina above the highest
// range finds none and gives 1.0.
float tvx_PlayerModelType::getSpeedAdjust(float stamina, tvx_StaminaRange* range) {
    return staminaAdjust(staminaRanges, range ? range : findStaminaRange(stamina), stamina, true);
}

float tvx_PlayerModelType::getJumpAdjust(float stamina, tvx_StaminaRange* range) {
    return staminaAdjust(staminaRanges, range ? range : findStaminaRange(stamina), stamina, false);
}

// Gives null for a part no damage map claimed, and for every part while the index is empty, as it
// is before loadHitMesh has run.
tvx_DamageMap* tvx_PlayerModelType::findDamageMap(uint32_t partId) {
    auto at = std::lower_bound(damageMapIndex.begin(), damageMapIndex.end(), partId,
                               [](const DamageMapEntry& e, uint32_t id) { return e.partId < id; });
    return at != damageMapIndex.end() && at->partId == partId ? at->map : nullptr;
}

tvx_SpawnInfo& tvx_PlayerModelType::getSpawnInfo(const char* name) {
    std::string key = name ? name : "";
    for (char& c : key) c = char(c >= 'A' && c <= 'Z' ? c + 32 : c);
    // An unknown name is looked up with find so that asking does not add it. It then falls back to
    // "default", as do null and empty names, and that entry is created if it does not exist yet.
    if (!key.empty()) {
        auto found = spawnInfos.find(key);
        if (found != spawnInfos.end()) return found->second;
    }
    return spawnInfos["default"];
}

// ---- loadout

bool tvx_PlayerModelType::applyWeaponSlot(const std::string& text) {
    // Expects "slot,weapon", such as "3,rifle". "none" empties the slot, and a weapon that cannot
    // be found leaves the slot as it was and returns false.
    const std::vector<std::string> parts = pieces(text.c_str());
    if (parts.size() < 2) return false;
    const long slot = std::strtol(parts[0].c_str(), nullptr, 10);
    if (slot < 0 || slot >= kWeaponSlots) {
        std::cerr << "Weapon slot out of range" << std::endl;
        return false;
    }
    if (textcase::compare(parts[1].c_str(), "none") == 0) {
        if (size_t(slot) < weaponSlots.size()) weaponSlots[size_t(slot)].reset();
        return true;
    }
    tvx_WeaponModelType* weapon = resolveWeaponType(parts[1].c_str());
    if (!weapon) return false;
    setWeaponSlot(int32_t(slot), weapon);
    return true;
}

void tvx_PlayerModelType::setWeaponSlot(int32_t slot, tvx_WeaponModelType* weapon) {
    if (slot < 0 || slot >= kWeaponSlots) return;
    // The list grows only as far as needed: setting slot 5 first makes six entries, of which 0 to
    // 4 are empty.
    if (weaponSlots.size() < size_t(slot) + 1) weaponSlots.resize(size_t(slot) + 1);
    weaponSlots[size_t(slot)] = u_WeakPtr<wire_Object>(weapon);
}

tvx_WeaponModelType* tvx_PlayerModelType::getWeaponType(int32_t slot) {
    if (slot < 0 || size_t(slot) >= weaponSlots.size()) return nullptr;
    // Weapons are held weakly, so one may have gone since it was set. Its entry is then cleared
    // and the slot reads as empty.
    u_WeakPtr<wire_Object>& entry = weaponSlots[size_t(slot)];
    if (entry.isDead()) {
        entry.reset();
        return nullptr;
    }
    return dynamic_cast<tvx_WeaponModelType*>(entry.get());
}

// Looks for this type's own override, then for that of each parent in turn, and takes the plain
// weapon only at the top of the chain. The most derived override therefore wins.
tvx_WeaponModelType* tvx_PlayerModelType::resolveWeaponType(const char* name) {
    auto* level = dynamic_cast<tvx_Scene*>(owner());
    if (level)
        if (auto* own = dynamic_cast<tvx_WeaponModelType*>(level->findWeaponType(overrideName(name).c_str())))
            return own;
    if (tvx_PlayerModelType* parent = inherited()) return parent->resolveWeaponType(name);
    return level ? dynamic_cast<tvx_WeaponModelType*>(level->findWeaponType(name)) : nullptr;
}

// `slot` is written only on a match; otherwise the caller's value stays.
tvx_WeaponModelType* tvx_PlayerModelType::findWeaponSlot(const char* name, int32_t& slot) {
    const std::string own = overrideName(name);
    for (size_t i = 0; i < weaponSlots.size(); ++i) {
        tvx_WeaponModelType* w = getWeaponType(int32_t(i));
        if (w && (w->name() == own || w->inheritsFrom(name))) {
            slot = int32_t(i);
            return w;
        }
    }
    return nullptr;
}

int32_t tvx_PlayerModelType::findWeaponSlotOf(tvx_WeaponModelType* weapon) {
    if (!weapon) return -1;
    const std::string own = overrideName(weapon->name().c_str());
    for (size_t i = 0; i < weaponSlots.size(); ++i) {
        tvx_WeaponModelType* w = getWeaponType(int32_t(i));
        if (w && (w->name() == own || w->name() == weapon->name())) return int32_t(i);
    }
    return -1;
}

bool tvx_PlayerModelType::hasWeaponTrackingJoint(const char* joint) {
    for (size_t i = 0; i < weaponSlots.size(); ++i)
        if (tvx_WeaponModelType* w = getWeaponType(int32_t(i)))
            if (textcase::compare(w->track_to_joint.c_str(), joint) == 0) return true;
    return false;
}

v_GODFileObject* tvx_PlayerModelType::overrideWeapon(const char* label) {
    auto* level = dynamic_cast<tvx_Scene*>(owner());
    qx_Game* game = qx_Game::getGame();
    if (!level || !label || !*label) return nullptr;
    auto* base = dynamic_cast<tvx_WeaponModelType*>(level->findWeaponType(label));
    // With a base weapon the new type gets an override name and inherits from the base. Without
    // one the label itself becomes the name of a wholly new weapon type. A second override of the
    // same weapon is refused.
    const std::string name = base ? overrideName(label) : std::string(label);
    if (base && level->findWeaponType(name.c_str())) {
        tell("^1%s already has override for %s", this->name().c_str(), label);
        return nullptr;
    }
    auto* weapon = new tvx_WeaponModelType(name.c_str(), level, true);
    // Holds a reference before others work with the new weapon, so that it lives through
    // inheritFrom and giveObject.
    u_RefPtr<wire_Object> held = hold(weapon);
    if (base) weapon->inheritFrom(base);
    if (game) game->giveObject(held);
    return weapon;
}

v_GODFileObject* tvx_PlayerModelType::overrideArmour(const char* label) {
    auto* level = dynamic_cast<tvx_Scene*>(owner());
    qx_Game* game = qx_Game::getGame();
    // Unlike a weapon, armour must already exist under the label, as there is nothing else to
    // inherit from.
    auto* base = level ? dynamic_cast<tvx_ArmourModelType*>(level->findArmourType(label)) : nullptr;
    if (!base) {
        tell("^1Can't find armour type %s", label ? label : "");
        return nullptr;
    }
    const std::string name = overrideName(label);
    if (level->findArmourType(name.c_str())) {
        tell("^1%s already has override for %s", this->name().c_str(), label);
        return nullptr;
    }
    auto* armour = new tvx_ArmourModelType(name.c_str(), level, true);
    u_RefPtr<wire_Object> held = hold(armour);
    armour->inheritFrom(base);
    // The override is allowed at once, without a name in allowable_armour. Its joint pairs are
    // empty until end() fills them.
    allowedArmour.push_back({{}, u_WeakPtr<wire_Object>(armour)});
    if (game) game->giveObject(held);
    return armour;
}

tvx_ArmourModelType* tvx_PlayerModelType::findAllowedArmour(const char* name) {
    for (auto at = allowedArmour.begin(); at != allowedArmour.end();) {
        if (at->armour.isDead()) {
            // Entries of dead armour are removed along the way, so this lookup can change the
            // list; do not call it while walking allowedArmour.
            at = allowedArmour.erase(at);
            continue;
        }
        auto* armour = dynamic_cast<tvx_ArmourModelType*>(at->armour.get());
        if (armour && armour->inheritsFrom(name)) return armour;
        ++at;
    }
    return nullptr;
}

tvx_ArmourModelType* tvx_PlayerModelType::resolveArmourType(const char* name) {
    // Armour allowed by this type comes first, then that of its parents, and the scene's armour of
    // that name last, so an override is found ahead of the armour it replaces.
    for (tvx_PlayerModelType* t = this; t; t = t->inherited())
        if (tvx_ArmourModelType* found = t->findAllowedArmour(name)) return found;
    auto* level = dynamic_cast<tvx_Scene*>(owner());
    return level ? dynamic_cast<tvx_ArmourModelType*>(level->findArmourType(name)) : nullptr;
}

bool tvx_PlayerModelType::isArmourAllowed(tvx_ArmourModelType* armour) {
    return findAllowedArmourEntry(armour) != nullptr;
}

const std::vector<tvx_PlayerModelType::JointPair>* tvx_PlayerModelType::findAllowedArmourEntry(
    tvx_ArmourModelType* armour) {
    if (!armour) return nullptr;
    // Compares the object itself, not its name, so allowing an armour does not allow its
    // overrides. Null means not allowed, while an empty list means allowed without joint pairs.
    // The pointer holds until allowedArmour changes.
    for (const AllowedArmour& entry : allowedArmour)
        if (!entry.armour.isDead() && entry.armour.get() == armour) return &entry.jointPairs;
    return nullptr;
}

void tvx_PlayerModelType::resolveAllowedArmour() {
    for (const std::string& name : allowable_armour) {
        tvx_ArmourModelType* armour = resolveArmourType(name.c_str());
        if (!armour) {
            std::cerr << name << " is invalid for " << this->name() << std::endl;
            continue;
        }
        // Armour already in the list is not added twice, so an override from overrideArmour or a
        // second end() leaves one entry.
        if (!isArmourAllowed(armour)) allowedArmour.push_back({{}, u_WeakPtr<wire_Object>(armour)});
    }
}

void tvx_PlayerModelType::resolveJointPairs(AllowedArmour& entry) {
    auto* armour = entry.armour.isDead() ? nullptr : dynamic_cast<tvx_ArmourModelType*>(entry.armour.get());
    if (!armour) return;
    // Built anew each time from texts of the form "armour joint,player joint", in that order. A
    // pair with a joint missing on either model is reported and left out.
    entry.jointPairs.clear();
    for (const std::string& text : armour->trackJoints) {
        const std::vector<std::string> parts = pieces(text.c_str());
        if (parts.size() < 2) continue;
        const int32_t a = armour->findJointId(parts[0].c_str());
        const int32_t p = findJointId(parts[1].c_str());
        if (a < 0)
            std::cerr << armour->name() << " has no joint named " << parts[0] << std::endl;
        else if (p < 0)
            std::cerr << name() << " has no joint named " << parts[1] << std::endl;
        else
            entry.jointPairs.push_back({a, p});
    }
}

void tvx_PlayerModelType::addAccessory(const char* text) {
    const std::vector<std::string> parts = pieces(text);
    auto* level = dynamic_cast<qx_Scene*>(owner());
    if (parts.empty() || !level) return;
    u_RefPtr<qx_ModelType> type = level->getModelType(parts[0].c_str(), true);
    if (!type) return;
    // The second part of the text is optional and "Root" stands in for it. The type is held
    // weakly, so the accessory does not keep it alive.
    accessories.push_back({u_WeakPtr<wire_Object>(type.get()), parts.size() > 1 ? parts[1] : "Root"});
}

void tvx_PlayerModelType::setMaxAmmoCount(const char* text) {
    const std::vector<std::string> parts = pieces(text);
    if (parts.size() < 2) return;
    const long kind = std::strtol(parts[0].c_str(), nullptr, 10);
    // The list's length is the limit, as set in constructObject. "2,120" sets kind 2 to 120.
    if (kind < 0 || kind >= long(max_ammo_count.size())) {
        std::cerr << "setMaxAmmoCount: Ammo index out of bounds" << std::endl;
        return;
    }
    max_ammo_count[size_t(kind)] = whole(std::atof(parts[1].c_str()));
}

int32_t tvx_PlayerModelType::getMaxAmmo(int32_t kind) const {
    // 250 is the answer for a kind out of range or a list not yet sized. A valid kind that no line
    // has set gives the 0 from constructObject instead.
    return kind >= 0 && kind < kAmmoKinds && size_t(kind) < max_ammo_count.size() ? max_ammo_count[size_t(kind)] : 250;
}
