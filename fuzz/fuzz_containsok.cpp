// Feeds arbitrary replies to the OK test, zero-terminated as a reply buffer is, and checks its
// answer against a reference written apart from it: the text before the first zero byte,
// searched for "OK" as a whole string.
#include "modemreplies.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

bool referenceContainsOk(const std::string &bytes)
{
    const std::string text = bytes.substr(0, bytes.find('\0'));
    return text.find("OK") != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    std::vector<char> buffer(bytes.begin(), bytes.end());
    buffer.push_back('\0');
    // What a reply buffer holds behind the zero byte is left from an earlier reply.
    buffer.insert(buffer.end(), {'O', 'K', '\0'});

    const bool expected = referenceContainsOk(bytes);
    if (containsOk(buffer.data()) != expected)
        abort();
    if (containsOk(QByteArray(bytes.data(), qsizetype(bytes.size()))) != expected)
        abort();
    return 0;
}
