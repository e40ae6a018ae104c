#pragma once
// A widget with an ordered list of children, each held with a strong
// reference: the first is drawn first, the last is on top and is hit and
// offered the focus first.
#include <vector>

#include "tvx/interface/interface_item.h"

class qx_InterfaceGroup : public qx_InterfaceItem {
public:
    enum Position { kTop = 0, kBottom = 1 };

    qx_InterfaceGroup(qx_InterfaceHost* owner, const char* name);

    void finalize() override;
    void draw() override;
    void setVisible(bool visible, bool recursive) override;
    qx_InterfaceItem* itemAt(int32_t x, int32_t y) override;
    qx_InterfaceItem* getFocusTarget() override;
    virtual void moveChild(qx_InterfaceItem* child, int position);
    virtual void addChild(qx_InterfaceItem* child, int position);
    virtual void removeChild(qx_InterfaceItem* child);

    qx_InterfaceItem* findChild(const char* name);
    const std::vector<qx_InterfaceItem*>& children() const { return children_; }

    // Children from the description: the game's kinds first, then the
    // framework's by type name; each is attached on top once read.
    v_GODFileObject* createChild(const char* typeName, const char* label) override;
    void addChild(v_GODFileObject* child) override;

protected:
    // Drops the dead children, releasing them.
    void dropDead();
    // Draws the children that are shown.
    void drawChildren();

    std::vector<qx_InterfaceItem*> children_;
};

// The framework's widget of a type name (compared ignoring case), or null.
qx_InterfaceItem* makeFrameworkWidget(qx_InterfaceHost* owner, const char* typeName, const char* itemName);
