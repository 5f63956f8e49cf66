#include "testkit/SmallStackThread.h"

#include <cstdint>

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <pthread.h>
#endif

namespace {

using Work = std::function<void()>;

#if defined(_WIN32)
unsigned __stdcall SmallStackEntry(void* work) {
    (*static_cast<Work*>(work))();
    return 0;
}
#else
void* SmallStackEntry(void* work) {
    (*static_cast<Work*>(work))();
    return nullptr;
}
#endif

} // namespace

// std::thread cannot choose its stack size, so each system's own call is used.
#if defined(_WIN32)
bool RunOnSmallStack(Work work) {
    // Without the reservation flag the size would only be what is committed
    // up front, and the thread would get the executable's default reserve.
    const std::uintptr_t started =
        _beginthreadex(nullptr, static_cast<unsigned>(kSmallStackBytes), SmallStackEntry, &work,
                       STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (started == 0) {
        return false;
    }
    HANDLE thread = reinterpret_cast<HANDLE>(started);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return true;
}
#else
bool RunOnSmallStack(Work work) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_t thread;
    const bool started = pthread_attr_setstacksize(&attributes, kSmallStackBytes) == 0 &&
                         pthread_create(&thread, &attributes, SmallStackEntry, &work) == 0;
    pthread_attr_destroy(&attributes);
    if (started) {
        pthread_join(thread, nullptr);
    }
    return started;
}
#endif
