// The framework's widgets by the type names of interface descriptions.
#include "engine/runtime/shared/text_compare.h"
#include "tvx/interface/button.h"
#include "tvx/interface/interface_group.h"
#include "tvx/interface/scroll_pane.h"
#include "tvx/interface/scrollers.h"
#include "tvx/interface/slider.h"
#include "tvx/interface/static_widgets.h"

// Matches a description's type name, ignoring case, against the framework's own widget kinds and
// creates the first that fits with the given owner and item name. A null or unknown type name
// gives null, so a caller must check the result. makeGameChild falls back on this after the game's
// own kinds, so a name listed in both places, such as "Button", gives the game's widget there.
qx_InterfaceItem* makeFrameworkWidget(qx_InterfaceHost* owner, const char* typeName, const char* itemName) {
    if (!typeName) return nullptr;
    auto is = [&](const char* name) { return textCompareNoCase(typeName, name) == 0; };
    if (is("StaticGraphic")) return new qx_StaticGraphic(owner, itemName);
    if (is("StaticText")) return new qx_StaticText(owner, itemName);
    if (is("Group")) return new qx_InterfaceGroup(owner, itemName);
    if (is("ScrollPane")) return new qx_ScrollPane(owner, itemName);
    if (is("Button")) return new qx_Button(owner, itemName);
    if (is("Slider")) return new qx_Slider(owner, itemName);
    if (is("VerticalScroller")) return new qx_VerticalScroller(owner, itemName);
    if (is("HorizontalScroller")) return new qx_HorizontalScroller(owner, itemName);
    if (is("ScrollButton")) return new qx_ScrollButton(owner, itemName);
    return nullptr;
}
