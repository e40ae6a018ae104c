#include "engine/runtime/parameters.h"

#include <cctype>
#include <cstring>
#include <vector>

#include "engine/runtime/shared/text_compare.h"

namespace {

// One argument as the parameter string holds it. The shell has taken away
// the quotes that kept a value with blanks in one argument; they are put
// back (around an option's value after "=", else around the whole), so the
// game's option parser and the log's masking see one value again. An
// argument holding both kinds of quote stays as it is.
std::string quotedArgument(const char* arg) {
    std::string a = arg;
    if (a.find_first_of(" \t\n\r\v\f") == std::string::npos) return a;
    const char quote = a.find('"') == std::string::npos ? '"' : a.find('\'') == std::string::npos ? '\'' : 0;
    if (!quote) return a;
    size_t from = 0;
    size_t equals = a.find('=');
    if (a[0] == '-' && equals != std::string::npos && equals < a.find_first_of(" \t\n\r\v\f")) from = equals + 1;
    return a.substr(0, from) + quote + a.substr(from) + quote;
}

}  // namespace

std::string buildParameterString(int argc, char** argv, int first) {
    bool hasGame = false;
    for (int i = first; i < argc - 1; ++i)
        if (textCompareNoCase(argv[i], "--game") == 0) hasGame = true;
    std::string s = hasGame ? "" : "--game tvx ";
    bool appended = false;
    for (int i = first; i < argc; ++i) {
        s += quotedArgument(argv[i]);
        s += ' ';
        appended = true;
    }
    if (appended) s.pop_back();
    return s;
}

bool findGameName(const std::string& parameters, std::string& name) {
    std::string lower = parameters;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    size_t at = lower.find("--game ");
    if (at == std::string::npos) return false;
    size_t p = at + 7;
    while (p < lower.size() && lower[p] == ' ') ++p;
    size_t end = lower.find(' ', p);
    name = lower.substr(p, end == std::string::npos ? std::string::npos : end - p);
    return true;
}

bool isPlainGameName(const std::string& name) {
    if (name.empty() || name.size() > kMaxGameName) return false;
    for (char c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
    return true;
}

namespace {

// A token of the parameter string as the game's option parser splits it:
// quotes (double or single) hold blanks, commas and equals signs inside it.
struct Token {
    size_t begin, end;   // in the text, quotes included
    size_t valueBegin;   // an option joined to its value by "=": where the value starts
    bool option;         // begins with "-"
    std::string name;    // an option's name after "--", unquoted, lower case
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::vector<Token> tokens(const std::string& text) {
    std::vector<Token> out;
    size_t p = 0;
    while (p < text.size()) {
        while (p < text.size() && isBlank(text[p])) ++p;
        if (p >= text.size()) break;
        Token t{p, p, std::string::npos, false, {}};
        bool dq = false, sq = false;
        std::string unquoted;
        for (; p < text.size(); ++p) {
            char c = text[p];
            if (c == '"' && !sq) {
                dq = !dq;
                continue;
            }
            if (c == '\'' && !dq) {
                sq = !sq;
                continue;
            }
            if (!dq && !sq && (isBlank(c) || c == ',' || (c == '=' && !unquoted.empty() && unquoted[0] == '-')))
                break;
            unquoted += c;
        }
        t.end = p;
        t.option = !unquoted.empty() && unquoted[0] == '-';
        if (p < text.size() && text[p] == '=' && t.option) {
            // The value runs to the next separator, as a token of its own.
            t.valueBegin = ++p;
            dq = sq = false;
            for (; p < text.size(); ++p) {
                char c = text[p];
                if (c == '"' && !sq) dq = !dq;
                else if (c == '\'' && !dq) sq = !sq;
                else if (!dq && !sq && (isBlank(c) || c == ',')) break;
            }
            t.end = p;
        } else if (p < text.size() && text[p] == ',') {
            ++p;
        }
        if (unquoted.size() > 2 && unquoted[1] == '-') {
            t.name = unquoted.substr(2);
            for (char& c : t.name) c = char(std::tolower(static_cast<unsigned char>(c)));
        }
        out.push_back(t);
    }
    return out;
}

// An option whose value is a password: "password" or an abbreviation of it
// that the option parser takes for it, or any option naming a password.
bool isPasswordOption(const std::string& name) {
    static const std::string kPassword = "password";
    return (name.size() >= 2 && kPassword.compare(0, name.size(), name) == 0 && name.size() <= kPassword.size()) ||
           name.find(kPassword) != std::string::npos;
}

}  // namespace

std::string parametersForLog(const char* parameters) {
    const std::string text = parameters ? parameters : "";
    std::vector<Token> list = tokens(text);
    // Spans of the text to show as the mask, in order.
    std::vector<std::pair<size_t, size_t>> masked;
    for (size_t i = 0; i < list.size(); ++i) {
        const Token& t = list[i];
        if (!t.option || !isPasswordOption(t.name)) continue;
        if (t.valueBegin != std::string::npos)
            masked.emplace_back(t.valueBegin, t.end);
        else if (i + 1 < list.size() && text.compare(list[i + 1].begin, 2, "--") != 0)
            masked.emplace_back(list[i + 1].begin, list[i + 1].end);
    }
    std::string out;
    size_t at = 0;
    for (auto [begin, end] : masked) {
        if (begin < at) continue;
        out.append(text, at, begin - at);
        out += "********";
        at = end;
    }
    out.append(text, at, std::string::npos);
    return out;
}
