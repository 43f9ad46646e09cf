/*
 * Checks that a queue runs its jobs in order on a single named worker thread, carries on after a
 * job throws, and finishes what is queued before its destructor returns.
 */
#include "journal/journalqueue.h"

#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

using namespace lisorel;

TEST(JournalQueue, RunsJobsInOrderOnOneNamedThreadAndSurvivesAThrowingJob)
{
    JournalQueue queue;
    std::vector<int> order; // touched by the worker only until waitForIdle returns
    std::atomic<QThread*> worker{nullptr};
    std::atomic<bool> sameThread{true};
    QString threadName;
    for (int i = 0; i < 50; ++i) {
        queue.enqueue([&, i] {
            QThread* current = QThread::currentThread();
            QThread* expected = nullptr;
            // The first job swaps its thread in for null; for later jobs the exchange fails and
            // loads the stored thread into expected, ready to compare.
            if (!worker.compare_exchange_strong(expected, current) && expected != current)
                sameThread = false;
            if (i == 0)
                threadName = current->objectName();
            if (i == 10)
                throw std::runtime_error("disk full");
            order.push_back(i);
        });
    }
    queue.waitForIdle();
    // Job 10 throws before its push_back, so 50 jobs leave 49 entries, with 11 following 9.
    ASSERT_EQ(order.size(), 49u);
    for (size_t k = 1; k < order.size(); ++k)
        EXPECT_LT(order[k - 1], order[k]);
    EXPECT_TRUE(sameThread);
    EXPECT_NE(worker.load(), QThread::currentThread());
    EXPECT_EQ(threadName, QStringLiteral("lisorel.journal"));
}

TEST(JournalQueue, JobsQueuedBeforeDestructionStillRun)
{
    std::atomic<int> done{0};
    {
        // The inner scope destroys the queue while done, which the jobs write to, is still alive.
        JournalQueue queue;
        for (int i = 0; i < 20; ++i)
            queue.enqueue([&] { QThread::usleep(200); ++done; });
    }
    EXPECT_EQ(done.load(), 20);
}
