/*
 * Checks the element count, block pointer and contents of `BtDArray` through construction,
 * resizing, appending, assignment and swapping. An empty array must have count 0 and a null
 * `items`, and assignment must copy elements instead of sharing the block. Most tests number the
 * elements with `fill` and then look for those numbers after the operation. The death tests at the
 * end request impossible sizes in a child process and match what it prints before it dies.
 */
#include <climits>
#include <gtest/gtest.h>
#include <string>

#include "support/arrays.h"
#include "tests/allocation_failure.h"

namespace {

struct Triple {
    int a;
    float b;
    bool c;
};

// Fills every element with a recognisable value so that "left unchanged" and "copied" cannot
// pass by luck.
void fill(BtDArray<int> &array, int base) {
    // Element i gets base + i, so fill(array, 10) on four elements stores 10, 11, 12, 13. An empty
    // array is left alone.
    for (int i = 0; i < array.count; ++i)
        array[i] = base + i;
}

}  // namespace

TEST(BtDArrayConstruct, CountGivesZeroedElements) {
    BtDArray<Triple> array(3);
    ASSERT_EQ(3, array.count);
    ASSERT_NE(nullptr, array.items);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(0, array[i].a);
        EXPECT_EQ(0.0f, array[i].b);
        EXPECT_FALSE(array[i].c);
    }
}

TEST(BtDArrayConstruct, ZeroOrNegativeCountHasNoBlock) {
    // INT_MIN is the extreme case: turned into an unsigned size it would be a huge request, so
    // negative counts have to be caught first.
    const int counts[] = {0, -1, INT_MIN};
    for (int n : counts) {
        SCOPED_TRACE(n);
        BtDArray<int> array(n);
        EXPECT_EQ(0, array.count);
        EXPECT_EQ(nullptr, array.items);
    }
    BtDArray<int> empty;
    EXPECT_EQ(0, empty.count);
    EXPECT_EQ(nullptr, empty.items);
}

TEST(BtDArrayResize, ZeroFreesTheBlockAndIsHarmlessWithout) {
    BtDArray<int> array(2);
    array.resize(0);
    EXPECT_EQ(0, array.count);
    EXPECT_EQ(nullptr, array.items);
    // The second call starts from a null block, so it must neither free twice nor allocate.
    array.resize(0);
    EXPECT_EQ(0, array.count);
    EXPECT_EQ(nullptr, array.items);
}

TEST(BtDArrayResize, KeepsTheElementsBelowTheSmallerCount) {
    BtDArray<int> array(4);
    fill(array, 10);
    array.resize(2);
    ASSERT_EQ(2, array.count);
    EXPECT_EQ(10, array[0]);
    EXPECT_EQ(11, array[1]);
    // Growing from 2 to 5 may move the block, so the two survivors are checked again. Nothing is
    // claimed here about elements 2 to 4.
    array.resize(5);
    ASSERT_EQ(5, array.count);
    EXPECT_EQ(10, array[0]);
    EXPECT_EQ(11, array[1]);
}

TEST(BtDArrayAppend, GrowsByOneInOrder) {
    BtDArray<int> array;
    array.append(7);
    ASSERT_EQ(1, array.count);
    EXPECT_EQ(7, array[0]);
    array.append(8);
    array.append(9);
    ASSERT_EQ(3, array.count);
    EXPECT_EQ(7, array[0]);
    EXPECT_EQ(8, array[1]);
    EXPECT_EQ(9, array[2]);
}

struct AssignRow {
    int targetCount;
    int sourceCount;
};

TEST(BtDArrayAssign, CopiesEveryElementWhateverTheCounts) {
    const AssignRow rows[] = {
        {0, 0}, {0, 3}, {2, 3}, {3, 3}, {3, 2}, {3, 0}, {1, 1},
    };
    for (const AssignRow &r : rows) {
        SCOPED_TRACE(testing::Message() << r.targetCount << " <- " << r.sourceCount);
        BtDArray<int> target(r.targetCount);
        fill(target, 100);
        BtDArray<int> source(r.sourceCount);
        fill(source, 1);
        target = source;
        ASSERT_EQ(r.sourceCount, target.count);
        // The block must be null exactly when the source is empty; the row {3, 0} therefore needs
        // the target's old block released.
        EXPECT_EQ(r.sourceCount == 0, target.items == nullptr);
        for (int i = 0; i < r.sourceCount; ++i)
            EXPECT_EQ(1 + i, target[i]);
        // Two empty arrays both hold null, so the blocks can only be told apart when there are
        // elements. A shared block would be owned by both arrays.
        if (r.sourceCount > 0) {
            EXPECT_NE(source.items, target.items);
        }
    }
}

TEST(BtDArrayAssign, EqualCountReusesTheBlock) {
    BtDArray<int> target(3);
    BtDArray<int> source(3);
    fill(source, 5);
    int *const block = target.items;
    target = source;
    EXPECT_EQ(block, target.items);
    // The source holds 5, 6, 7, so a 7 here shows that the elements were copied and not merely
    // that the block stayed.
    EXPECT_EQ(7, target[2]);
}

TEST(BtDArrayAssign, SelfAssignmentKeepsTheElements) {
    BtDArray<int> array(3);
    fill(array, 40);
    BtDArray<int> &alias = array;
    // An assignment that cleared or freed the target before reading the source would lose 40, 41
    // and 42 here.
    array = alias;
    ASSERT_EQ(3, array.count);
    EXPECT_EQ(40, array[0]);
    EXPECT_EQ(42, array[2]);
}

TEST(BtDArraySwap, ExchangesBlocksAndCounts) {
    BtDArray<int> first(2);
    fill(first, 1);
    BtDArray<int> second;
    int *const block = first.items;
    // The block pointer itself must change hands; copying the elements would give `second` a
    // different address.
    first.swap(second);
    EXPECT_EQ(0, first.count);
    EXPECT_EQ(nullptr, first.items);
    EXPECT_EQ(2, second.count);
    EXPECT_EQ(block, second.items);
}

TEST(BtDArrayAllocationDeathTest, ConstructionReportsCountAndBytesThenAborts) {
    // 1,000,000,000 elements of 65,536 bytes: 65,536,000,000,000 bytes.
    EXPECT_DEATH({ BtDArray<Huge> array(1000000000); },
                 reportStart + "\nUnable to allocate memory!\nAttempted to allocate 1000000000 "
                               "elements, total size: 65536000000000\\.\n\n$");
}

// 2147483647 times 65536 is 140737488289792, far beyond 32 bits, so the reported total must be
// computed in a wider type.
TEST(BtDArrayAllocationDeathTest, GrowthReportsTheNewCount) {
    EXPECT_DEATH(
        {
            BtDArray<Huge> array;
            array.resize(INT_MAX);
        },
        "Attempted to allocate 2147483647 elements, total size: 140737488289792\\.\n");
}
