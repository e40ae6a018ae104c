/*
 * Keeps animations in a vector searched by name without regard to case. Files enter through load,
 * either at their sorted place or appended, while alias lines add further names for animations
 * that another table already holds. Lookups are binary searches, so after appending, sort has to
 * run before find can be relied on. The owning flag decides whether dropping an entry also deletes
 * its animation.
 */
#include "tvx/models/anim_table.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "engine/runtime/shared/file_path.h"
#include "tvx/framework/directory_scan.h"
#include "tvx/framework/stream_lines.h"
#include "tvx/models/text_case.h"
#include "vorn2/runtime.h"

namespace {

constexpr int kAliasLineSize = 256;

bool byName(const AnimTable::Entry& a, const AnimTable::Entry& b) {
    return textcase::compare(a.name.c_str(), b.name.c_str()) < 0;
}

}  // namespace

// Narrows [lo, hi) until it is empty, when lo is the first entry not before the name. With a, c, e
// and the name d, mid 1 moves lo to 2, mid 2 moves hi to 2, and the inexact answer is 2. A null
// name gives -1 in both modes.
int32_t AnimTable::find(const char* name, bool exact) const {
    if (!name) return -1;
    size_t lo = 0, hi = entries_.size();
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int c = textcase::compare(entries_[mid].name.c_str(), name);
        if (c == 0) return int32_t(mid);
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return exact ? -1 : int32_t(lo);
}

Animation* AnimTable::get(int32_t index) const {
    if (index < 0 || index >= count()) return nullptr;
    return entries_[size_t(index)].animation;
}

const RefString& AnimTable::nameAt(int32_t index) const {
    if (index < 0 || index >= count()) return RefString::empty();
    return entries_[size_t(index)].name;
}

void AnimTable::append(const char* name, Animation* animation) {
    if (entries_.size() == entries_.capacity()) entries_.reserve(std::max<size_t>(16, entries_.size() * 2));
    entries_.push_back(Entry{RefString(name ? name : ""), animation});
}

void AnimTable::insert(const char* name, Animation* animation) {
    const int32_t found = find(name, true);
    if (found >= 0) {
        Entry& entry = entries_[size_t(found)];
        // The comparison spares an animation that is entered again under its own name; deleting it
        // would leave the entry dangling.
        if (owning_ && entry.animation != animation) delete entry.animation;
        entry.animation = animation;
        return;
    }
    // Only a null name gives -1 here, and it goes to the front.
    const int32_t at = find(name, false);
    entries_.insert(entries_.begin() + (at < 0 ? 0 : at), Entry{RefString(name ? name : ""), animation});
}

// Stable, so entries whose names differ only in case keep the order they were appended in.
void AnimTable::sort() { std::stable_sort(entries_.begin(), entries_.end(), byName); }

void AnimTable::clear() {
    while (!entries_.empty()) {
        if (owning_) delete entries_.back().animation;
        entries_.pop_back();
    }
}

void AnimTable::load(const char* path, const char* name, bool sorted) {
    if (!path) return;
    // Tested before any file access: the entry already there stays, and insert's replacing is not
    // reached from here.
    if (sorted && find(name, true) >= 0) return;
    FilePath file(path);
    if (!file.exists()) {
        file.setExtension("dan");
        if (!file.exists()) {
            slog("Couldn't find anim %s", path);
            return;
        }
    }
    GenericIORef* stream = new_FileIO(file.path(), 0x8000);
    if (!stream) return;
    if (GenericOI_Status(stream) != 0) {
        delete_GenericIO(stream);
        return;
    }
    auto* animation = new Animation;
    const bool read = animation->read(stream, path);
    // Closed before the result is looked at, so a failed read releases the stream too.
    delete_GenericIO(stream);
    if (!read) {
        delete animation;
        return;
    }
    animation->name = RefString(path);
    if (sorted)
        insert(name, animation);
    else
        append(name, animation);
}

// Files of the same name in different folders share one entry, and the first one scanned keeps it.
void AnimTable::loadFolder(const char* folder) {
    forEachFile(
        this,
        [](void* context, const char* path) {
            static_cast<AnimTable*>(context)->load(path, fileNamePart(path), true);
        },
        folder, "*.dan");
}

// The entries borrow source's animations, so source must be sorted and outlive this table, and
// this table must not be an owning one, or both would hold animations that its clear deletes.
int32_t AnimTable::readAliases(GenericIORef* stream, const AnimTable& source) {
    int32_t lines = 0;
    char line[kAliasLineSize];
    while (readStreamLine(stream, line, kAliasLineSize)) {
        ++lines;
        std::string first, second;
        const char* at = line;
        while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
        while (*at && !std::isspace(static_cast<unsigned char>(*at))) first += *at++;
        while (*at && std::isspace(static_cast<unsigned char>(*at))) ++at;
        while (*at && !std::isspace(static_cast<unsigned char>(*at))) second += *at++;
        if (first.empty()) continue;
        const bool pair = !second.empty();
        // With a single word, the line as read serves as both names, not the parsed word.
        const char* sourceName = pair ? first.c_str() : line;
        const char* ownName = pair ? second.c_str() : line;
        Animation* animation = source.get(source.find(sourceName, true));
        if (!animation) {
            slog("Couldn't find anim %s", sourceName);
            continue;
        }
        append(ownName, animation);
    }
    // The aliases were appended in file order, so find needs this before its first use.
    sort();
    return lines;
}
