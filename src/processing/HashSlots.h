#pragma once

// The slots of an open-addressing hash table whose entries are kept elsewhere, numbered from 0 in
// the order they were added: the call list's callers and the start-up load's known callers find
// their entries through it, each by its own key and hash. Linear probing; the slots are never more
// than half full, so that every search ends at a free slot.

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <vector>

class HashSlots
{
public:
    static constexpr quint32 NotFound = ~quint32(0);

    // The first entry with this hash for which `hasKey(entry)` is true (it compares the key; the
    // hash only chooses where the search starts); NotFound when there is none.
    template <typename HasKey>
    quint32 find(quint32 hash, HasKey &&hasKey) const
    {
        if (mSlots.size() == 0)
            return NotFound;
        for (size_t slot = hash & mMask; mSlots[slot] != 0; slot = (slot + 1) & mMask) {
            const quint32 entry = mSlots[slot] - 1;
            if (hasKey(entry))
                return entry;
        }
        return NotFound;
    }

    // Takes in the entry just added, number `count` - 1. `hashOf(entry)` gives an entry's hash:
    // when the slots grow, every entry is placed again.
    template <typename HashOf>
    void added(size_t count, HashOf &&hashOf)
    {
        if (count * 2 > mSlots.size()) {
            mSlots.assign(std::max<size_t>(MinSlots, mSlots.size() * 2), 0);
            mMask = mSlots.size() - 1;
            for (size_t entry = 0; entry < count; ++entry)
                place(entry, hashOf(entry));
        } else {
            place(count - 1, hashOf(count - 1));
        }
    }

private:
    static constexpr size_t MinSlots = 64;

    void place(size_t entry, quint32 hash)
    {
        size_t slot = hash & mMask;
        while (mSlots[slot] != 0)
            slot = (slot + 1) & mMask;
        mSlots[slot] = quint32(entry + 1);
    }

    std::vector<quint32> mSlots;  // an entry's number + 1; 0: free
    size_t mMask = 0;
};
