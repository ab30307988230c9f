#pragma once

#include <cstdint>

// Counts the calls of every global operator new and new[] (plain, nothrow and aligned) that
// the arming thread makes while an AllocationCounter lives. Other threads are never counted,
// and with no counter alive the replaced operators just allocate. Counters nest: an outer
// one also counts what an inner one saw.
//
//     std::int64_t allocations = 0;
//     {
//         AllocationCounter counter;
//         network.process (inL, inR, outL, outR);
//         allocations = counter.count();
//     }
//     EXPECT_EQ (allocations, 0);
//
// Take the count before any assertion: a failing assertion allocates.
class AllocationCounter final
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter() noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

    // Allocations on this thread since this counter was armed.
    std::int64_t count() const noexcept;

private:
    bool wasArmed;
    std::int64_t countBefore;
};
