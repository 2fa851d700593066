// While a load replays an object's attribute file, the settings come one
// line at a time: work that one of them starts (a simulation's set-up when
// its mesh is set) would see the defaults of the settings after it. Such
// work waits for the end of the replay.
#pragma once

#include <functional>

class TQ_Object;

namespace tq_load {

// True while a load replays o's attribute file.
bool Replaying(const TQ_Object* o);
// Runs work once the replay of o's attribute file has ended, once however
// often it is asked for; a replay that o does not outlive drops it.
void AfterReplay(const TQ_Object* o, const char* key, std::function<void()> work);

}  // namespace tq_load
