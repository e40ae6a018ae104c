#pragma once
// Texts of the game's messages: held to 255 bytes, chat lines without
// control characters, colour codes taken out for the log, and message
// formats filled by the game itself: each "%s" in turn takes an argument
// ("%%" is a percent sign), and nothing else in a format is read, so a text
// of the game folder or a peer can never act as a format.
#include <initializer_list>
#include <string>

std::string cutText(const char* text);
std::string chatLine(const char* text);
std::string withoutColourCodes(const std::string& text);
std::string fillTexts(const char* format, std::initializer_list<std::string> arguments);
