#pragma once
// File-name patterns with "?" (one character) and "*" (a run), compared
// ignoring case. A "*" stops at the first occurrence of the character after
// it, without backtracking: "*.god" matches "a.god" but not "a.b.god"; a
// trailing "*" takes the rest. An empty name never matches; an empty
// pattern matches every other name.
bool wildcardMatch(const char* name, const char* pattern);
