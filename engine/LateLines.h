#pragma once

#include "engine/CodePath.h"
#include "engine/DelayLine.h"

#include <cstdint>
#include <vector>

// The late lines of the reverb network: per channel sixteen main and six extra comb lines,
// each a delay loop with a three-band loop gain (two one-pole splits) and an input read from
// the channel's feed line, summed with the sign of their slot: even slots add, odd ones
// subtract, in slot order.
//
// The lines are independent, so they run side by side in vector lanes, four at a time
// (the last two extra lines as a pair): slots 0-3, 4-7, 8-11, 12-15, 16-19 and 20-21 form the
// six groups of a channel. A group keeps its lines interleaved in one ring, row r holding
// sample r of every lane, with one write row shared by both channels; so each sample's writes
// are one vector store, while the reads at each line's own length stay per lane.
//
// Only the first mainCount main and extraCount extra lines run. A line that is switched off
// keeps its history and its filter states untouched and resumes from them when it is
// switched on again, exactly as a line of its own would. While it rests, its group's write row
// may move on for the lanes that still run, so a line switched on again writes a fixed number
// of rows behind it: its phase. Nothing is moved; reads and writes of a line with a phase
// simply step back by it, and a group with such a line stores its lanes one by one. The
// first line of a group rests only with the whole group, so it never has a phase; reset
// clears them all.
//
// The configured values (length, feedDelay and the gains) are plain arrays indexed by channel
// and slot that configure writes directly, then hands over with applyConfiguration, which
// also switches lines on and off.
template <typename Sample>
class LateLines final
{
public:
    static constexpr int numChannels = 2;
    static constexpr int maxMainLines = 16;
    static constexpr int maxExtraLines = 6;
    static constexpr int firstExtraSlot = maxMainLines;
    static constexpr int numSlots = maxMainLines + maxExtraLines;
    static constexpr int numGroups = 6;
    static constexpr int lanesPerGroup = 4;
    static constexpr int paddedSlots = numGroups * lanesPerGroup; // the pair group's slots 22 and 23 are never used
    static constexpr int maxBlock = 32; // the most samples one processBlock call takes

    LateLines();

    // Sizes the feed lines and every loop for the rate and silences them.
    void prepare (double rate, double feedSeconds, double loopSeconds);

    // Clears every line and state; keeps the configuration and which lines run.
    void reset() noexcept;

    // Takes over the lengths and feed delays written since the last call and runs the first
    // mainCount main lines and the first extraCount extra lines from now on.
    void applyConfiguration (int mainCount, int extraCount) noexcept;

    // One sample per channel in: writes it to the feed line, runs the lines and returns the
    // signed sum of each channel's running lines.
    void process (const Sample (&in)[numChannels], Sample (&out)[numChannels], Sample lowCoeff, Sample highCoeff) noexcept;

    // The same in the compilation of the AVX2 path (engine/CodePath.h).
    KELM_TARGET_AVX2_FLATTEN void processAvx2 (const Sample (&in)[numChannels], Sample (&out)[numChannels], Sample lowCoeff, Sample highCoeff) noexcept;

    // n (1 to maxBlock) samples at once, in[j] in and out[j] out: the same as n calls of
    // process. Each group of lines then runs all n samples in turn with its states held, and
    // the sums follow; the feed lines take all n inputs first, which changes nothing while
    // every feed delay stays n samples short of the feed line's length (otherwise the block
    // goes one sample at a time).
    void processBlock (const Sample (*in)[numChannels], Sample (*out)[numChannels], int n, Sample lowCoeff, Sample highCoeff) noexcept;
    KELM_TARGET_AVX2_FLATTEN void processBlockAvx2 (const Sample (*in)[numChannels], Sample (*out)[numChannels], int n, Sample lowCoeff, Sample highCoeff) noexcept;

    // The value line (channel, slot) wrote d calls before its latest write, whether it runs
    // or rests; d = 0 is the latest one.
    Sample history (int channel, int slot, std::int32_t d) const noexcept;

    // The loops' ring size in samples per line, and its mask.
    std::int32_t lineCapacity() const noexcept { return lineMask + 1; }

    static int groupOf (int slot) noexcept { return slot / lanesPerGroup; }
    static int laneOf (int slot) noexcept { return slot % lanesPerGroup; }
    static int lanesIn (int group) noexcept { return group == numGroups - 1 ? numSlots - (numGroups - 1) * lanesPerGroup : lanesPerGroup; }

    //==============================================================================
    DelayLine<Sample> feedLine[numChannels];

    // Per channel and slot.
    alignas (16) std::int32_t length[numChannels][paddedSlots]; // loop delay, samples
    alignas (16) std::int32_t feedDelay[numChannels][paddedSlots]; // where the input is read from the feed line, samples
    alignas (16) Sample feedGain[numChannels][paddedSlots];
    alignas (16) Sample lowGain[numChannels][paddedSlots];
    alignas (16) Sample midGain[numChannels][paddedSlots];
    alignas (16) Sample highGain[numChannels][paddedSlots];
    alignas (16) Sample lowState[numChannels][paddedSlots];
    alignas (16) Sample highSplitState[numChannels][paddedSlots];
    double lossGain[numChannels][paddedSlots]; // the energy compensation folded into feedGain

    std::int32_t mainCount = 0;
    std::int32_t extraCount = 0;

    // Per group: the interleaved ring of each channel, the row written last and how many of
    // its lanes (always the first ones) run.
    std::vector<Sample> ring[numChannels][numGroups];
    std::int32_t lineMask = 0;
    alignas (16) std::uint32_t writeRow[numGroups] {};
    std::int32_t activeLanes[numGroups] {};
    alignas (16) std::uint32_t rowAdvance[numGroups] {}; // 1 while any lane of the group runs

    // Per slot: the line's own write row when it was last switched off, and how many rows its
    // writes lie behind its group's write row. Groups with a running line whose phase is not
    // zero have their bit set in phasedGroups.
    std::uint32_t restRow[paddedSlots] {};
    std::uint32_t phase[paddedSlots] {};
    std::uint32_t phasedGroups = 0;

    // Per channel and slot, taken from length and feedDelay by applyConfiguration: what to
    // add (modulo 2^32) to the write row's offset in the ring, or to the feed line's write
    // index, to reach the sample to read.
    alignas (16) std::uint32_t readStep[numChannels][paddedSlots] {};
    alignas (16) std::uint32_t feedStep[numChannels][paddedSlots] {};

    // Per slot: what to add to the write row's offset in the ring to reach the line's own
    // write position (the lane, less the phase in rows).
    alignas (16) std::uint32_t writeStep[paddedSlots] {};

    // The longest feed delay of any line, running or not, taken with the steps.
    std::int32_t longestFeedDelay = 0;

private:
    void takeReadSteps() noexcept;

    bool blockFits (int n) const noexcept { return phasedGroups == 0 && longestFeedDelay <= feedLine[0].capacity() - n && longestFeedDelay <= feedLine[1].capacity() - n; }

    template <bool Phased>
    void runBlock (const Sample (*in)[numChannels], Sample (*out)[numChannels], int n, Sample lowCoeff, Sample highCoeff) noexcept;
    void runPhased (const Sample (&in)[numChannels], Sample (&out)[numChannels], Sample lowCoeff, Sample highCoeff) noexcept;
};

extern template class LateLines<float>;
extern template class LateLines<double>;
