#pragma once
// The current user's registry keys, kept as one text file per key below the
// registry folder: $VORN_REGISTRY when set (tests point it at a folder of
// their own), else $XDG_CONFIG_HOME/vorn2/registry, else
// ~/.config/vorn2/registry. Key paths keep their Windows spelling
// ("Software\Vesk Software\tvx\Display Settings"); keys and value names are
// matched ignoring case. A key file is rewritten whole and atomically (a
// temporary file renamed over it), so a crash never leaves half a key.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Value types as the registry numbers them.
enum RegistryType : uint32_t {
    kRegistryText = 1,
    kRegistryBytes = 3,
    kRegistryNumber = 4,  // 32 bits, little-endian
};

// Where the key files live now (read from the environment at every call).
std::string registryFolder();

struct RegistryValue {
    std::string name;
    uint32_t type = kRegistryBytes;
    std::vector<uint8_t> data;
};

// One key of the current user's tree, opened for queries or for writing
// (a key open for writing may be queried too).
class RegistryKey {
public:
    RegistryKey() = default;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // Opens an existing key; false when it does not exist or the path is
    // not a key path (empty, or with a component that is empty).
    bool open(const char* path);
    // Opens the key for writing, creating it and the keys above it.
    bool create(const char* path);
    void close();
    bool isOpen() const { return !file_.empty(); }
    bool isWritable() const { return writable_; }

    // The value of that name (null or empty: the key's default value).
    bool query(const char* name, RegistryValue& value) const;
    // Sets a value; false when the key is not open for writing or the file
    // cannot be written.
    bool setValue(const char* name, uint32_t type, const void* data, size_t size);
    // Removes a value; false when the key is not writable or has no such
    // value.
    bool deleteValue(const char* name);
    // Every value of the key in the order they were first set.
    std::vector<RegistryValue> values() const;

private:
    std::string file_;
    bool writable_ = false;
};

}  // namespace plat
