// Network addresses from arbitrary text: parsed, copied and formatted back
// into buffers of every small size, never past their end.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/tvx_fuzz_streams.h"
#include "tvx/framework/url.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    size_t split = text.find('\n');
    // The first newline parts the address from the format pattern: "a\nb" gives split 1, address
    // "a" and pattern "b". Without one, the whole input is the address and the fixed pattern is
    // used.
    std::string pattern = split == std::string::npos ? "%+%a://%i@%t::%[none]l/%p#%s?%q" : text.substr(split + 1);
    text = text.substr(0, split);
    URL url(text.c_str());
    URL copy(url);
    const char* parts[] = {url.scheme, url.user, url.transport, url.address, url.path, url.fragment, url.query};
    for (const char* p : parts)
        if (p && (p < url.copy || p >= url.copy + url.copySize || !*p)) std::abort();
    for (size_t n = 0; n < 40; ++n) {
        // The buffer has one byte more than format is told of; that last '#' must survive. For n
        // above 0 a terminator must also lie within the first n bytes, while n = 0 checks the
        // guard byte alone.
        std::vector<char> buffer(n + 1, '#');
        copy.format(buffer.data(), n, pattern.c_str());
        if (buffer[n] != '#' || (n > 0 && std::memchr(buffer.data(), '\0', n) == nullptr)) std::abort();
    }
    return 0;
}
