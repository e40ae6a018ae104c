#pragma once
// The order in which the description files of a folder are read, so that a
// file whose sections take their values from another file's ("copy" and
// "inherit") comes after that file. Only the section headers and those two
// lists are read here; the caller then reads the files for real.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "vorn2/god.h"

class tvx_GODFileSequencer {
public:
    struct NoCaseLess {
        bool operator()(const std::string& a, const std::string& b) const;
    };

    // One top-level section: its key ("Type,name") and those it names.
    class _gfobject : public v_GODFileObject {
    public:
        _gfobject(const char* type, const char* name);
        void call(const char* name, int32_t count, const v_GODValue* values, const int32_t* kinds) override;

        std::string type;
        std::string key;
        std::vector<std::string> references;
    };

    // One file: its path in lower case with "\" separators.
    class _godfile : public v_GODFileObject {
    public:
        v_GODFileObject* createChild(const char* typeName, const char* label) override;

        int32_t sequence = 0;
        std::string path;
        std::string baseName;
        // The compiled file, so the read for real need not compile it again.
        std::vector<uint8_t> tokens;
        std::vector<std::unique_ptr<_gfobject>> objects;
    };

    // Reads the headers of every file of the folder matching the pattern
    // (with its subfolders when `recursive`) and orders them.
    tvx_GODFileSequencer(const char* folder, const char* pattern, bool recursive);
    tvx_GODFileSequencer(const tvx_GODFileSequencer&) = delete;
    tvx_GODFileSequencer& operator=(const tvx_GODFileSequencer&) = delete;

    // Reading order.
    const std::list<_godfile*>& fileOrder() const { return order_; }
    // The paths in reading order.
    std::vector<std::string> paths() const;

    void addFile(const char* path);
    // Orders the files added so far; files that copy from each other in a
    // cycle are left where the walk reached them, with a log line.
    void sequence();

private:
    static void addFound(void* self, const char* path);

    int32_t counter_ = 0;
    // Every record made, including files a later one of the same base name
    // replaced, so the object entries never dangle.
    std::vector<std::unique_ptr<_godfile>> records_;
    std::map<std::string, _godfile*, NoCaseLess> files_;
    std::map<std::string, _godfile*, NoCaseLess> objects_;
    std::list<_godfile*> order_;
};
