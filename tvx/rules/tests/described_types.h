#pragma once
// Test doubles of the game's data types that live in the combat and player
// folders (weapons, projectiles, armour, explosions, damage volumes, tracked
// damage, player types, player modifiers): a named replicated object that
// reads its description section as those types do, feeding the game-data
// digest with every property, and notes what it read.
#include <string>
#include <vector>

#include "tvx/framework/game/qx_game.h"
#include "tvx/framework/object_binding.h"
#include "tvx/rules/tvx_game.h"
#include "vorn2/god.h"

class DescribedType : public wire_Object, public v_GODFileObject {
public:
    explicit DescribedType(const char* name) : name_(name ? name : "") {}
    int getTypeId() override { return 98; }
    const char* getName() override { return name_.c_str(); }
    void setProperty(const char* key, const v_GODValue* value, int32_t kind) override {
        if (qx_Game* game = qx_Game::getGame()) game->digestProperty(key, value, kind);
        std::string text = kind == kGodNumber ? std::to_string(int(value->number))
                                              : std::string(value->text ? value->text : "");
        read().push_back(name_ + "." + key + "=" + text);
    }
    // What every double read, in order.
    static std::vector<std::string>& read() {
        static std::vector<std::string> lines;
        return lines;
    }
    static u_RefPtr<wire_Object> make(const char* name, qx_Scene*) {
        return u_RefPtr<wire_Object>::adopt(new DescribedType(name));
    }
    // Every section type whose class is not here yet.
    static void standIn() {
        for (const char* type : {"Weapon", "Explosion", "DamageVolume", "TrackedDamage", "Projectile", "Armour",
                                 "Player", "PlayerMod"})
            tvx_Game::setSectionFactory(type, &DescribedType::make);
    }
    static void withdraw() {
        for (const char* type : {"Weapon", "Explosion", "DamageVolume", "TrackedDamage", "Projectile", "Armour",
                                 "Player", "PlayerMod"})
            tvx_Game::setSectionFactory(type, nullptr);
    }

private:
    std::string name_;
};
