#include "engine/runtime/shared/file_path.h"

#include <cstring>
#include <string>

#include "engine/runtime/shared/text_compare.h"
#include "platform/environment.h"
#include "platform/file_streams.h"
#include "platform/files.h"

namespace {
bool isSeparator(char c) { return c == '\\' || c == '/'; }

// The list's folders in order; empty pieces are left out.
template <typename Visit>
bool eachFolder(const char* list, Visit visit) {
    std::string copy(list, strnlen(list, FilePath::kMaxList - 1));
    size_t start = 0;
    while (start <= copy.size()) {
        size_t end = copy.find(';', start);
        if (end == std::string::npos) end = copy.size();
        if (end > start && visit(copy.substr(start, end - start))) return true;
        start = end + 1;
    }
    return false;
}
}  // namespace

FilePath::FilePath(const char* path, const char* extension) {
    setPath(path);
    if (extension) setExtension(extension);
    found_ = path_;
}

FilePath::FilePath(const FilePath& other) : found_(other.found_) {
    std::memcpy(path_, other.path_, sizeof path_);
    extension_ = path_ + (other.extension_ - other.path_);
    name_ = path_ + (other.name_ - other.path_);
}

FilePath& FilePath::operator=(const FilePath& other) {
    std::memcpy(path_, other.path_, sizeof path_);
    extension_ = path_ + (other.extension_ - other.path_);
    name_ = path_ + (other.name_ - other.path_);
    found_ = other.found_;
    return *this;
}

void FilePath::setPath(const char* path) {
    if (!path) path = "";
    while (path[0] == '.' && path[1] == '\\') path += 2;
    size_t n = strnlen(path, kMaxPath - 1);
    std::memmove(path_, path, n);
    path_[n] = '\0';
    char* slash = std::strrchr(path_, '\\');
    char* dot = std::strrchr(path_, '.');
    extension_ = dot && (!slash || dot > slash) ? dot : path_ + n;
    name_ = slash ? slash + 1 : path_;
}

void FilePath::setExtension(const char* extension) {
    if (!extension) {
        *extension_ = '\0';
        return;
    }
    if (*extension == '.') ++extension;
    size_t room = kMaxPath - 1 - size_t(extension_ - path_);
    if (room == 0) return;
    size_t n = strnlen(extension, room - 1);
    extension_[0] = '.';
    std::memmove(extension_ + 1, extension, n);
    extension_[1 + n] = '\0';
}

RefString FilePath::getBaseName() const {
    RefString base(int32_t(extension_ - name_));
    std::memcpy(base.buffer(), name_, size_t(extension_ - name_));
    return base;
}

bool FilePath::exists() const { return plat::fileExists(path_); }

bool FilePath::normalize(char* destination, size_t size, const char* source) {
    if (size == 0) return false;
    while (source[0] == '.' && isSeparator(source[1])) source += 2;
    size_t out = 0;
    bool absolute = false;
    auto put = [&](char c) {
        if (out + 1 < size) destination[out++] = c;
    };
    if (isSeparator(source[0])) {
        put(char('A' + plat::currentDrive() - 1));
        put(':');
        absolute = true;
    }
    for (const char* p = source; *p; ++p) {
        if (p[0] == ':' && isSeparator(p[1])) absolute = true;
        put(*p == '/' ? '\\' : *p);
    }
    if (out > 0 && destination[out - 1] == '\\') --out;
    destination[out] = '\0';
    return absolute;
}

void FilePath::makeRelative(const char* fullPath, const char* list) {
    const char* rest = fullPath;
    eachFolder(list, [&](const std::string& folder) {
        if (folder == ".") return false;
        char prefix[kMaxPath + 1];
        normalize(prefix, kMaxPath, folder.c_str());
        size_t n = std::strlen(prefix);
        prefix[n++] = '\\';
        if (textCompareNoCase(fullPath, prefix, n) != 0) return false;
        rest = fullPath + n;
        return true;
    });
    found_ = rest;
}

bool FilePath::findInPath(const char* list) {
    if (!list) list = "";
    std::string expanded;
    if (std::strchr(list, '%')) {
        expanded = plat::expandEnvironment(list);
        if (expanded.size() > kMaxList - 1) expanded.resize(kMaxList - 1);
        list = expanded.c_str();
    }
    char normal[kMaxPath];
    if (normalize(normal, sizeof normal, path_) && plat::fileExists(normal)) {
        makeRelative(normal, list);
        return true;
    }
    std::string candidate;
    bool hit = eachFolder(list, [&](const std::string& folder) {
        if (folder == "." || folder.rfind("./", 0) == 0 || folder.rfind(".\\", 0) == 0) {
            candidate = path_;
        } else {
            char dir[kMaxPath];
            normalize(dir, sizeof dir, folder.c_str());
            candidate = std::string(dir) + "\\" + path_;
        }
        // A candidate cut to fit would name another file.
        return candidate.size() < kMaxPath && plat::fileExists(candidate.c_str());
    });
    if (!hit) {
        found_ = path_;
        return false;
    }
    char newPath[kMaxPath];
    bool absolute = normalize(newPath, sizeof newPath, candidate.c_str());
    setPath(newPath);
    if (absolute)
        makeRelative(path_, list);
    else
        found_ = candidate.c_str();
    return true;
}
