#include "platform/registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/process.h"

namespace plat {
namespace {

// A key file holds one line per value, in the style of an exported
// registry: "name"=dword:0000002a, "name"=hex:01,02 or "name"=hex(7):...;
// @ stands for the default value. Lines of other forms are ignored.
constexpr const char* kHeader = "; vorn2 registry key";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameNameNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

// A key component as a file name: lower case, and every byte that could
// mean something to the file system (a slash, a leading dot, a control
// character, a percent sign) written as %XX, so that no key reaches outside
// the registry folder.
std::string componentFileName(const std::string& component) {
    static const char* const hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < component.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(lowerAscii(component[i]));
        bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c >= 0x80 ||
                     std::strchr(" _-+,;()[]{}&'!#$@=~", c) != nullptr || (c == '.' && i > 0);
        if (c == 0) plain = false;
        if (plain) {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// The file of a key path, or "" when the path is not one: no component may
// be empty.
std::string keyFile(const char* path, std::vector<std::string>* parents = nullptr) {
    if (!path || !*path) return std::string();
    std::string folder = registryFolder();
    std::string file = folder;
    const char* p = path;
    for (;;) {
        const char* end = std::strchr(p, '\\');
        std::string component = end ? std::string(p, size_t(end - p)) : std::string(p);
        if (component.empty()) return std::string();
        file += "/" + componentFileName(component);
        if (!end) break;
        if (parents) parents->push_back(file + ".reg");
        p = end + 1;
    }
    return file + ".reg";
}

bool makeFolders(const std::string& file) {
    for (size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        std::string folder = file.substr(0, slash);
        struct stat st;
        if (::stat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return false;
            continue;
        }
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string quotedName(const std::string& name) {
    static const char* const hex = "0123456789abcdef";
    if (name.empty()) return "@";
    std::string out = "\"";
    for (char ch : name) {
        unsigned char c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20 || c == 0x7f) {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

// Reads the name at the start of a line; the position after it, or npos.
size_t parseName(const std::string& line, std::string& name) {
    name.clear();
    if (line.empty()) return std::string::npos;
    if (line[0] == '@') return 1;
    if (line[0] != '"') return std::string::npos;
    for (size_t i = 1; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"') return i + 1;
        if (c != '\\') {
            name += c;
            continue;
        }
        if (++i >= line.size()) return std::string::npos;
        if (line[i] == 'x') {
            if (i + 2 >= line.size()) return std::string::npos;
            int hi = hexDigit(line[i + 1]), lo = hexDigit(line[i + 2]);
            if (hi < 0 || lo < 0) return std::string::npos;
            name += char(hi * 16 + lo);
            i += 2;
        } else {
            name += line[i];
        }
    }
    return std::string::npos;
}

bool parseBytes(const std::string& text, std::vector<uint8_t>& data) {
    data.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (i + 1 >= text.size()) return false;
        int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        data.push_back(uint8_t(hi * 16 + lo));
        i += 2;
        if (i < text.size()) {
            if (text[i] != ',') return false;
            ++i;
        }
    }
    return true;
}

bool parseLine(const std::string& line, RegistryValue& value) {
    size_t at = parseName(line, value.name);
    if (at == std::string::npos || at >= line.size() || line[at] != '=') return false;
    std::string rest = line.substr(at + 1);
    if (rest.rfind("dword:", 0) == 0) {
        std::string digits = rest.substr(6);
        if (digits.size() != 8) return false;
        uint32_t n = 0;
        for (char c : digits) {
            int d = hexDigit(c);
            if (d < 0) return false;
            n = n * 16 + uint32_t(d);
        }
        value.type = kRegistryNumber;
        value.data = {uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16), uint8_t(n >> 24)};
        return true;
    }
    if (rest.rfind("hex:", 0) == 0) {
        value.type = kRegistryBytes;
        return parseBytes(rest.substr(4), value.data);
    }
    if (rest.rfind("hex(", 0) == 0) {
        size_t close = rest.find("):");
        if (close == std::string::npos || close == 4) return false;
        char* end = nullptr;
        std::string number = rest.substr(4, close - 4);
        unsigned long type = std::strtoul(number.c_str(), &end, 16);
        if (*end || type > 0xffffffffUL) return false;
        value.type = uint32_t(type);
        return parseBytes(rest.substr(close + 2), value.data);
    }
    return false;
}

std::string formatLine(const RegistryValue& value) {
    char word[16];
    std::string line = quotedName(value.name) + "=";
    if (value.type == kRegistryNumber && value.data.size() == 4) {
        uint32_t n = uint32_t(value.data[0]) | uint32_t(value.data[1]) << 8 | uint32_t(value.data[2]) << 16 |
                     uint32_t(value.data[3]) << 24;
        std::snprintf(word, sizeof word, "dword:%08x", n);
        return line + word;
    }
    if (value.type == kRegistryBytes) {
        line += "hex:";
    } else {
        std::snprintf(word, sizeof word, "hex(%x):", value.type);
        line += word;
    }
    for (size_t i = 0; i < value.data.size(); ++i) {
        std::snprintf(word, sizeof word, i ? ",%02x" : "%02x", value.data[i]);
        line += word;
    }
    return line;
}

std::vector<RegistryValue> readKeyFile(const std::string& file) {
    std::vector<RegistryValue> values;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        RegistryValue value;
        if (!parseLine(line, value)) continue;
        bool replaced = false;
        for (RegistryValue& v : values)
            if (sameNameNoCase(v.name, value.name)) {
                v = value;
                replaced = true;
            }
        if (!replaced) values.push_back(value);
    }
    return values;
}

bool writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

// Replaces the key file in one step: a temporary file beside it, synced,
// then renamed over it.
bool writeKeyFile(const std::string& file, const std::vector<RegistryValue>& values) {
    std::string text = std::string(kHeader) + "\n";
    for (const RegistryValue& v : values) text += formatLine(v) + "\n";
    std::string temporary = file + ".tmp" + std::to_string(processId());
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, text) && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (ok && ::rename(temporary.c_str(), file.c_str()) == 0) return true;
    ::unlink(temporary.c_str());
    return false;
}

bool isFile(const std::string& file) {
    struct stat st;
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ensureKeyFile(const std::string& file) {
    if (isFile(file)) return true;
    return makeFolders(file) && writeKeyFile(file, {});
}

}  // namespace

std::string registryFolder() {
    if (const char* own = std::getenv("VORN_REGISTRY"); own && *own) return own;
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
        return std::string(config) + "/vorn2/registry";
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        // Never a shared folder such as /tmp: the user's own home.
        const passwd* user = ::getpwuid(::getuid());
        home = user && user->pw_dir ? user->pw_dir : ".";
    }
    return std::string(home) + "/.config/vorn2/registry";
}

bool RegistryKey::open(const char* path) {
    close();
    std::string file = keyFile(path);
    if (file.empty() || !isFile(file)) return false;
    file_ = file;
    writable_ = false;
    return true;
}

bool RegistryKey::create(const char* path) {
    close();
    std::vector<std::string> parents;
    std::string file = keyFile(path, &parents);
    if (file.empty()) return false;
    for (const std::string& parent : parents)
        if (!ensureKeyFile(parent)) return false;
    if (!ensureKeyFile(file)) return false;
    file_ = file;
    writable_ = true;
    return true;
}

void RegistryKey::close() {
    file_.clear();
    writable_ = false;
}

bool RegistryKey::query(const char* name, RegistryValue& value) const {
    if (!isOpen()) return false;
    std::string wanted = name ? name : "";
    for (RegistryValue& v : readKeyFile(file_))
        if (sameNameNoCase(v.name, wanted)) {
            value = std::move(v);
            return true;
        }
    return false;
}

bool RegistryKey::setValue(const char* name, uint32_t type, const void* data, size_t size) {
    if (!writable_ || (size && !data)) return false;
    RegistryValue value;
    value.name = name ? name : "";
    value.type = type;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    value.data.assign(bytes, bytes + size);
    std::vector<RegistryValue> values = readKeyFile(file_);
    bool replaced = false;
    for (RegistryValue& v : values)
        if (sameNameNoCase(v.name, value.name)) {
            v = value;
            replaced = true;
        }
    if (!replaced) values.push_back(value);
    return writeKeyFile(file_, values);
}

bool RegistryKey::deleteValue(const char* name) {
    if (!writable_) return false;
    std::string wanted = name ? name : "";
    std::vector<RegistryValue> values = readKeyFile(file_);
    size_t before = values.size();
    std::erase_if(values, [&](const RegistryValue& v) { return sameNameNoCase(v.name, wanted); });
    if (values.size() == before) return false;
    return writeKeyFile(file_, values);
}

std::vector<RegistryValue> RegistryKey::values() const {
    if (!isOpen()) return {};
    return readKeyFile(file_);
}

}  // namespace plat
