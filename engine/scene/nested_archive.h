/*
 * Opens an entry of an outer archive and a second archive on top of it, and closes what was opened
 * when the scope ends; the outer archive must outlive the object.
 */
#pragma once
// An archive held in an entry of another archive, open for a scope.
#include "engine/runtime/multi_file.h"

class NestedArchive {
public:
    NestedArchive(MultiFile& outer, const char* name) : outer_(outer), entry_(outer.openEntry(name)) {
        if (entry_) opened_ = inner_.open(entry_, 0);
    }
    // The inner archive works on the entry, so it closes first.
    ~NestedArchive() {
        if (opened_) inner_.closeArchive();
        if (entry_) outer_.closeEntry(entry_);
    }
    NestedArchive(const NestedArchive&) = delete;
    NestedArchive& operator=(const NestedArchive&) = delete;
    bool present() const { return entry_ != nullptr; }
    bool opened() const { return opened_; }
    MultiFile& archive() { return inner_; }

private:
    MultiFile& outer_;
    GenericIO* entry_;
    MultiFile inner_;
    bool opened_ = false;
};
