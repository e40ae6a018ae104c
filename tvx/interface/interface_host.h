#pragma once
// What the widgets ask of the game object that owns them: its fonts, its
// own widget kinds, the registration of top-level items, the interface
// view and the window's pointer. The game object outlives its widgets (it
// destroys the desktop first), so items keep it as a plain pointer.
#include <cstdint>

class qx_FontObject;
class qx_InterfaceItem;
struct ScreenPoint;

class qx_InterfaceHost {
public:
    // Null when no font of that name is registered.
    virtual qx_FontObject* findFont(const char* name) = 0;
    // The game's own widget kinds; null for a type it does not make.
    virtual qx_InterfaceItem* createInterfaceItem(const char* typeName, const char* itemName) = 0;
    virtual void registerInterfaceItem(qx_InterfaceItem* item) = 0;
    // The interface view's size in pixels; false without a view.
    virtual bool interfaceViewSize(int32_t& width, int32_t& height) = 0;
    // The window's pointer in client pixels (journaled); false in relative
    // pointer mode or without a window.
    virtual bool windowPointer(ScreenPoint& point) = 0;
    // Moves the window's cursor to a client position, or to the centre.
    virtual bool moveWindowPointer(int32_t x, int32_t y) = 0;
    virtual bool centreWindowPointer() = 0;

protected:
    ~qx_InterfaceHost() = default;
};
