#include "tvx/interface/load_screen.h"

void tvx_LoadScreen::setVisible(bool visible, bool recursive) {
    if (visible) setProgress(0);
    tvx_InterfaceGroup::setVisible(visible, recursive);
}

void tvx_LoadScreen::setProgress(int percent) {
    if (qx_InterfaceItem* bar = findChild("loadlevel")) bar->setSize(float(percent) * 0.54f, float(bar->height()));
}
