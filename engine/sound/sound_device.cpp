/*
 * Moves mixed audio from the mixer into the platform output. Opening makes the output first, then
 * sizes the buffers and sets the mixer's format, and sets open_ last, all under lock_. pump does
 * nothing until then; it renders and queues until enough is waiting. Without a pump thread, the
 * owner has to call pump regularly. Joining the thread happens outside the lock during shutdown,
 * because the thread's own pump needs that lock to finish.
 */
#include "engine/sound/sound_device.h"

#include <string>

#include "engine/sound/sound_mixer.h"
#include "platform/sleep.h"
#include "vorn2/runtime.h"

PumpedSoundDevice::~PumpedSoundDevice() { joinPumpThread(); }

void PumpedSoundDevice::configure(uint32_t milliseconds) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    // The open calls size their buffers from this length, so it must not change under them.
    if (open_) return;
    bufferLength_ = milliseconds < 10 ? 10 : milliseconds > 300 ? 300 : milliseconds;
}

bool PumpedSoundDevice::openOutput(uint32_t rate, uint32_t bits) {
    plat::AudioOutputSpec spec = outputSpec;
    spec.rate = rate;
    spec.bits = bits;
    spec.channels = 2;
    std::string note;
    output_ = plat::openAudioOutput(spec, note);
    if (!note.empty()) slog("sound output: %s", note.c_str());
    return output_ != nullptr;
}

void PumpedSoundDevice::startPumpThread(uint32_t sleepMs) {
    // Assigning over a std::thread that is still joinable terminates the process.
    joinPumpThread();
    // Set before the thread exists; otherwise its loop could read false and end at once.
    pumping_ = true;
    // The thread's first pump waits for the lock that the opener holds.
    thread_ = std::thread([this, sleepMs] {
        while (pumping_) {
            pump();
            plat::sleepMilliseconds(sleepMs);
        }
    });
}

void PumpedSoundDevice::joinPumpThread() {
    // A thread cannot join itself, so a call from the pump thread returns without waiting.
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void PumpedSoundDevice::stop() {
    // The crash path may run while the pump thread holds the lock: wait for
    // it a while, and end the thread without the lock only if it never comes.
    bool locked = lock_.try_lock();
    // Fifty tries 5 ms apart, so roughly a quarter of a second at least before giving up.
    for (int i = 0; i < 50 && !locked; ++i) {
        plat::sleepMilliseconds(5);
        locked = lock_.try_lock();
    }
    signalPumpThread();
    open_ = false;
    if (!locked) {
        // Joining could wait forever on a thread stuck with the lock, and destroying a joinable
        // std::thread would terminate the process.
        if (thread_.joinable()) thread_.detach();
        return;
    }
    // Released before the join, since the thread may be waiting for this lock inside pump.
    lock_.unlock();
    joinPumpThread();
}

// ---- ring device

bool win_DirectSound::open(uint32_t rate, uint32_t bits, SoundMixer* mixer, void* window, bool threaded) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!window || open_ || !mixer) return false;
    if (!openOutput(rate, bits)) return false;
    window_ = window;
    bytesPerFrame_ = (bits / 8) * 2;
    // Bytes for the buffer length, rounded up to a multiple of 16: 50 ms at 44100 Hz and 16 bits
    // is 8820, which becomes 8832. The product is taken in 64 bits so it cannot wrap at 32.
    target_ = uint32_t(((uint64_t(bufferLength_) * bytesPerFrame_ * rate) / 1000 + 15) & ~uint64_t(15));
    ring_.assign(size_t(target_) * 2, 0);
    writePosition_ = 0;
    mixer->setFormat(rate, bits);
    mixer_ = mixer;
    // Sleeps at most half the buffer length, so the queue is refilled before it runs dry: 10 ms
    // gives 5, 50 ms gives 20.
    if (threaded) startPumpThread(bufferLength_ / 2 < 20 ? bufferLength_ / 2 : 20);
    open_ = true;
    return true;
}

// Tops the queue up to target_, in whole frames: with 8832 wanted and 6000 queued, the answer is
// 2832.
uint32_t win_DirectSound::bytesToWrite() {
    uint32_t ring = uint32_t(ring_.size());
    uint32_t queued = output_->queuedBytes();
    if (queued >= target_) return 0;
    uint32_t n = target_ - queued;
    uint32_t free = queued >= ring ? 0 : ring - queued;
    if (n > free) n = free;
    return n - n % bytesPerFrame_;
}

void win_DirectSound::pump() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!open_) return;
    uint32_t n = bytesToWrite();
    uint32_t ring = uint32_t(ring_.size());
    while (n > 0) {
        // Each region stops at the ring's end, because render needs contiguous memory. In a ring
        // of 17664 bytes at position 16000, a request for 2832 becomes 1664 and then 1168.
        uint32_t region = ring - writePosition_ < n ? ring - writePosition_ : n;
        mixer_->render(ring_.data() + writePosition_, region);
        if (!output_->queue(ring_.data() + writePosition_, region)) return;
        writePosition_ += region;
        if (writePosition_ >= ring) writePosition_ -= ring;
        n -= region;
    }
}

void win_DirectSound::close() {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!open_) return;
        signalPumpThread();
        mixer_->clearChannels();
        mixer_ = nullptr;
        output_.reset();
        ring_.clear();
        window_ = nullptr;
        open_ = false;
    }
    // Until the pump thread has really ended, the mixer it renders from must
    // stay.
    joinPumpThread();
}

// ---- block device

bool win_Wave::open(uint32_t rate, uint32_t bits, SoundMixer* mixer, void*, bool threaded) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (open_ || !mixer) return false;
    rate_ = rate;
    bits_ = bits;
    bytesPerFrame_ = (bits / 8) * 2;
    if (!openOutput(rate, bits)) return false;
    mixer->setFormat(rate, bits);
    uint32_t count = bufferLength_ / 15;
    blockCount_ = count < 1 ? 1 : count > 64 ? 64 : count;
    // Fifteen milliseconds of audio, rounded up to a multiple of 16: 2646 bytes at 44100 Hz and 16
    // bits become 2656.
    blockBytes_ = uint32_t(((uint64_t(bytesPerFrame_) * rate * 3 * 5) / 1000 + 15) & ~uint64_t(15));
    blocks_.assign(size_t(blockCount_) * blockBytes_, 0);
    current_ = 0;
    mixer_ = mixer;
    if (threaded) startPumpThread(15);
    open_ = true;
    return true;
}

void win_Wave::pump() {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (!open_) return;
    // A block is free while the output holds fewer than all blocks' bytes.
    const uint64_t capacity = uint64_t(blockCount_) * blockBytes_;
    while (uint64_t(output_->queuedBytes()) + blockBytes_ <= capacity) {
        uint8_t* block = blocks_.data() + size_t(current_) * blockBytes_;
        mixer_->render(block, blockBytes_);
        if (!output_->queue(block, blockBytes_)) return;
        current_ = current_ + 1 == blockCount_ ? 0 : current_ + 1;
    }
}

void win_Wave::close() {
    {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        if (!open_) return;
        mixer_->clearChannels();
        mixer_ = nullptr;
        signalPumpThread();
        // What is queued plays out: up to 100 looks, 10 ms apart.
        for (int i = 0; i < 100 && output_->queuedBytes() > 0; ++i) plat::sleepMilliseconds(10);
        output_.reset();
        blocks_.clear();
        // The lock was held throughout the wait, so a pump that was blocked on it now finds open_
        // false and never touches the null mixer_.
        open_ = false;
    }
    joinPumpThread();
}
