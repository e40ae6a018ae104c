#include "tvx/rules/god_file_sequencer.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "engine/runtime/shared/god_reader.h"
#include "platform/folder_scan.h"
#include "tvx/framework/directory_scan.h"
#include "tvx/models/text_case.h"
#include "vorn2/runtime.h"
#include "vorn2/streams.h"

bool tvx_GODFileSequencer::NoCaseLess::operator()(const std::string& a, const std::string& b) const {
    return textcase::compare(a.c_str(), b.c_str()) < 0;
}

tvx_GODFileSequencer::_gfobject::_gfobject(const char* typeName, const char* name)
    : type(typeName ? typeName : ""), key(type + "," + (name ? name : "")) {}

void tvx_GODFileSequencer::_gfobject::call(const char* name, int32_t count, const v_GODValue* values,
                                           const int32_t* kinds) {
    if (!name || count != 1 || !values || !kinds) return;
    if (textcase::compare(name, "copy") != 0 && textcase::compare(name, "inherit") != 0) return;
    if ((kinds[0] != kGodIdentifier && kinds[0] != kGodString) || !values[0].text) return;
    references.push_back(type + "," + values[0].text);
}

v_GODFileObject* tvx_GODFileSequencer::_godfile::createChild(const char* typeName, const char* label) {
    objects.push_back(std::make_unique<_gfobject>(typeName, label));
    return objects.back().get();
}

tvx_GODFileSequencer::tvx_GODFileSequencer(const char* folder, const char* pattern, bool recursive) {
    if (recursive) {
        forEachFile(this, &tvx_GODFileSequencer::addFound, folder, pattern);
    } else {
        DirectoryScan scan;
        constexpr uint32_t kSkipped = plat::kEntryHidden | plat::kEntrySystem | plat::kEntryFolder;
        char path[DirectoryScan::kDirectorySize + DirectoryScan::kPatternSize];
        for (bool more = scan.open(folder, pattern); more; more = scan.next()) {
            if (scan.attributes() & kSkipped) continue;
            scan.getPath(path, sizeof path);
            addFile(path);
        }
    }
    sequence();
}

void tvx_GODFileSequencer::addFound(void* self, const char* path) {
    static_cast<tvx_GODFileSequencer*>(self)->addFile(path);
}

void tvx_GODFileSequencer::addFile(const char* path) {
    if (!path || !*path) return;
    auto file = std::make_unique<_godfile>();
    GodFileReader reader;
    reader.sourceName = path;
    // A file that cannot be opened is left out; one that does not compile
    // keeps its place with nothing in it.
    if (!reader.compileFile(path, file->tokens)) {
        GenericIORef* probe = new_FileIO(path, 0);
        const bool readable = probe && GenericOI_Status(probe) == 0;
        if (probe) delete_GenericIO(probe);
        if (!readable) return;
    }
    file->path = path;
    for (char& c : file->path) c = c == '/' ? '\\' : char(std::tolower(static_cast<unsigned char>(c)));
    const size_t slash = file->path.rfind('\\');
    file->baseName = slash == std::string::npos ? file->path : file->path.substr(slash + 1);
    file->sequence = counter_++;
    if (!file->tokens.empty()) reader.deliver(file.get(), file->tokens.data(), file->tokens.size());
    _godfile* entered = file.get();
    records_.push_back(std::move(file));
    files_[entered->baseName] = entered;
    for (const auto& object : entered->objects) objects_[object->key] = entered;
}

void tvx_GODFileSequencer::sequence() {
    order_.clear();
    for (auto& [name, file] : files_) {
        file->sequence = counter_++;
        order_.push_back(file);
    }
    // A file moves behind the files it takes from; in a cycle every file of
    // it would move for ever, so none moves more often than there are files.
    const size_t limit = order_.size();
    std::map<_godfile*, size_t> moves;
    std::vector<std::string> stuck;
    for (auto it = order_.begin(); it != order_.end();) {
        _godfile* file = *it;
        bool later = false;
        for (const auto& object : file->objects) {
            for (const std::string& reference : object->references) {
                auto [found, made] = objects_.try_emplace(reference, nullptr);
                if (found->second && found->second->sequence > file->sequence) later = true;
            }
        }
        if (later && moves[file] < limit) {
            ++moves[file];
            file->sequence = counter_++;
            auto next = std::next(it);
            order_.splice(order_.end(), order_, it);
            it = next;
            continue;
        }
        if (later && std::find(stuck.begin(), stuck.end(), file->baseName) == stuck.end())
            stuck.push_back(file->baseName);
        ++it;
    }
    if (!stuck.empty()) {
        std::string names;
        for (const std::string& name : stuck) names += (names.empty() ? "" : ", ") + name;
        slog("^1Description files copy from each other in a cycle: %s", names.c_str());
    }
    int32_t number = 0;
    for (_godfile* file : order_) file->sequence = number++;
}

std::vector<std::string> tvx_GODFileSequencer::paths() const {
    std::vector<std::string> out;
    for (const _godfile* file : order_) out.push_back(file->path);
    return out;
}
