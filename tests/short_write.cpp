// Preloaded into the tool, lets each write to a file other than the three
// standard streams move at most 100 bytes, as a file system under pressure
// or a signal may: the tool must go on until everything is written.
#include <cstddef>
#include <cstring>

#include <dlfcn.h>
#include <sys/types.h>

extern "C" ssize_t write(int fd, const void *data, std::size_t count) {
    using Write = ssize_t (*)(int, const void *, std::size_t);
    static Write real = [] {
        Write found = nullptr;
        void *symbol = dlsym(RTLD_NEXT, "write");
        std::memcpy(&found, &symbol, sizeof found);
        return found;
    }();
    constexpr std::size_t kMost = 100;
    return real(fd, data, fd > 2 && count > kMost ? kMost : count);
}
