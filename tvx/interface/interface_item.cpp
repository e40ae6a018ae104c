/*
 * Gives widgets their common state: place, colour, font, material, text and a weak link to the
 * parent group. Positions are relative to the parent, so screen rectangles, effective colours,
 * fonts and visibility are worked out by walking up the parents when asked for, and nothing is
 * cached. Mouse capture and focus go through the desktop found at the root, so they have no effect
 * on an item outside a desktop's tree. Descriptions configure an item through setProperty and
 * call.
 */
#include "tvx/interface/interface_item.h"

#include <algorithm>

#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/font_object.h"
#include "tvx/interface/interface_group.h"
#include "tvx/interface/material_rect.h"

namespace {

bool is(const char* name, const char* key) { return textCompareNoCase(name, key) == 0; }

}  // namespace

int32_t toInterfaceUnits(float value) {
    constexpr float kFarthest = 1048576.0f;
    // NaN has to go first: clamp would pass it through, and converting it to an integer is
    // undefined. Other values are cut after clamping, so 640.9 gives 640 and -3.7 gives -3.
    if (value != value) return 0;
    return int32_t(std::clamp(value, -kFarthest, kFarthest));
}

qx_InterfaceItem::qx_InterfaceItem(qx_InterfaceHost* owner, const char* name)
    : name_(name ? name : ""), owner_(owner) {
    // An unknown font leaves font_ null, and getEffectiveFont then looks to the parents.
    if (owner_) setFont(owner_->findFont("font"));
}

// During destruction a virtual call stops at this class, so an override of finalize in a derived
// class does not run from here.
qx_InterfaceItem::~qx_InterfaceItem() { finalize(); }

qx_InterfaceGroup* qx_InterfaceItem::parent() const { return parent_.get(); }

// Can be run more than once: the material slot, the font and the parent link are each cleared as
// they are released, so a second run finds nothing to give back.
void qx_InterfaceItem::finalize() {
    releaseMaterial(material_);
    setFont(nullptr);
    qx_InterfaceGroup* parent = parent_.get();
    if (parent) parent->removeChild(this);
    parent_.reset();
}

void qx_InterfaceItem::setParent(qx_InterfaceGroup* group, int position) {
    // Holds the item across the move, since the old parent's list may own the only reference and
    // removeChild gives it up before the new list takes one.
    refItem(this);
    if (qx_InterfaceGroup* old = parent_.get()) old->removeChild(this);
    parent_.set(group);
    if (group) group->addChild(this, position);
    derefItem(this);
}

void qx_InterfaceItem::setColor(int red, int green, int blue, int alpha) {
    // Only the low byte counts, so 256 becomes 0 and -1 becomes 255; the description's setColor
    // clamps instead.
    colour_[0] = float(red & 0xFF) / 255.0f;
    colour_[1] = float(green & 0xFF) / 255.0f;
    colour_[2] = float(blue & 0xFF) / 255.0f;
    colour_[3] = float(alpha & 0xFF) / 255.0f;
}

void qx_InterfaceItem::setVisible(bool visible, bool) { hidden_ = !visible; }

void qx_InterfaceItem::reorder(int position) {
    if (qx_InterfaceGroup* parent = parent_.get()) parent->moveChild(this, position);
}

bool qx_InterfaceItem::captureMouse() {
    qx_Desktop* desktop = getDesktop();
    if (!desktop) return false;
    desktop->setCaptured(this);
    return true;
}

bool qx_InterfaceItem::releaseMouse() {
    qx_Desktop* desktop = getDesktop();
    if (!desktop) return false;
    desktop->setCaptured(nullptr);
    return true;
}

void qx_InterfaceItem::takeFocus() {
    if (qx_Desktop* desktop = getDesktop()) desktop->setFocus(this);
}

void qx_InterfaceItem::releaseFocus() {
    qx_Desktop* desktop = getDesktop();
    // An item that does not hold the focus must not take it from the one that does, hence the
    // check.
    if (desktop && desktop->focus() == this) desktop->setFocus(desktop->getFocusTarget());
}

void qx_InterfaceItem::toScreen(float rect[4], float* scale) {
    rect[0] += float(x_);
    rect[1] += float(y_);
    rect[2] += float(x_);
    rect[3] += float(y_);
    // Each ancestor adds its own offset in turn: an item at (10, 20) in a group at (100, 50)
    // shifts the rectangle by (110, 70). The scale is only passed along here, for an override
    // further up to use.
    if (qx_InterfaceGroup* parent = parent_.get()) parent->toScreen(rect, scale);
}

void qx_InterfaceItem::setText(const char* text) { text_ = text ? text : ""; }

void qx_InterfaceItem::setFont(qx_FontObject* font) {
    if (font == font_) return;
    // The new font is referenced before the old one is released, and font_ already points to the
    // new one when the old may be destroyed.
    refItem(font);
    qx_FontObject* old = font_;
    font_ = font;
    derefItem(old);
}

bool qx_InterfaceItem::isShown() {
    if (hidden_) return false;
    qx_InterfaceGroup* parent = parent_.get();
    // Without a parent the answer is false, so a tree is shown only if an ancestor's class
    // overrides this to end the climb with true.
    return parent ? parent->isShown() : false;
}

void qx_InterfaceItem::getEffectiveColor(float rgba[4]) {
    for (int i = 0; i < 4; ++i) rgba[i] = colour_[i];
    // Channels multiply down the tree, alpha included: an item at 0.5 in a group at 0.5 is drawn
    // at 0.25.
    for (qx_InterfaceItem* a = parent_.get(); a; a = a->parent())
        for (int i = 0; i < 4; ++i) rgba[i] *= a->colour_[i];
}

qx_FontObject* qx_InterfaceItem::getEffectiveFont() {
    if (font_) return font_;
    qx_InterfaceGroup* parent = parent_.get();
    return parent ? parent->getEffectiveFont() : nullptr;
}

qx_InterfaceItem* qx_InterfaceItem::itemAt(int32_t x, int32_t y) {
    // The bottom edge belongs to the item below, as the right edge does.
    return x >= 0 && x < width_ && y >= 0 && y < height_ ? this : nullptr;
}

void qx_InterfaceItem::setPosition(float x, float y) {
    x_ = toInterfaceUnits(x);
    y_ = toInterfaceUnits(y);
}

void qx_InterfaceItem::setSize(float width, float height) {
    width_ = toInterfaceUnits(width);
    height_ = toInterfaceUnits(height);
}

qx_InterfaceItem* qx_InterfaceItem::root() {
    qx_InterfaceItem* item = this;
    while (qx_InterfaceGroup* parent = item->parent()) item = parent;
    return item;
}

qx_Desktop* qx_InterfaceItem::getDesktop() { return dynamic_cast<qx_Desktop*>(root()); }

void qx_InterfaceItem::offsetFromRoot(int32_t& x, int32_t& y) {
    x = y = 0;
    // The loop stops at the item without a parent, so the root's own position is left out.
    for (qx_InterfaceItem* item = this; item->parent(); item = item->parent()) {
        x += item->x_;
        y += item->y_;
    }
}

void qx_InterfaceItem::setMaterial(MaterialRef*& slot, const char* name) {
    EngineRef* engine = Engine_GetEngine();
    MaterialRef* material = name && *name ? Engine_findMaterial(engine, name, true) : nullptr;
    // Referenced before the old one is released, so that setting the same material again cannot
    // drop its last reference. A null or empty name just clears the slot.
    if (material) Engine_refMaterial(engine, material);
    releaseMaterial(slot);
    slot = material;
}

void qx_InterfaceItem::releaseMaterial(MaterialRef*& slot) {
    if (slot) Engine_derefMaterial(Engine_GetEngine(), slot);
    slot = nullptr;
}

void qx_InterfaceItem::screenRect(float rect[4], float scale[2]) {
    rect[0] = float(x_);
    rect[1] = float(y_);
    rect[2] = float(x_ + width_);
    rect[3] = float(y_ + height_);
    scale[0] = scale[1] = 1.0f;
    // Starts at the parent because the rectangle already includes x_ and y_; this item's own
    // toScreen would add them twice.
    if (qx_InterfaceGroup* parent = parent_.get()) parent->toScreen(rect, scale);
}

void qx_InterfaceItem::fillRect(MaterialRef* material, const float rect[4]) {
    if (!material) return;
    float c[4];
    getEffectiveColor(c);
    // The size is cut from the difference, not from the cut edges: left 10.6 and right 20.4 give x
    // 10 and width 9. Both colour setters keep channels within 0 to 1, so the products with 255
    // fit a byte.
    drawMaterialRect(true, material, int32_t(rect[0]), int32_t(rect[1]), int32_t(rect[2] - rect[0]),
                     int32_t(rect[3] - rect[1]), 20.0f, uint8_t(c[0] * 255), uint8_t(c[1] * 255),
                     uint8_t(c[2] * 255), uint8_t(c[3] * 255), 0, 0, 1, 1);
}

BitmapFont* qx_InterfaceItem::effectiveBitmap() {
    qx_FontObject* font = getEffectiveFont();
    return font ? font->bitmap() : nullptr;
}

void qx_InterfaceItem::setProperty(const char* name, const v_GODValue* value, int32_t kind) {
    if (!name || !value || kind != kGodString) return;
    if (is(name, "material")) {
        setMaterial(material_, value->text);
    } else if (is(name, "font")) {
        // A name the owner does not know clears the font, and the item then draws with its nearest
        // ancestor's.
        setFont(owner_ ? owner_->findFont(value->text) : nullptr);
    } else if (is(name, "text")) {
        setText(value->text);
    }
}

void qx_InterfaceItem::call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) {
    if (!name) return;
    if (is(name, "setPos")) {
        if (count != 4) return;
        int32_t* fields[4] = {&x_, &y_, &width_, &height_};
        // An argument that is not a number leaves its field as it was.
        for (int i = 0; i < 4; ++i)
            if (kinds[i] == kGodNumber) *fields[i] = toInterfaceUnits(values[i].number);
    } else if (is(name, "setColor")) {
        if (count < 3) return;
        // Alpha is read only when exactly four values are given; otherwise it keeps its value.
        const int channels = count == 4 ? 4 : 3;
        for (int i = 0; i < channels; ++i)
            // Held to 0 to 255: every colour is drawn as bytes.
            if (kinds[i] == kGodNumber) colour_[i] = std::clamp(values[i].number, 0.0f, 255.0f) / 255.0f;
    } else if (is(name, "show")) {
        setVisible(true, false);
    } else if (is(name, "center")) {
        // Uses the size set so far, so setPos has to come before it in a description: a width of
        // 200 gives x = (640 - 200) / 2 = 220.
        x_ = (kVirtualWidth - width_) / 2;
        y_ = (kVirtualHeight - height_) / 2;
    }
}
