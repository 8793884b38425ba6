#pragma once

// The note table's index of sounding keys must hold every key whose record sounds: the countdown
// visits only indexed keys, so a sounding record left out of it is a note that never ends. The
// stage and engine tests check it after their blocks.

#include "Service/Sound/NoteState.h"

namespace noteindex
{
/** The first sounding record missing from the index, as channel index * 128 + key; -1 when the
    index holds every sounding key. Allocates nothing, so it may run inside a counted block. */
inline int firstUnindexedSoundingKey (const Service::NoteStateTable& table) noexcept
{
    for (int c = 0; c < Service::midiChannelCount; ++c)
        for (int k = 0; k < Service::midiKeyCount; ++k)
            if (table[c][k].isSounding() && ! table.isIndexed (c, k))
                return c * Service::midiKeyCount + k;
    return -1;
}
} // namespace noteindex
