#include "tvx/framework/config_data.h"

#include <cstring>
#include <string>
#include <vector>

#include "vorn2/runtime.h"

namespace {

std::string& root() {
    static std::string text;
    return text;
}

std::string makeRoot(const char* maker, const char* game) {
    return std::string("Software\\") + (maker ? maker : "") + "\\" + (game ? game : "") + "\\";
}

size_t roundUp4(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace

void ConfigTransfer::item(void* data, size_t bytes) {
    switch (mode) {
        case kFill:
            std::memcpy(cursor, data, bytes);
            cursor += bytes;
            break;
        case kLoad:
            std::memcpy(data, cursor, bytes);
            cursor += bytes;
            break;
        case kSizeQuery:
            size += bytes;
            break;
    }
    ++count;
}

void ConfigData::setRootKey(const char* maker, const char* game) {
    root() = maker && game ? makeRoot(maker, game) : std::string();
}

const char* ConfigData::rootKey() { return root().c_str(); }

ConfigData::ConfigData(const char* section, const char* valueName) {
    setPath((root() + (section ? section : "")).c_str(), valueName);
}

ConfigData::ConfigData(const char* maker, const char* game, const char* section, const char* valueName) {
    setPath((makeRoot(maker, game) + (section ? section : "")).c_str(), valueName);
}

ConfigData::~ConfigData() { close(); }

// Key path and value name share one buffer; a pair that does not fit is
// refused whole (a cut path would name some other key).
void ConfigData::setPath(const char* keyPath, const char* valueName) {
    if (!valueName) valueName = "";
    size_t pathLength = std::strlen(keyPath), nameLength = std::strlen(valueName);
    if (pathLength + nameLength + 2 > kPathSize) {
        slog("^1Registry key \"%.64s...\" with value \"%.64s\" is too long (%zu characters, at most %zu)",
             keyPath, valueName, pathLength + nameLength, kPathSize - 2);
        path_[0] = '\0';
        path_[1] = '\0';
        valueName_ = path_ + 1;
        return;
    }
    std::memcpy(path_, keyPath, pathLength + 1);
    valueName_ = path_ + pathLength + 1;
    std::memcpy(valueName_, valueName, nameLength + 1);
}

void ConfigData::close() {
    key_.close();
    state_ = kClosed;
}

bool ConfigData::openRead() {
    if (state_ == kOpenRead) return true;
    close();
    if (!key_.open(path_)) return false;
    state_ = kOpenRead;
    return true;
}

bool ConfigData::openWrite() {
    if (state_ == kOpenWrite) return true;
    close();
    if (!key_.create(path_)) return false;
    state_ = kOpenWrite;
    return true;
}

bool ConfigData::load() { return read(valueName_); }

bool ConfigData::read(const char* valueName) {
    if (state_ == kClosed && !openRead()) return false;
    plat::RegistryValue value;
    if (!key_.query(valueName, value)) return false;
    // A value of another size is not this record's: loading it would read
    // past its end or leave items half set.
    ConfigTransfer query;
    transfer(query);
    if (value.data.size() != query.size) return false;
    std::vector<uint8_t> buffer(roundUp4(value.data.size()));
    if (!value.data.empty()) std::memcpy(buffer.data(), value.data.data(), value.data.size());
    ConfigTransfer load;
    load.mode = ConfigTransfer::kLoad;
    load.cursor = buffer.data();
    transfer(load);
    return true;
}

void ConfigData::save() { write(valueName_); }

void ConfigData::write(const char* valueName) {
    if (state_ != kOpenWrite && !openWrite()) return;
    ConfigTransfer query;
    transfer(query);
    uint32_t type = query.count == 1 && query.size == 4 ? plat::kRegistryNumber : plat::kRegistryBytes;
    std::vector<uint8_t> buffer(roundUp4(query.size));
    ConfigTransfer fill;
    fill.mode = ConfigTransfer::kFill;
    fill.cursor = buffer.data();
    transfer(fill);
    key_.setValue(valueName, type, buffer.data(), query.size);
}

void ConfigData::remove() { erase(valueName_); }

void ConfigData::erase(const char* valueName) {
    if (state_ != kOpenWrite && !openWrite()) return;
    key_.deleteValue(valueName);
}
