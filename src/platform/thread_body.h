#pragma once
// The body of a thread on its way from the starting thread to the new one, shared by the
// platforms' StartDetachedThread.
#include <functional>
#include <memory>

namespace vantrel::platform {

using ThreadBody = std::unique_ptr<std::function<void()>>;

// The body on the heap, for the new thread to own; null when there is no memory for it.
ThreadBody BoxThreadBody(std::function<void()> run);

// Runs the boxed body on the new thread, in the frame SetThreadFrame set, and frees it. An
// exception that leaves it ends the process, as it would on a std::thread.
void RunThreadBody(void* boxed);

}  // namespace vantrel::platform
