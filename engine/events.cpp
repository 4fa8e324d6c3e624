/*
 * Owns each event from insert until takeFirst hands it over, keeping one deque per distinct
 * pending time.
 */
#include "engine/events.h"

#include "engine/engine.h"

oxEventQueue::~oxEventQueue() {
    forEach(oxFreeEvent);
}

void oxEventQueue::insert(oxEvent *event) {
    size_++;
    auto earliest = byTime_.begin();
    if (earliest != byTime_.end() && earliest->first == event->time) {
        // A tie with the first pending event: right after it.
        std::deque<oxEvent *> &events = earliest->second;
        // With A first at time 5, adding B and then C at 5 gives A, C, B.
        events.insert(events.begin() + 1, event);
        return;
    }
    byTime_[event->time].push_front(event);
}

oxEvent *oxEventQueue::first() const {
    return byTime_.empty() ? nullptr : byTime_.begin()->second.front();
}

oxEvent *oxEventQueue::takeFirst() {
    if (byTime_.empty()) return nullptr;
    auto earliest = byTime_.begin();
    oxEvent *event = earliest->second.front();
    earliest->second.pop_front();
    // An emptied deque must go: first and insert rely on the earliest one holding an event.
    if (earliest->second.empty()) byTime_.erase(earliest);
    size_--;
    return event;
}
