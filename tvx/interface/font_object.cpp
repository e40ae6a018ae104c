/*
 * Gathers a font's settings by name, then turns them into a glyph table with build(). Settings
 * changed afterwards have no effect on the bitmap until build() runs again.
 */
#include "tvx/interface/font_object.h"

#include <algorithm>
#include <cstring>

#include "vorn2/runtime.h"

qx_FontObject::qx_FontObject(const char* name) : name_(name ? name : "") {}

qx_FontObject::~qx_FontObject() { finalize(); }

// Clearing the pointer makes a repeated call harmless, as when the destructor follows an explicit
// finalize().
void qx_FontObject::finalize() {
    if (materialRef_) Engine_derefMaterial(Engine_GetEngine(), materialRef_);
    materialRef_ = nullptr;
    bitmap_.reset();
}

void qx_FontObject::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value) return;
    if (std::strcmp(name, "material") == 0) {
        if (kind == kGodString) material_ = value->text ? value->text : "";
        return;
    }
    // Points at the member the name selects, so all four numbers share the checks below. The
    // negated range test also turns away NaN, which leaves the field as it was. A width of 70000
    // is stored as 65535, and -5 as 0.
    int32_t* field = nullptr;
    if (std::strcmp(name, "character_width") == 0)
        field = &width_;
    else if (std::strcmp(name, "character_height") == 0)
        field = &height_;
    else if (std::strcmp(name, "first_character") == 0)
        field = &first_;
    else if (std::strcmp(name, "number_characters") == 0)
        field = &count_;
    if (!field) {
        slog("Interface.god - Font: Unknown setting %s", name);
        return;
    }
    // Truncated toward zero, within what a 32-bit field holds.
    if (kind != kGodNumber || !(value->number > -2147483648.0f && value->number < 2147483648.0f)) return;
    *field = int32_t(value->number);
    // A cell's size within the 16 bits the glyph table keeps: rows of cells,
    // and lines drawn a character height apart, stay within 32 bits.
    if (field == &width_ || field == &height_) *field = std::clamp(*field, 0, 0xFFFF);
}

void qx_FontObject::build() {
    if (material_.empty()) return;
    EngineRef* engine = Engine_GetEngine();
    MaterialRef* material = Engine_findMaterial(engine, material_.c_str(), false);
    if (!material) {
        slog("SYSTEM:   Cannont find font material named %s for system god file loading.", material_.c_str());
        return;
    }
    // The old bitmap goes only after the new material was found, so a failed lookup keeps the font
    // usable.
    finalize();
    Engine_refMaterial(engine, material);
    materialRef_ = material;
    bitmap_ = std::make_unique<BitmapFont>(material, width_, height_, first_, count_);
}
