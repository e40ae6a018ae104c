#include "engine/runtime/parse_output.h"

#include <cstring>

#include "engine/runtime/array_io.h"
#include "engine/runtime/script_bytecode.h"

CompileOutput::CompileOutput(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context)
    : write_(write), tell_(tell), seek_(seek), context_(context) {}

CompileOutput::~CompileOutput() = default;

void CompileOutput::write(const void* bytes, int32_t count) {
    if (count <= 0) return;
    if (!stack_.empty())
        stack_.back()->write(bytes, count);
    else if (write_)
        write_(context_, bytes, count);
}

void CompileOutput::emitWord(uint32_t w) {
    uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    write(b, 4);
}

int32_t CompileOutput::tell() {
    if (!stack_.empty()) return stack_.back()->Tell();
    return tell_ ? tell_(context_) : 0;
}

void CompileOutput::seek(int32_t position) {
    if (!stack_.empty())
        stack_.back()->Seek(position, 0);
    else if (seek_)
        seek_(context_, position, 0);
}

void CompileOutput::pushOutput() {
    if (spare_.empty()) {
        stack_.push_back(std::make_unique<ArrayIO>());
        return;
    }
    stack_.push_back(std::move(spare_.back()));
    spare_.pop_back();
}

void CompileOutput::recycle(std::unique_ptr<ArrayIO> buffer) {
    if (spare_.size() >= kMaxSpare || buffer->capacity() > kMaxSpareCapacity) return;
    // Back to what a new buffer holds: zeros, so that nothing of its past
    // shows through a gap a seek leaves.
    std::memset(buffer->buffer(), 0, size_t(buffer->Size()));
    buffer->truncate(0);
    buffer->Seek(0, 0);
    spare_.push_back(std::move(buffer));
}

void CompileOutput::swapOutput(int n) {
    size_t size = stack_.size();
    if (n < 0 || size_t(n) >= size) return;
    std::swap(stack_[size - 1], stack_[size - 1 - n]);
}

void CompileOutput::popOutput() {
    if (stack_.empty()) return;
    std::unique_ptr<ArrayIO> top = std::move(stack_.back());
    stack_.pop_back();
    top->Seek(0, 0);
    if (stack_.empty()) {
        if (write_ && top->Size() > 0) write_(context_, top->buffer(), top->Size());
    } else if (top->Size() > 0) {
        stack_.back()->write(top->buffer(), top->Size());
    }
    recycle(std::move(top));
}

void CompileOutput::discardBuffers() { stack_.clear(); }

// The grammar bounds the nesting that needs fix-ups, so a full or empty
// stack only follows a compile that already failed; its output is discarded.
void CompileOutput::push(int32_t position) {
    if (fixupCount_ < kMaxFixups) fixups_[fixupCount_++] = position;
}

int32_t CompileOutput::pop() { return fixupCount_ > 0 ? fixups_[--fixupCount_] : 0; }

void CompileOutput::patch(int32_t at) {
    int32_t p = tell();
    seek(at);
    emitWord(uint32_t(p - jumpBase_));
    seek(p);
}

void CompileOutput::run(ParseAction action, int arg, const uint8_t* bytes, size_t count) {
    switch (action) {
    case ParseAction::Emit:
        write(bytes, int32_t(count));
        break;
    case ParseAction::PushOutput:
        pushOutput();
        break;
    case ParseAction::SwapOutput:
        swapOutput(arg);
        break;
    case ParseAction::PopOutput:
        popOutput();
        break;
    case ParseAction::ReserveJump:
        push(tell());
        emitWord(0);
        break;
    case ParseAction::ResolveJump:
        patch(pop());
        break;
    case ParseAction::MarkLoopStart:
        push(tell());
        break;
    case ParseAction::EmitNextOffset:
        emitWord(uint32_t(tell() + 4 - jumpBase_));
        break;
    case ParseAction::CloseLoop: {
        int32_t q = pop();
        uint8_t jump = script_op::Jump;
        write(&jump, 1);
        int32_t r = pop();
        emitWord(uint32_t(r - jumpBase_));
        patch(q);
        break;
    }
    case ParseAction::ElseJump: {
        uint8_t jump = script_op::Jump;
        write(&jump, 1);
        int32_t q = pop();
        push(tell());
        emitWord(0);
        patch(q);
        break;
    }
    case ParseAction::JumpBaseZero:
        jumpBase_ = 0;
        break;
    case ParseAction::JumpBaseHere:
        jumpBase_ = tell();
        break;
    }
}
