// The main queue: tasks that must run on the GUI thread (anything that touches widgets or
// models). Post and PostAfter may be called from any thread, SDK callback threads included.
#pragma once

#include <functional>

namespace mainq {

// Runs task on the GUI thread's event loop, later (never inside this call).
void Post(std::function<void()> task);

// Runs task on the GUI thread about ms milliseconds from now.
void PostAfter(int ms, std::function<void()> task);

// Runs task on the GUI thread and waits for it. Only for callers that are not on the GUI thread
// and that no GUI task waits for (never from an SDK callback: the GUI thread may be waiting in
// the SDK for that very callback thread). On the GUI thread the task runs at once.
void RunSync(std::function<void()> task);

// True on the GUI thread.
bool IsMainThread();

}  // namespace mainq
