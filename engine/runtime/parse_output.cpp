/*
 * Carries out the steps of a commit, sending bytes to the newest memory buffer or, with none on
 * the stack, to the caller by way of a pending buffer. A jump whose target is still ahead is
 * written as a zero word, and its position waits on the fix-up stack until the target is reached.
 * Such a position counts within the output active at that time, so the same output must be active
 * when the word is patched.
 */
#include "engine/runtime/parse_output.h"

#include <climits>
#include <cstring>

#include "engine/runtime/script_bytecode.h"

CompileOutput::CompileOutput(ParseWriteFn write, ParseTellFn tell, ParseSeekFn seek, void* context)
    : write_(write), tell_(tell), seek_(seek), context_(context) {}

bool CompileOutput::Buffer::grow(int64_t end) {
    // Positions are int32_t, so a write ending past INT32_MAX is refused and Buffer::write drops
    // it whole. Otherwise the size doubles from at least 64: an end of 200 gives 256.
    if (end > INT32_MAX) return false;
    size_t size = store.size() < 64 ? 64 : store.size();
    while (size < size_t(end)) size *= 2;
    store.resize(size);
    return true;
}

void CompileOutput::flush() {
    if (pending_.used == 0) return;
    write_(context_, pending_.store.data(), pending_.used);
    pending_.clear();
}

void CompileOutput::write(const void* bytes, int32_t count) {
    if (count <= 0) return;
    const uint8_t* from = static_cast<const uint8_t*>(bytes);
    if (depth_ > 0)
        buffers_[depth_ - 1].write(from, count);
    else if (write_)
        pending_.write(from, count);
}

void CompileOutput::emitWord(uint32_t w) {
    uint8_t b[4] = {uint8_t(w), uint8_t(w >> 8), uint8_t(w >> 16), uint8_t(w >> 24)};
    write(b, 4);
}

int32_t CompileOutput::tell() {
    if (depth_ > 0) return buffers_[depth_ - 1].position;
    // The caller's position counts only what was handed over, so waiting bytes go first.
    flush();
    return tell_ ? tell_(context_) : 0;
}

void CompileOutput::seek(int32_t position) {
    if (depth_ > 0) {
        buffers_[depth_ - 1].position = position < 0 ? 0 : position;
        return;
    }
    flush();
    if (seek_) seek_(context_, position, 0);
}

void CompileOutput::pushOutput() {
    if (depth_ == buffers_.size()) buffers_.emplace_back();
    buffers_[depth_++].clear();
}

void CompileOutput::swapOutput(int n) {
    if (n < 0 || size_t(n) >= depth_) return;
    std::swap(buffers_[depth_ - 1], buffers_[depth_ - 1 - size_t(n)]);
}

void CompileOutput::popOutput() {
    if (depth_ == 0) return;
    // The depth drops before the write, so the bytes land in the buffer below, or go to the caller
    // when this was the last.
    Buffer& top = buffers_[--depth_];
    write(top.store.data(), top.used);
}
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

void CompileOutput::run(const ParseStep* steps, size_t count, const uint8_t* bytes) {
    for (size_t i = 0; i < count; ++i)
        step(steps[i].action, steps[i].arg, bytes + steps[i].begin, steps[i].end - steps[i].begin);
    flush();
}

void CompileOutput::step(ParseAction action, int arg, const uint8_t* bytes, size_t count) {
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
        // The exit slot lies above the loop start on the fix-up stack. With start 10, slot 16,
        // base 0 and the output at 40, the opcode goes to 40, the word 10 to 41, and slot 16
        // receives 45, just past the loop.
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
        // The old slot must lead past this jump: with slot 12, base 0 and the opcode at 30, the
        // new slot is 31 and slot 12 receives 35.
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
