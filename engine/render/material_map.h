#pragma once
// A mesh's substitution of materials: each entry names a material of the
// mesh and the material drawn in its place. Built from a "MaterialMap"
// block of a description file, whose "map" items give the pairs.
#include <string>
#include <vector>

#include "vorn2/god.h"

class s_Material;

class MaterialMap final : public v_GODFileObject {
public:
    struct Entry {
        std::string source;
        std::string target;
        s_Material* material;  // one reference held
    };

    explicit MaterialMap(const char* name);
    ~MaterialMap();
    MaterialMap(const MaterialMap&) = delete;
    MaterialMap& operator=(const MaterialMap&) = delete;

    // "map" with two strings: the source material's name, the target's.
    void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;

    const char* name() const { return hasName_ ? name_.c_str() : nullptr; }
    const std::vector<Entry>& entries() const { return entries_; }
    // The material drawn in place of the named one, null when not mapped.
    s_Material* lookup(const char* source) const;

private:
    bool hasName_;
    std::string name_;
    std::vector<Entry> entries_;
};
