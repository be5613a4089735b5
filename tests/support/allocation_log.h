// Records the allocations and releases that go through the global allocation operators while a
// log is open. The test program replaces those operators (allocation_log.cpp); outside an open
// log they behave as the standard ones.
#ifndef TRILAX_TESTS_SUPPORT_ALLOCATION_LOG_H
#define TRILAX_TESTS_SUPPORT_ALLOCATION_LOG_H

#include <cstddef>

// One call of an allocation or release operator.
struct AllocationEvent {
    bool array;         // new[] / delete[] rather than new / delete
    bool release;       // delete rather than new
    std::size_t bytes;  // the size asked for; 0 for a release
};

// Open from construction to close() or destruction; at most one at a time. Events beyond the
// capacity are counted in `count` but not kept.
class AllocationLog {
  public:
    static constexpr int capacity = 64;

    AllocationLog();
    ~AllocationLog();
    AllocationLog(const AllocationLog &) = delete;
    AllocationLog &operator=(const AllocationLog &) = delete;

    // Stops recording; the events stay readable until the next log opens. Close the log before
    // asserting, since a failing assertion allocates too.
    void close();

    // The events so far, in order.
    int count() const;
    const AllocationEvent &operator[](int i) const;

    // How many events of one kind there were.
    int arrayAllocations() const;
    int arrayReleases() const;
    int singleAllocations() const;
    int singleReleases() const;
};

#endif  // TRILAX_TESTS_SUPPORT_ALLOCATION_LOG_H
