#pragma once
// The base of every widget: a counted item of a 640 x 480 virtual screen,
// configured from an interface description, held by its parent group and
// holding its parent weakly.
#include <cstdint>
#include <string>

#include "engine/runtime/shared/refcount.h"
#include "tvx/interface/interface_host.h"
#include "tvx/interface/weak_ref.h"
#include "vorn2/engine.h"
#include "vorn2/god.h"

class qx_InterfaceGroup;
class qx_Desktop;
class qx_FontObject;
class BitmapFont;

constexpr int32_t kVirtualWidth = 640;
constexpr int32_t kVirtualHeight = 480;

// A number of a description or of the game as whole virtual units: cut
// toward zero and held within about a million units either way, so that
// the sums that place, centre, scroll and hit-test items stay within 32
// bits, even down the deepest tree a description holds.
int32_t toInterfaceUnits(float value);

class qx_InterfaceItem : public u_Refcount, public v_GODFileObject {
public:
    qx_InterfaceItem(qx_InterfaceHost* owner, const char* name);
    ~qx_InterfaceItem() override;

    void finalize() override;
    virtual void setParent(qx_InterfaceGroup* group, int position);
    virtual void draw() {}
    virtual void setColor(int red, int green, int blue, int alpha);
    virtual void setVisible(bool visible, bool recursive);
    virtual void reorder(int position);
    virtual bool captureMouse();
    virtual bool releaseMouse();
    virtual void takeFocus();
    virtual void releaseFocus();
    // rect: left, top, right, bottom; scale (x, y) when given.
    virtual void toScreen(float rect[4], float* scale);
    virtual void setText(const char* text);
    virtual void setFont(qx_FontObject* font);
    virtual bool isShown();
    virtual void onMouseMove(int32_t, int32_t) {}
    virtual void onLeftDown(int32_t, int32_t) {}
    virtual void onLeftUp(int32_t, int32_t) {}
    virtual void onRightDown(int32_t, int32_t) {}
    virtual void onRightUp(int32_t, int32_t) {}
    virtual void onMiddleDown(int32_t, int32_t) {}
    virtual void onMiddleUp(int32_t, int32_t) {}
    virtual void onKey(uint32_t, int32_t) {}
    virtual void onPointer(int32_t, int32_t) {}
    virtual void onFocusLost() {}
    virtual void onFocusGained() {}
    virtual void getEffectiveColor(float rgba[4]);
    virtual qx_FontObject* getEffectiveFont();
    virtual qx_InterfaceItem* itemAt(int32_t x, int32_t y);
    virtual qx_InterfaceItem* getFocusTarget() { return nullptr; }

    // Description keys, compared ignoring case.
    void setProperty(const char* name, const v_GODValue* value, int32_t kind) override;
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;

    void setPosition(float x, float y);
    void setSize(float width, float height);
    qx_Desktop* getDesktop();
    // The parent while it lives.
    qx_InterfaceGroup* parent() const;
    // The root of the item's tree (itself without a parent).
    qx_InterfaceItem* root();
    // The item's position from its root's origin.
    void offsetFromRoot(int32_t& x, int32_t& y);

    const std::string& name() const { return name_; }
    const std::string& text() const { return text_; }
    bool hidden() const { return hidden_; }
    const float* colour() const { return colour_; }
    int32_t x() const { return x_; }
    int32_t y() const { return y_; }
    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    qx_FontObject* font() const { return font_; }
    MaterialRef* material() const { return material_; }
    qx_InterfaceHost* owner() const { return owner_; }

protected:
    // The material of that name (made when missing), referenced; the one
    // held before is released.
    void setMaterial(MaterialRef*& slot, const char* name);
    static void releaseMaterial(MaterialRef*& slot);
    // The screen rectangle and scale of this item as its parent draws it.
    void screenRect(float rect[4], float scale[2]);
    // Fills a rectangle (drawing coordinates) with a material at depth 20
    // in the effective colour.
    void fillRect(MaterialRef* material, const float rect[4]);
    // The effective font's glyph table, null without one.
    BitmapFont* effectiveBitmap();

    bool hidden_ = true;
    std::string name_;
    float colour_[4] = {1, 1, 1, 1};
    int32_t x_ = 0, y_ = 0;
    int32_t width_ = 0, height_ = 0;
    qx_FontObject* font_ = nullptr;
    MaterialRef* material_ = nullptr;
    qx_InterfaceHost* owner_;
    WeakRef<qx_InterfaceGroup> parent_;
    std::string text_;
};

// A counted reference that the holder releases once.
inline void refItem(u_RefcountBase* object) {
    if (object) object->ref();
}
inline void derefItem(u_RefcountBase* object) {
    if (object) object->deref();
}
