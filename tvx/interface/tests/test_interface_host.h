#pragma once
// The game object's side of the widgets, as the framework's game object
// gives it: fonts by name, no widget kinds of its own, top-level items kept
// by name (unnamed ones attached to the desktop), an interface view of a
// set size and a pointer that the test places.
#include <map>
#include <string>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/aw_window.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/font_object.h"
#include "tvx/interface/interface_host.h"

// The part every test host shares, over the host interface it stands for.
template <class Host>
class TestHostBase : public Host {
public:
    TestHostBase() {
        desktop = new qx_Desktop(this);
        desktop->ref();
    }
    ~TestHostBase() {
        for (auto& [name, item] : named) item->deref();
        named.clear();
        desktop->deref();
        for (auto& [name, font] : fonts) font->deref();
    }

    qx_FontObject* findFont(const char* name) override {
        auto it = fonts.find(name ? name : "");
        return it == fonts.end() ? nullptr : it->second;
    }
    void registerInterfaceItem(qx_InterfaceItem* item) override {
        if (!item) return;
        if (item->name().empty()) item->setParent(desktop, 0);
        item->ref();
        auto it = named.find(item->name());
        if (it != named.end()) {
            it->second->deref();
            it->second = item;
        } else {
            named.emplace(item->name(), item);
        }
    }
    bool interfaceViewSize(int32_t& width, int32_t& height) override {
        width = viewWidth;
        height = viewHeight;
        return true;
    }
    bool windowPointer(ScreenPoint& point) override {
        point = pointer;
        return true;
    }
    bool moveWindowPointer(int32_t x, int32_t y) override {
        pointer = ScreenPoint{x, y, 0};
        return true;
    }
    bool centreWindowPointer() override { return moveWindowPointer(viewWidth / 2, viewHeight / 2); }

    qx_InterfaceItem* item(const char* name) {
        auto it = named.find(name);
        return it == named.end() ? nullptr : it->second;
    }
    // A font without a glyph table.
    void addFont(const char* name) {
        auto* font = new qx_FontObject(name);
        font->ref();
        fonts[name] = font;
    }
    // A font over the named material: glyphs "A" and "B", each a cell of
    // 8 x 8 units of it.
    qx_FontObject* addGlyphFont(const char* name, const char* material) {
        addFont(name);
        qx_FontObject* font = fonts[name];
        const std::string text = std::string("material = \"") + material +
                                 "\" character_width = 8 character_height = 8 first_character = 65 number_characters = 2";
        GodFileReader().readBuffer(font, text.data(), int32_t(text.size()));
        return font;
    }

    qx_Desktop* desktop;
    std::map<std::string, qx_InterfaceItem*> named;
    std::map<std::string, qx_FontObject*> fonts;
    int32_t viewWidth = 640, viewHeight = 480;
    ScreenPoint pointer;
};

class TestInterfaceHost : public TestHostBase<qx_InterfaceHost> {
public:
    qx_InterfaceItem* createInterfaceItem(const char*, const char*) override { return nullptr; }
};
