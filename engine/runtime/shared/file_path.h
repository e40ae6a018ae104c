#pragma once
// A file name that knows where its name and extension begin, and finds its
// file along a ";"-separated list of folders (the game path) in which
// environment variables may be written between percent signs. Names keep
// their Windows spelling; compiled into both libraries.
#include <cstddef>

#include "engine/runtime/shared/ref_string.h"

class FilePath {
public:
    static constexpr size_t kMaxPath = 260;  // with the NUL
    static constexpr size_t kMaxList = 4096;  // with the NUL

    explicit FilePath(const char* path, const char* extension = nullptr);
    FilePath(const FilePath& other);
    FilePath& operator=(const FilePath& other);

    // Drops leading ".\" pairs and keeps at most 259 characters.
    void setPath(const char* path);
    // Replaces the extension (one leading dot of `extension` is ignored);
    // null removes it.
    void setExtension(const char* extension);
    // The name without folder and extension.
    RefString getBaseName() const;
    bool exists() const;
    // Seeks the file in the list's folders in order; on success the path
    // names the file found and found() the name relative to its folder.
    bool findInPath(const char* list);
    // Sets found() to `fullPath` without the list folder it lies in.
    void makeRelative(const char* fullPath, const char* list);

    // Writes `source` with slashes turned into backslashes, leading ".\"
    // pairs and a trailing backslash dropped, and the current drive in
    // front of a rooted name, cut to fit `size`. True for an absolute name.
    static bool normalize(char* destination, size_t size, const char* source);

    const char* path() const { return path_; }
    const char* extension() const { return extension_; }
    const char* name() const { return name_; }
    const RefString& found() const { return found_; }

private:
    char path_[kMaxPath];
    char* extension_;
    char* name_;
    RefString found_;
};
