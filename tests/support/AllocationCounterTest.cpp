/*
 * Checks the counter against the replaced operators: first that each form of new adds one, then
 * that a second thread adds nothing and that a nested count reaches the outer counter.
 */
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

namespace
{
// Keeps the compiler from eliding a new/delete pair whose result is never looked at.
template <typename T>
T* escape (T* p)
{
    // The empty assembly takes the pointer as input and claims to touch memory, so the compiler
    // has to assume that the block is used.
    asm volatile(""
                 :
                 : "g"(p)
                 : "memory");
    return p;
}

// An alignment of 64 is above what plain new guarantees on common platforms, so new picks the
// std::align_val_t operators.
struct alignas (64) WideBlock
{
    char bytes[64];
};
} // namespace

TEST (AllocationCounter, countsEveryFormOfGlobalNewOnTheArmingThread)
{
    std::int64_t counted = 0;
    {
        AllocationCounter counter;
        delete escape (new int (1));
        delete[] escape (new int[4]);
        delete escape (new (std::nothrow) int (2));
        delete[] escape (new (std::nothrow) int[3]);
        delete escape (new WideBlock);
        delete[] escape (new WideBlock[2]);
        std::vector<double> grown (100);
        escape (grown.data());
        counted = counter.count();
    }

    // Six explicit new expressions and the vector's buffer make 7.
    EXPECT_EQ (counted, 7);
}

TEST (AllocationCounter, ignoresOtherThreadsAndNests)
{
    std::atomic<int> stage { 0 };
    // Started before the counter exists, because creating a thread can allocate on this one.
    std::thread other ([&stage]
                       {
        while (stage.load() == 0)
            std::this_thread::yield();
        for (int i = 0; i < 5; ++i)
            delete escape (new int (i));
        stage = 2; });

    std::int64_t outer = 0, inner = 0;
    {
        AllocationCounter counter;
        stage = 1;
        // Waiting for stage 2 puts all five foreign allocations inside the counter's lifetime.
        while (stage.load() != 2)
            std::this_thread::yield();

        {
            AllocationCounter nested;
            auto p = std::make_unique<int> (3);
            escape (p.get());
            inner = nested.count();
        }

        outer = counter.count();
    }

    other.join();
    EXPECT_EQ (inner, 1);
    EXPECT_EQ (outer, 1) << "the other thread's five allocations are not counted";

    // Disarmed, nothing is counted and allocation works as usual.
    auto unarmed = std::make_unique<std::vector<int>> (1000, 7);
    EXPECT_EQ (unarmed->back(), 7);
}
