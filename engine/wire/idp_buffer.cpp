#include "engine/wire/idp_buffer.h"

#include <cstddef>
#include <cstring>

#include "engine/wire/idp_recycle.h"

idp_BufShared::idp_BufShared(int n) : size(n > 0 ? n : 0) {
    data = static_cast<uint8_t*>(idp_takeBlock(allocation()));
    std::memset(data, 0, allocation());
}

idp_BufShared::~idp_BufShared() { idp_giveBlock(data, allocation()); }

void* idp_BufShared::operator new(std::size_t size) { return idp_takeBlock(size); }
void idp_BufShared::operator delete(void* p, std::size_t size) noexcept { idp_giveBlock(p, size); }
void* idp_BufStatus::operator new(std::size_t size) { return idp_takeBlock(size); }
void idp_BufStatus::operator delete(void* p, std::size_t size) noexcept { idp_giveBlock(p, size); }
void* idp_BufRep::operator new(std::size_t size) { return idp_takeBlock(size); }
void idp_BufRep::operator delete(void* p, std::size_t size) noexcept { idp_giveBlock(p, size); }

void idp_BufShared::finalize() {
    idp_giveBlock(data, allocation());
    data = nullptr;
}

const char* idp_typeName(int type) {
    static const char* const kNames[] = {"DATA", "OPEN", "CLOSE", "ACK", "DEFERRALS"};
    for (int bit = 0; bit < 5; ++bit)
        if (type & (1 << bit)) return kNames[bit];
    return nullptr;
}

idp_BufRep::idp_BufRep(int length)
    : status_(idp_Ref<idp_BufStatus>::fresh(new idp_BufStatus)),
      block_(idp_Ref<idp_BufShared>::fresh(new idp_BufShared(length))),
      data_(block_->data),
      length_(block_->size) {}

idp_BufRep::idp_BufRep(idp_BufShared* block, int offset, int length)
    : status_(idp_Ref<idp_BufStatus>::fresh(new idp_BufStatus)),
      block_(idp_Ref<idp_BufShared>::share(block)),
      data_(block->data + offset),
      length_(length) {}

idp_BufRep::idp_BufRep(idp_BufRep& of, int offset, int length)
    : block_(of.block_), data_(of.data_ + offset), length_(length), type_(of.type_) {
    if (!of.status_) of.status_ = idp_Ref<idp_BufStatus>::fresh(new idp_BufStatus);
    status_ = of.status_;
}

const uint8_t* idp_BufRep::bytesAt(int offset, int length) const {
    if (!block_ || !data_ || length < 0) return nullptr;
    ptrdiff_t start = (data_ - block_->data) + ptrdiff_t(offset);
    if (start < 0 || start + ptrdiff_t(length) > ptrdiff_t(block_->size)) return nullptr;
    return block_->data + start;
}

idp_Ref<idp_BufRep> idp_BufRep::makeWindow(idp_BufRep& of, int offset, int length) {
    if (!of.bytesAt(offset, length)) return nullptr;
    return idp_Ref<idp_BufRep>::fresh(new idp_BufRep(of, offset, length));
}

void idp_BufRep::setStatusObject(idp_BufStatus* status) {
    status_ = idp_Ref<idp_BufStatus>::share(status);
}

void idp_BufRep::finalize() {
    status_.reset();
    block_.reset();
    data_ = nullptr;
}

void idp_BufRep::setStatus(int status) {
    if (status_) status_->status = status;
}

int idp_BufRep::getStatus() const { return status_ ? status_->status : 0; }

idp_Ref<idp_Buffer> idp_newBuffer(int length) {
    if (length < 0) return nullptr;
    return idp_Ref<idp_Buffer>::fresh(new idp_BufRep(length));
}

idp_Ref<idp_Buffer> idp_newHeadroomBuffer(int length) {
    if (length < 0 || length == 0x7FFFFFFF) return nullptr;
    auto block = idp_Ref<idp_BufShared>::fresh(new idp_BufShared(length + 1));
    return idp_Ref<idp_Buffer>::fresh(new idp_BufRep(block.get(), 1, length));
}
