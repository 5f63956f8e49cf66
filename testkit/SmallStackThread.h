#ifndef NKKIVO_TESTKIT_SMALLSTACKTHREAD_H
#define NKKIVO_TESTKIT_SMALLSTACKTHREAD_H

#include <cstddef>
#include <functional>

// The stack RunOnSmallStack gives its thread: far less than the megabytes a
// main thread has, so a recursion whose depth follows the tree overflows it
// long before a million levels.
inline constexpr std::size_t kSmallStackBytes = 256 * 1024;

// Runs `work` on a new thread with a kSmallStackBytes stack and waits for it.
// Returns false, without running `work`, when no such thread could be started.
bool RunOnSmallStack(std::function<void()> work);

#endif
