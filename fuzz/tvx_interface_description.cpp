// Interface descriptions from arbitrary bytes: read into a desktop as the
// game reads "interface.god", every top-level item shown on it, then
// driven by clicks, drags, keys and pointer moves over the whole screen,
// scroll panes stepped and paged, and the tree released.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/runtime/shared/god_reader.h"
#include "tvx/interface/aw_window.h"
#include "tvx/interface/desktop.h"
#include "tvx/interface/font_object.h"
#include "tvx/interface/scroll_pane.h"

namespace {

class FuzzHost : public qx_InterfaceHost {
public:
    qx_FontObject* findFont(const char*) override { return nullptr; }
    qx_InterfaceItem* createInterfaceItem(const char*, const char*) override { return nullptr; }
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

    std::vector<qx_InterfaceItem*> items;
    int32_t viewWidth = 640, viewHeight = 480;
    int32_t pointerX = 0, pointerY = 0;
};

void stepPanes(qx_InterfaceItem* item, int depth) {
    auto* group = dynamic_cast<qx_InterfaceGroup*>(item);
    if (!group || depth > 64) return;
    if (auto* pane = dynamic_cast<qx_ScrollPane*>(group)) {
        pane->setScrollFraction(0.5f, 0.5f);
        pane->scrollForward(true, true);
        pane->pageForward(false);
        pane->pageBack(true);
        pane->scrollBack(true, true);
        (void)pane->getVisibleFraction();
    }
    const std::vector<qx_InterfaceItem*> children = group->children();
    for (qx_InterfaceItem* child : children) stepPanes(child, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzHost host;
    auto* desktop = new qx_Desktop(&host);
    desktop->ref();
    GodFileReader reader;
    reader.readBuffer(desktop, reinterpret_cast<const char*>(data), int32_t(size));
    for (qx_InterfaceItem* item : host.items) {
        item->setVisible(true, true);
        item->setParent(desktop, 0);
    }
    for (int32_t y = 0; y < 480; y += 37) {
        for (int32_t x = 0; x < 640; x += 53) {
            host.pointerX = x, host.pointerY = y;
            desktop->onPointer(x, y);
            desktop->onLeftDown(x, y);
            desktop->onMouseMove(x + 7, y + 11);
            desktop->onLeftUp(x + 7, y + 11);
            desktop->onRightDown(x, y);
            desktop->onRightUp(x, y);
        }
        desktop->onKey(uint32_t('a' + y % 26), 65 + y % 26);
    }
    stepPanes(desktop, 0);
    host.viewWidth = host.viewHeight = 0;
    desktop->onLeftDown(1, 1);
    desktop->onPointer(1, 1);
    for (qx_InterfaceItem* item : host.items) item->deref();
    desktop->deref();
    return 0;
}
