// Interface descriptions from arbitrary bytes: read into a desktop as the
// game reads "interface.god", every top-level item shown on it, then
// driven by clicks, drags, keys and pointer moves over the whole screen and
// drawn as a frame would between them, scroll panes stepped and paged, and
// the tree released.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/tvx_fuzz_desktop.h"
#include "tvx/interface/scroll_pane.h"

namespace {

class FuzzHost : public FuzzDesktopHost<qx_InterfaceHost> {
public:
    qx_InterfaceItem* createInterfaceItem(const char*, const char*) override { return nullptr; }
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
    qx_Desktop* desktop = host.readDesktop(data, size);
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
        desktop->draw();
    }
    stepPanes(desktop, 0);
    desktop->draw();
    host.viewWidth = host.viewHeight = 0;
    desktop->onLeftDown(1, 1);
    desktop->onPointer(1, 1);
    host.releaseDesktop(desktop);
    return 0;
}
