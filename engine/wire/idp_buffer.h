#pragma once
// Buffers: reference-counted windows onto shared blocks of bytes, each with
// a type, a priority and a status that every window of one buffer shares.
#include <cstddef>
#include <cstdint>

#include "engine/runtime/shared/refcount.h"
#include "engine/wire/idp_ref.h"

// Type bits.
namespace idp_BufType {
constexpr int DATA = 0x01;
constexpr int OPEN = 0x02;
constexpr int CLOSE = 0x04;
constexpr int ACK = 0x08;
constexpr int DEFERRALS = 0x10;
}  // namespace idp_BufType

// Status values.
namespace idp_BufStatusValue {
constexpr int QUEUED = 1;
constexpr int SENT = 2;
constexpr int RECEIVED = 4;  // also: acknowledged
constexpr int FAILED = 8;
}  // namespace idp_BufStatusValue

// The shared bytes.
class idp_BufShared : public u_Refcount {
public:
    explicit idp_BufShared(int size);
    ~idp_BufShared() override;
    void finalize() override;
    // Blocks and their bytes come from the blocks this thread gave back.
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    uint8_t* data = nullptr;
    int size = 0;

private:
    std::size_t allocation() const { return size > 0 ? std::size_t(size) : 1; }
};

// The status that every window of a buffer shares.
class idp_BufStatus : public u_Refcount {
public:
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    int status = idp_BufStatusValue::QUEUED;
};

class idp_Buffer : public u_Refcount {
public:
    virtual const void* getData() const = 0;
    virtual void* getData() = 0;
    virtual void setPriority(int priority) = 0;
    virtual void setStatus(int status) = 0;
    virtual void setType(int type) = 0;
    virtual int getPriority() const = 0;
    virtual int getLength() const = 0;
    virtual int getStatus() const = 0;
    virtual int getType() const = 0;
    virtual const char* getTypeName() const = 0;
};

// The name of the lowest of the five type bits that is set, or null.
const char* idp_typeName(int type);

class idp_BufRep : public idp_Buffer {
public:
    // A new block of `length` bytes with a status of its own.
    explicit idp_BufRep(int length);
    // `length` bytes of `block` from `offset`, with a status of its own.
    // The range must lie inside the block (see makeWindow).
    idp_BufRep(idp_BufShared* block, int offset, int length);
    static void* operator new(std::size_t size);
    static void operator delete(void* p, std::size_t size) noexcept;

    // A window onto `of`: `length` bytes from `offset` bytes after its first
    // byte (the offset may be negative, down to the start of the block); it
    // shares the block, the status and the type. Null when the range leaves
    // the block.
    static idp_Ref<idp_BufRep> makeWindow(idp_BufRep& of, int offset, int length);
    // The first of `length` bytes from `offset` bytes after this buffer's
    // first byte (as makeWindow counts); null when the range leaves the block.
    const uint8_t* bytesAt(int offset, int length) const;
    // Makes this buffer share `status` from now on.
    void setStatusObject(idp_BufStatus* status);
    idp_BufStatus* statusObject() const { return status_.get(); }
    idp_BufShared* block() const { return block_.get(); }

    void finalize() override;
    const void* getData() const override { return data_; }
    void* getData() override { return data_; }
    void setPriority(int priority) override { priority_ = priority; }
    void setStatus(int status) override;
    void setType(int type) override { type_ = type; }
    int getPriority() const override { return priority_; }
    int getLength() const override { return length_; }
    int getStatus() const override;
    int getType() const override { return type_; }
    const char* getTypeName() const override { return idp_typeName(type_); }

    // The handle given to the game module is this cell's address; the cell
    // holds the buffer's own address.
    void* handleCell = static_cast<idp_Buffer*>(this);

private:
    idp_BufRep(idp_BufRep& of, int offset, int length);

    idp_Ref<idp_BufStatus> status_;
    idp_Ref<idp_BufShared> block_;
    uint8_t* data_ = nullptr;
    int length_ = 0;
    int priority_ = 1;
    int type_ = 0;
};

// A new buffer of `length` bytes (status 1, priority 1, type 0); null for a
// negative length.
idp_Ref<idp_Buffer> idp_newBuffer(int length);
// What a transport's newBuffer makes: `length` bytes with one byte of
// headroom in front, where the UDP transport puts the datagram's type.
idp_Ref<idp_Buffer> idp_newHeadroomBuffer(int length);
// Hands a buffer to the game module: the address of its handle cell, the
// reference passing with it; null for null. Every buffer is an idp_BufRep.
inline void* idp_handOut(idp_Ref<idp_Buffer> buffer) {
    auto* rep = static_cast<idp_BufRep*>(buffer.release());
    return rep ? &rep->handleCell : nullptr;
}
// The buffer behind a handle given to the game module.
inline idp_Buffer* idp_bufferFromHandle(void* handle) {
    return handle ? static_cast<idp_Buffer*>(*static_cast<void**>(handle)) : nullptr;
}
