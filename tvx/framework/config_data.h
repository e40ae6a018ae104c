#pragma once
// A record of settings kept as one registry value below the current user's
// key. The subclass owns the data and moves it through transfer(), so that
// the base can ask its size, fill a buffer to store and hand back a buffer
// read from the registry. Keys are "Software\<maker>\<game>\<section>" once
// the root is set, the section alone before that.
#include <cstddef>
#include <cstdint>

#include "platform/registry.h"

// What transfer() is asked to do with the record's items, in their fixed
// order: copy them to the cursor, take them from it, or add their sizes.
struct ConfigTransfer {
    enum Mode : int32_t { kFill = 0, kLoad = 1, kSizeQuery = 2 };

    uint8_t* cursor = nullptr;  // fill and load
    size_t size = 0;            // size query: the bytes so far
    int32_t count = 0;          // items moved
    Mode mode = kSizeQuery;

    // Moves one item of `bytes` bytes in the current mode.
    void item(void* data, size_t bytes);
    template <class T>
    void item(T& value) {
        item(&value, sizeof value);
    }
};

class ConfigData {
public:
    enum State : int32_t { kClosed = 0, kOpenRead = 1, kOpenWrite = 2 };
    static constexpr size_t kPathSize = 256;  // key path and value name, both ended

    // The root of the records made from now on: "Software\maker\game\";
    // a null maker or game gives the empty root of the start.
    static void setRootKey(const char* maker, const char* game);
    static const char* rootKey();

    // Key path: the current root followed by the section.
    ConfigData(const char* section, const char* valueName);
    // Key path: "Software\maker\game\section", whatever the root.
    ConfigData(const char* maker, const char* game, const char* section, const char* valueName);
    virtual ~ConfigData();
    ConfigData(const ConfigData&) = delete;
    ConfigData& operator=(const ConfigData&) = delete;

    virtual void transfer(ConfigTransfer& record) = 0;

    bool openRead();
    bool openWrite();
    // Reads the value into the subclass's items; false, with the items as
    // they were, when the value is missing or not of the record's size.
    bool load();
    bool read(const char* valueName);
    void save();
    void write(const char* valueName);
    void remove();
    void erase(const char* valueName);

    // Empty when key path and value name did not fit (the record then
    // opens nothing).
    const char* keyPath() const { return path_; }
    const char* valueName() const { return valueName_; }
    State state() const { return state_; }

private:
    void setPath(const char* keyPath, const char* valueName);
    void close();

    char path_[kPathSize];
    char* valueName_;
    plat::RegistryKey key_;
    State state_ = kClosed;
};
