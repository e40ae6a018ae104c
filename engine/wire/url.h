#pragma once
// A parsed network address: seven parts, each null when absent, pointing
// into one decoded copy of the address text that the record owns.
//
// Text form: [scheme "://"] [user "@"] [transport "::"] address
//            ["/" path] ["?" query] ["#" fragment]
// e.g. "vorn2demo://x@udp::*:27777". Each part is %XX-decoded.
#include <string>

class URL {
public:
    URL() = default;
    // Parses `text`; false (and an empty record) for null text, a bad %XX
    // escape or a decoded NUL.
    bool parse(const char* text);
    // A record of the given parts (null: absent).
    static URL fromParts(const char* scheme, const char* user, const char* transport,
                         const char* address, const char* path = nullptr,
                         const char* fragment = nullptr, const char* query = nullptr);

    URL(const URL& o) { assign(o); }
    URL& operator=(const URL& o) {
        if (this != &o) assign(o);
        return *this;
    }

    // A copy without the transport name.
    URL withoutTransport() const;

    const char* scheme = nullptr;
    const char* user = nullptr;
    const char* transport = nullptr;
    const char* address = nullptr;
    const char* path = nullptr;
    const char* fragment = nullptr;
    const char* query = nullptr;

private:
    const char** parts() { return &scheme; }
    void assign(const URL& o);
    void build(const char* const parts[7]);

    // The parts one after the other, each with its terminator.
    std::string text_;
};
