// Feeds arbitrary replies to the OK test, zero-terminated as a reply buffer is.
#include "modemreplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<char> buffer(data, data + size);
    buffer.push_back('\0');
    const bool found = containsOk(buffer.data());

    // The same answer as a plain search up to the first zero byte.
    bool expected = false;
    for (size_t i = 0; i + 1 < buffer.size() && buffer[i] != '\0'; ++i) {
        if (buffer[i] == 'O' && buffer[i + 1] == 'K')
            expected = true;
    }
    if (found != expected)
        abort();
    return 0;
}
