#pragma once
// A 320 x 240 window that is the interface's whole view, for the pixel tests
// of interface items: the white "glyphs" texture's material loaded, the
// host's view the window's size, and the host's desktop drawn without its
// pointer (centred, as the interface view has it).
#include "tvx/interface/tests/engine_frame.h"

template <class Host>
class InterfaceFrame : public EngineFrame {
protected:
    InterfaceFrame() : EngineFrame(320, 240) {}

    void SetUp() override {
        EngineFrame::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(textureMaterial("glyphs"), nullptr);
        host.viewWidth = 320;
        host.viewHeight = 240;
    }
    // Draws the desktop in a frame of its own and reads the picture back.
    void drawDesktop() {
        host.desktop->setDrawPointer(false);
        beginFrame(true);
        host.desktop->draw();
        endFrame();
    }

    Host host;
};
