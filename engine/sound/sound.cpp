/*
 * Fills in a sound's description one property at a time and loads or drops its samples on demand.
 * setProperty stores the file name and the looping flag that loadWave reads, so changing them
 * while data is present affects the samples only after a deactivate and a new activate. These
 * steps share one recursive mutex.
 */
#include "engine/sound/sound.h"

#include <cstring>

#include "engine/runtime/file_io.h"
#include "vorn2/runtime.h"

namespace {

const SoundLoadSettings kClientSettings{};

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

}  // namespace

// The loop ends at the first difference or at the end of the shorter name. The last comparison
// then holds only if both ended: "Step" against "steps" leaves 0 against 's' and fails.
bool soundNamesEqual(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b)) return false;
    return *a == *b;
}

qx_Sound::qx_Sound(const char* name, int32_t index, const SoundLoadSettings* settings)
    : index(index), settings_(settings ? settings : &kClientSettings), name_(name ? name : "") {}

qx_Sound::~qx_Sound() = default;

void qx_Sound::setProperty(const char* key, const v_GODValue* value, int32_t kind) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (kind == kGodString) {
        if (std::strcmp(key, "filename") == 0) fileName_ = std::string("sounds\\") + value->text;
        return;
    }
    if (kind != kGodNumber) return;
    float v = value->number;
    // Truncation of a float outside the 32-bit range is undefined; such
    // values saturate.
    auto trunc = [](double x) -> int32_t {
        // NaN is the one value unequal to itself; it becomes 0.
        if (!(x == x)) return 0;
        if (x >= 2147483647.0) return INT32_MAX;
        if (x <= -2147483648.0) return INT32_MIN;
        return int32_t(x);
    };
    // Keeps the low byte and does not clamp: 300 is stored as 44, and -1 as 255.
    auto low8 = [&](float x) { return uint8_t(uint32_t(trunc(x)) & 0xFF); };
    // An unknown key changes nothing. play_once_within is squared before truncation, so 2.5 is
    // stored as 6.
    if (std::strcmp(key, "max_distance") == 0)
        maxDistance = trunc(v);
    else if (std::strcmp(key, "min_distance") == 0)
        minDistance = trunc(v);
    else if (std::strcmp(key, "play_once_within") == 0)
        playOnceWithin = trunc(v * v);
    else if (std::strcmp(key, "importance") == 0)
        importance = trunc(v);
    else if (std::strcmp(key, "max_channels") == 0)
        maxChannels = low8(v);
    else if (std::strcmp(key, "max_volume") == 0)
        maxVolume = low8(v);
    else if (std::strcmp(key, "rate_min") == 0)
        rateMin = trunc(v);
    else if (std::strcmp(key, "rate_max") == 0)
        rateMax = trunc(v);
    else if (std::strcmp(key, "play_style") == 0)
        playStyle = low8(v);
    else if (std::strcmp(key, "ambient") == 0)
        ambient = v != 0.0f;
    else if (std::strcmp(key, "looping") == 0)
        looping = v != 0.0f;
    else if (std::strcmp(key, "directional") == 0)
        directional = v != 0.0f;
}

bool qx_Sound::activate() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!data_) loadWave();
    return data_ != nullptr;
}

// Rate, bit depth and sample count keep their last values; only the data goes. data_ has to be
// cleared as well, since activate loads only when it is null.
void qx_Sound::deactivate() {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    samples_.reset();
    data_ = nullptr;
}

bool qx_Sound::isNamed(const char* name) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    return name && soundNamesEqual(name, name_.c_str());
}

char* qx_Sound::copyName(char* buffer, int size) {
    std::lock_guard<std::recursive_mutex> hold(mutex_);
    if (!buffer || size < 1) return buffer;
    size_t n = name_.size() < size_t(size - 1) ? name_.size() : size_t(size - 1);
    std::memcpy(buffer, name_.data(), n);
    buffer[n] = 0;
    return buffer;
}

void qx_Sound::loadWave() {
    FileIO file(fileName_.c_str(), 0);
    WaveReadOptions options;
    options.headerOnly = settings_->server;
    options.looping = looping;
    options.reduceTo8Bits = settings_->quality != 2;
    WaveSamples wave;
    const char* why = "";
    if (!readWave(file, options, wave, why)) {
        // A failed read leaves the former fields alone, so data_ stays null and activate returns
        // false.
        if (file.Status() == 0) slog("^1%s: %s", fileName_.c_str(), why);
        return;
    }
    rate_ = wave.rate;
    bits_ = wave.bits;
    count_ = wave.count;
    // Ownership passes to a shared pointer that frees through FreeDeleter. data_ repeats the
    // address as an atomic, which lets isActivated test it without the mutex.
    samples_ = std::shared_ptr<const uint8_t>(wave.data.release(), FreeDeleter{});
    data_ = samples_.get();
}
