#pragma once

// Two clips compared field by field, every note and event exactly: what "the same clip" means
// when a clip made in pieces is checked against one made whole.

#include "Service/Export/MidiClip.h"

#include <gtest/gtest.h>

namespace clipcompare
{
inline void expectSameClip (const Service::MidiClip& a, const Service::MidiClip& b)
{
    EXPECT_EQ (a.id, b.id);
    EXPECT_EQ (a.name, b.name);
    EXPECT_EQ (a.channel, b.channel);
    EXPECT_EQ (a.length, b.length);
    EXPECT_EQ (a.steps, b.steps);
    EXPECT_EQ (a.quartersPerStep, b.quartersPerStep);
    ASSERT_EQ (a.notes.size(), b.notes.size()) << a.id;
    for (size_t i = 0; i < a.notes.size(); ++i)
    {
        const auto& x = a.notes[i];
        const auto& y = b.notes[i];
        ASSERT_TRUE (x.start == y.start && x.length == y.length && x.note == y.note && x.velocity == y.velocity
                     && x.releaseVelocity == y.releaseVelocity && x.channel == y.channel)
            << a.id << " note " << i << ": " << x.start << " " << x.note << " against " << y.start << " " << y.note;
    }
    ASSERT_EQ (a.events.size(), b.events.size()) << a.id;
    for (size_t i = 0; i < a.events.size(); ++i)
    {
        const auto& x = a.events[i];
        const auto& y = b.events[i];
        ASSERT_TRUE (x.time == y.time && x.kind == y.kind && x.channel == y.channel && x.number == y.number
                     && x.value == y.value)
            << a.id << " event " << i;
    }
}
} // namespace clipcompare
