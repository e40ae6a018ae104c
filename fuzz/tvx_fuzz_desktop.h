#pragma once
// What the interface-description fuzz targets share: a host that keeps the
// items a description registers and answers a 640 x 480 view and a pointer,
// and the desktop those items are read into and shown on.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/interface/aw_window.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/font_object.h"

template <class Host>
class FuzzDesktopHost : public Host {
public:
    qx_FontObject* findFont(const char*) override { return nullptr; }
    void registerInterfaceItem(qx_InterfaceItem* item) override {
        item->ref();
        items.push_back(item);
    }
    bool interfaceViewSize(int32_t& width, int32_t& height) override {
        width = viewWidth;
        height = viewHeight;
        return true;
    }
    bool windowPointer(ScreenPoint& point) override {
        point = ScreenPoint{pointerX, pointerY, 0};
        return true;
    }
    bool moveWindowPointer(int32_t x, int32_t y) override {
        pointerX = x, pointerY = y;
        return true;
    }
    bool centreWindowPointer() override { return moveWindowPointer(viewWidth / 2, viewHeight / 2); }

    // Reads the description into a new desktop and puts every top-level
    // item on it, shown.
    qx_Desktop* readDesktop(const uint8_t* data, size_t size) {
        auto* desktop = new qx_Desktop(this);
        desktop->ref();
        GodFileReader reader;
        reader.readBuffer(desktop, reinterpret_cast<const char*>(data), int32_t(size));
        const std::vector<qx_InterfaceItem*> read = items;
        for (qx_InterfaceItem* item : read) {
            item->setParent(desktop, 0);
            item->setVisible(true, true);
        }
        return desktop;
    }
    void releaseDesktop(qx_Desktop* desktop) {
        for (qx_InterfaceItem* item : items) item->deref();
        items.clear();
        desktop->deref();
    }

    std::vector<qx_InterfaceItem*> items;
    int32_t viewWidth = 640, viewHeight = 480;
    int32_t pointerX = 0, pointerY = 0;
};
