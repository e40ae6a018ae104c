#include "platform/random_bytes.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace plat {

bool randomBytes(void* buffer, size_t size) {
    unsigned char* at = static_cast<unsigned char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::getrandom(at + done, size - done, 0);
        if (n > 0) {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        std::memset(buffer, 0, size);
        return false;
    }
    return true;
}

}  // namespace plat
