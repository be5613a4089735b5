// Exact-fit heap arrays: BtArray<T> owns one block from the C allocator, BtDArray<T> is the
// type every array object in the system uses.
#ifndef TRILAX_SUPPORT_ARRAYS_H
#define TRILAX_SUPPORT_ARRAYS_H

#include <cstdint>
#include <cstdlib>
#include <iostream>

// ---- Element hooks -----------------------------------------------------------------------

// How the block operations treat the elements of one type. The general case treats them as
// plain bytes: new elements from a growing block are left unset, elements dropped by a shrink
// or a destruction are not touched, and a copy assigns member by member. An element type that
// holds a counted reference (the library's string) specialises this record next to its own
// declaration; every other type pays nothing for the hooks, which compile to nothing.
template <typename T> struct BtArrayElements {
    // Called on `n` elements that are about to leave the block (shrink, destruction).
    static void release(T *, int) {}
    // Called on `n` new, unset elements right after the block grew.
    static void prepare(T *, int) {}
    // Copies `n` elements in index order onto existing elements.
    static void copy(T *target, const T *source, int n) {
        for (int i = 0; i < n; ++i)
            target[i] = source[i];
    }
};

// ---- Allocation failure ------------------------------------------------------------------

// Writes the allocation-failure report for `count` elements of `bytes` bytes in all to
// std::cerr, flushes it and ends the process with abort(). Never returns.
[[noreturn]] inline void btArrayAllocationFailed(int count, std::uint64_t bytes) {
    std::cerr << "\nUnable to allocate memory!\nAttempted to allocate " << count
              << " elements, total size: " << bytes << ".\n\n";
    std::cerr.flush();
    std::abort();
}

// ---- BtArray -----------------------------------------------------------------------------

// A block of exactly `count` elements of T from malloc/realloc/free; `items` is null exactly
// when `count` is 0. There is no spare capacity: every size change reallocates the block, so
// never keep an element pointer across resize(), append() or an assignment. When memory cannot
// be had, the allocation-failure report is written and the process aborts; nothing is thrown.
// Indices are not checked.
template <typename T> class BtArray {
  public:
    T *items = nullptr;
    int count = 0;

    // An empty array with no block.
    BtArray() = default;

    // `n` elements, every member zero (0, 0.0, false, null); a count of 0 or below gives an
    // empty array with no block.
    explicit BtArray(int n) {
        if (n <= 0) return;
        void *block = std::calloc(static_cast<std::size_t>(n), sizeof(T));
        if (block == nullptr) btArrayAllocationFailed(n, byteCount(n));
        items = static_cast<T *>(block);
        count = n;
    }

    // Copies would share the block; the system never copies an array.
    BtArray(const BtArray &) = delete;

    // Releases the elements (see BtArrayElements) and frees the block.
    virtual ~BtArray() { resize(0); }

    // Changes the block to exactly `n` elements (n >= 1); a missing block is obtained. Elements
    // below the smaller count keep their values, new ones are unset.
    void reallocate(int n) {
        if (n < count) BtArrayElements<T>::release(items + n, count - n);
        // Elements move as plain bytes, which every element type here survives (a string
        // moves its one reference along with it).
        void *block =
            std::realloc(static_cast<void *>(items), static_cast<std::size_t>(byteCount(n)));
        if (block == nullptr) btArrayAllocationFailed(n, byteCount(n));
        items = static_cast<T *>(block);
        if (n > count) BtArrayElements<T>::prepare(items + count, n - count);
        count = n;
    }

    // n == 0 frees the block (if any) and empties the array; any other n is reallocate(n).
    void resize(int n) {
        if (n != 0) {
            reallocate(n);
            return;
        }
        if (items == nullptr) return;
        BtArrayElements<T>::release(items, count);
        std::free(items);
        items = nullptr;
        count = 0;
    }

    // Grows the block by one element (a reallocation every time) and stores `value` there.
    // `value` must not be an element of this array, since the block may move.
    void append(const T &value) {
        reallocate(count + 1);
        BtArrayElements<T>::copy(items + count - 1, &value, 1);
    }

    // Copies the source's elements in index order. An equal count reuses the block; a smaller
    // source shrinks the block to its count (freeing it at 0); a larger source gets a new block.
    // Assigning an array to itself copies every element onto itself.
    BtArray &operator=(const BtArray &source) {
        const int n = source.count;
        if (count > n) {
            resize(n);
        } else if (count < n) {
            if (count != 0) resize(0);
            resize(n);
        }
        BtArrayElements<T>::copy(items, source.items, n);
        return *this;
    }

    // Exchanges blocks and counts with `other`; allocates nothing.
    void swap(BtArray &other) {
        T *otherItems = other.items;
        const int otherCount = other.count;
        other.items = items;
        other.count = count;
        items = otherItems;
        count = otherCount;
    }

    T &operator[](int index) { return items[index]; }
    const T &operator[](int index) const { return items[index]; }

  private:
    static std::uint64_t byteCount(int n) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(n)) * sizeof(T);
    }
};

// ---- BtDArray ----------------------------------------------------------------------------

// The array type every array object in the system uses; it adds nothing to BtArray<T>.
template <typename T> class BtDArray : public BtArray<T> {
  public:
    BtDArray() = default;
    explicit BtDArray(int n) : BtArray<T>(n) {}
    BtDArray(const BtDArray &) = delete;
    BtDArray &operator=(const BtDArray &source) {
        BtArray<T>::operator=(source);
        return *this;
    }
    ~BtDArray() override = default;
};

#endif  // TRILAX_SUPPORT_ARRAYS_H
