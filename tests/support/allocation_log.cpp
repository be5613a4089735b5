// Replacement global allocation operators that feed the open AllocationLog.
#include "tests/support/allocation_log.h"

#include <cstdlib>
#include <new>

namespace {

// Every member has an initializer, so the record is initialized before any code runs: the
// operators below are called from other files' static initializers, before this file's own.
struct Recording {
    bool open = false;
    int count = 0;
    AllocationEvent events[AllocationLog::capacity] = {};
};

// Entries past `count` may be left over from an earlier log, because opening one resets the
// counter and not the array.
Recording recording;

// Runs inside operator new and delete, so it must not allocate: that would call back into the same
// operators. Hence the fixed array in `recording`.
void note(bool array, bool release, std::size_t bytes) {
    if (!recording.open) return;
    if (recording.count < AllocationLog::capacity)
        recording.events[recording.count] = AllocationEvent{array, release, bytes};
    ++recording.count;
}

void *allocate(std::size_t bytes, bool array) {
    // Noted before malloc is tried, so a request that ends in bad_alloc is still an event.
    note(array, false, bytes);
    // malloc(0) may return null, which the next line would take for a failure; operator new owes
    // even a zero-size request a real pointer. The event keeps the 0 that was asked for.
    void *block = std::malloc(bytes == 0 ? 1 : bytes);
    if (block == nullptr) throw std::bad_alloc();
    return block;
}

void release(void *block, bool array) {
    // Deleting a null pointer is legal and frees nothing, so it leaves no event.
    if (block == nullptr) return;
    note(array, true, 0);
    std::free(block);
}

int countOf(bool array, bool released) {
    int n = 0;
    // After 70 events `count` is 70 but only 64 are stored; the scan stops there, so the per-kind
    // totals cover the kept events alone.
    const int kept =
        recording.count < AllocationLog::capacity ? recording.count : AllocationLog::capacity;
    for (int i = 0; i < kept; ++i)
        if (recording.events[i].array == array && recording.events[i].release == released) ++n;
    return n;
}

}  // namespace

void *operator new(std::size_t bytes) {
    return allocate(bytes, false);
}

void *operator new[](std::size_t bytes) {
    return allocate(bytes, true);
}

void operator delete(void *block) noexcept {
    release(block, false);
}

void operator delete[](void *block) noexcept {
    release(block, true);
}

// The compiler may choose this sized form for a plain delete, so it must log and free just as the
// unsized one does.
void operator delete(void *block, std::size_t) noexcept {
    release(block, false);
}

void operator delete[](void *block, std::size_t) noexcept {
    release(block, true);
}

AllocationLog::AllocationLog() {
    recording.count = 0;
    recording.open = true;
}

AllocationLog::~AllocationLog() {
    close();
}

void AllocationLog::close() {
    recording.open = false;
}

int AllocationLog::count() const {
    return recording.count;
}

const AllocationEvent &AllocationLog::operator[](int i) const {
    // The index is not checked: i must be from 0 up to, but not including, the smaller of count()
    // and `capacity`.
    return recording.events[i];
}

int AllocationLog::arrayAllocations() const {
    return countOf(true, false);
}

int AllocationLog::arrayReleases() const {
    return countOf(true, true);
}

int AllocationLog::singleAllocations() const {
    return countOf(false, false);
}

int AllocationLog::singleReleases() const {
    return countOf(false, true);
}
