#pragma once
// The root part of every engine object handed to the game module as a
// handle: it holds its own address, and the handle is that address.

struct vornOBJ {
    vornOBJ* self;

    vornOBJ() : self(this) {}
    // A copy is a new object with an address of its own.
    vornOBJ(const vornOBJ&) : self(this) {}
    vornOBJ& operator=(const vornOBJ&) { return *this; }
};
