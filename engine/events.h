// Pending events of the engine, in the order they fire. An event fires no
// earlier than every event of an earlier time; among events of one time, a
// new event goes before those already waiting, except when the first pending
// event has its time: then it goes right after that first one. (This is the
// order of a sorted list where a new event is placed after the last event
// earlier than it, or after the first event when none is earlier.)
//
// The events are kept in a map from time to the events of that time in firing
// order, so adding an event and taking the first one cost logarithmic time in
// the number of distinct times. Times are never NaN.
#pragma once

#include <cstddef>
#include <deque>
#include <map>

struct oxEvent;

class oxEventQueue {
public:
    oxEventQueue() = default;
    oxEventQueue(const oxEventQueue &) = delete;
    oxEventQueue &operator=(const oxEventQueue &) = delete;
    // Frees the events still pending.
    ~oxEventQueue();

    // Takes the event over, placing it by the rule above.
    void insert(oxEvent *event);
    // The event to fire next, or null.
    oxEvent *first() const;
    // Removes the event to fire next and hands it over, or answers null.
    oxEvent *takeFirst();
    size_t size() const { return size_; }

    // Calls visit(event) for every pending event in firing order.
    template <typename Visit>
    void forEach(Visit visit) const {
        for (const auto &[time, events] : byTime_)
            for (oxEvent *event : events) visit(event);
    }

private:
    std::map<double, std::deque<oxEvent *>> byTime_;
    size_t size_ = 0;
};
