/*
 * Keeps a widget's children in drawing order and passes drawing, visibility, hit tests and focus
 * queries down to them. The list owns one reference per entry, taken in addChild and given back
 * when the entry is removed or found dead. Items normally enter and leave through their own
 * setParent, which calls addChild and removeChild here and keeps the child's parent link in step
 * with the list.
 */
#include "tvx/interface/interface_group.h"

#include <algorithm>

#include "engine/runtime/shared/text_compare.h"

qx_InterfaceGroup::qx_InterfaceGroup(qx_InterfaceHost* owner, const char* name) : qx_InterfaceItem(owner, name) {}

void qx_InterfaceGroup::dropDead() {
    auto dead = [](qx_InterfaceItem* child) {
        // A dead child may still sit in the list, because the list's reference keeps its memory;
        // releasing it here is what lets it go.
        if (!child->isDead()) return false;
        child->deref();
        return true;
    };
    children_.erase(std::remove_if(children_.begin(), children_.end(), dead), children_.end());
}

void qx_InterfaceGroup::finalize() {
    std::vector<qx_InterfaceItem*> children;
    // The list is emptied first because setParent below calls back into removeChild, which would
    // otherwise edit the vector this loop walks.
    children.swap(children_);
    for (qx_InterfaceItem* child : children) {
        if (child->isDead()) {
            child->deref();
            continue;
        }
        // setParent (none) finds nothing to remove here; the list's
        // reference goes with the list.
        child->setParent(nullptr, 0);
        child->deref();
    }
    qx_InterfaceItem::finalize();
}

void qx_InterfaceGroup::drawChildren() {
    dropDead();
    // A child's drawing may change the list (a menu hiding itself).
    const std::vector<qx_InterfaceItem*> children = children_;
    // The copy holds plain pointers, so each gets a reference until the loop is over; a child
    // removed or killed by another's drawing can then still be asked isDead.
    for (qx_InterfaceItem* child : children) child->ref();
    for (qx_InterfaceItem* child : children)
        if (!child->isDead() && child->isShown()) child->draw();
    for (qx_InterfaceItem* child : children) child->deref();
}

void qx_InterfaceGroup::draw() { drawChildren(); }

void qx_InterfaceGroup::setVisible(bool visible, bool recursive) {
    qx_InterfaceItem::setVisible(visible, recursive);
    if (!recursive) return;
    for (qx_InterfaceItem* child : children_)
        if (!child->isDead()) child->setVisible(visible, true);
}

qx_InterfaceItem* qx_InterfaceGroup::itemAt(int32_t x, int32_t y) {
    dropDead();
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        qx_InterfaceItem* child = *it;
        if (!child->isShown()) continue;
        // The point is handed on relative to the child's corner: x 130 in this group is x 30 for a
        // child at x 100.
        if (qx_InterfaceItem* hit = child->itemAt(x - child->x(), y - child->y())) return hit;
    }
    return nullptr;
}

qx_InterfaceItem* qx_InterfaceGroup::getFocusTarget() {
    dropDead();
    for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
        qx_InterfaceItem* child = *it;
        if (!child->isShown()) continue;
        // The answer is the direct child that has a target somewhere in it, not the nested target
        // itself.
        if (child->getFocusTarget()) return child;
    }
    return nullptr;
}

void qx_InterfaceGroup::addChild(qx_InterfaceItem* child, int position) {
    dropDead();
    if (!child || (position != kTop && position != kBottom)) return;
    // Only the list entry is made here; the child's link to its parent is set by setParent before
    // it calls this.
    child->ref();
    if (position == kTop)
        children_.push_back(child);
    else
        children_.insert(children_.begin(), child);
}

void qx_InterfaceGroup::removeChild(qx_InterfaceItem* child) {
    dropDead();
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return;
    children_.erase(it);
    // This may be the last reference, so a caller that goes on using the child must hold its own,
    // as setParent does.
    child->deref();
}

void qx_InterfaceGroup::moveChild(qx_InterfaceItem* child, int position) {
    // Another position leaves the child where it was, in the list.
    if (position != kTop && position != kBottom) return;
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it != children_.end()) {
        // The entry is taken out and put back without touching the count, since the list's
        // reference moves with it.
        children_.erase(it);
        if (position == kTop)
            children_.push_back(child);
        else
            children_.insert(children_.begin(), child);
    }
    // The same move is repeated up the tree, so raising a button also raises the window that
    // contains it.
    if (qx_InterfaceGroup* parent = this->parent()) parent->moveChild(this, position);
}

qx_InterfaceItem* qx_InterfaceGroup::findChild(const char* name) {
    const char* wanted = name ? name : "";
    for (qx_InterfaceItem* child : children_)
        if (!child->isDead() && textCompareNoCase(child->name().c_str(), wanted) == 0) return child;
    return nullptr;
}

v_GODFileObject* qx_InterfaceGroup::createChild(const char* typeName, const char* label) {
    qx_InterfaceItem* item = owner_ ? owner_->createInterfaceItem(typeName, label) : nullptr;
    if (!item) item = makeFrameworkWidget(owner_, typeName, label);
    return item;
}

void qx_InterfaceGroup::addChild(v_GODFileObject* child) {
    if (!child) return;
    // A born item: the list's reference is its first.
    static_cast<qx_InterfaceItem*>(child)->setParent(this, kTop);
}
