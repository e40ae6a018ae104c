#pragma once
// A font as an interface description names it ("material",
// "character_width", "character_height", "first_character",
// "number_characters"): at the end of its block it finds its material and
// builds the glyph table. (The engine's shared qx_Font is the drawing
// routine both libraries share; this is the game's description object.)
#include <cstdint>
#include <memory>
#include <string>

#include "engine/runtime/shared/refcount.h"
#include "tvx/interface/bitmap_font.h"
#include "vorn2/god.h"

class qx_FontObject : public u_Refcount, public v_GODFileObject {
public:
    explicit qx_FontObject(const char* name);
    ~qx_FontObject() override;

    void finalize() override;
    virtual void build();

    void end() override { build(); }
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;

    const std::string& name() const { return name_; }
    // Null until built, and when the material was missing.
    BitmapFont* bitmap() const { return bitmap_.get(); }
    const std::string& materialName() const { return material_; }
    int32_t characterWidth() const { return width_; }
    int32_t characterHeight() const { return height_; }
    int32_t firstCharacter() const { return first_; }
    int32_t characterCount() const { return count_; }

private:
    std::string name_;
    std::string material_ = "font";
    int32_t width_ = 16;
    int32_t height_ = 16;
    int32_t first_ = 65;
    int32_t count_ = 146;
    std::unique_ptr<BitmapFont> bitmap_;
    MaterialRef* materialRef_ = nullptr;
};
