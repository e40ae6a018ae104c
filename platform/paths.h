#pragma once
// Translation of the game's Windows-style file names into native paths.
#include <string>

namespace plat {

// The private folder (owner-only) that holds named pipes and mailslots:
// $XDG_RUNTIME_DIR/vorn2, else /tmp/vorn2-<uid>. Created on first use.
const std::string& runtimeFolder();

// True when the name has the "\\.\pipe\" prefix.
bool isPipeName(const char* name);

// Turns a Windows spelling into a native path: backslashes become slashes,
// a drive letter is dropped, "\\.\pipe\X" and "\\.\mailslot\..." map into
// the runtime folder, and a name that does not exist with its exact case is
// matched ignoring case, component by component.
std::string nativePath(const char* name);

// Forgets the folders kept for names found ignoring case. Every call of the
// platform that adds, removes or renames a folder's entries makes it.
void forgetFolderNames();

}  // namespace plat
