#include "controls/framework/QuickLists.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

void* P(int i) { return reinterpret_cast<void*>(intptr_t(0x1000 + i * 16)); }

TEST(QuickList, GrowSteps) {
  struct Case { int from, to; } cases[] = {{0, 16}, {16, 32}, {48, 64}, {64, 80}, {80, 100}, {100, 125}, {125, 156}};
  for (auto c : cases) {
    TQuickList l;
    l.SetCapacity(c.from);
    l.Grow();
    EXPECT_EQ(l.Capacity(), c.to) << "from " << c.from;
  }
  // Adding grows only when full: 65 adds go 16, 32, 48, 64, 80.
  TQuickList l;
  for (int i = 0; i < 65; ++i) l.Add(P(i));
  EXPECT_EQ(l.Capacity(), 80);
  EXPECT_EQ(l.Count(), 65);
  EXPECT_EQ(l.IndexOf(P(64)), 64);
  EXPECT_EQ(l.IndexOf(P(99)), -1);
}

TEST(QuickList, DeleteKeepsOrderOrFillsGapFromEnd) {
  for (bool keep : {true, false}) {
    TQuickList l(keep);
    for (int i = 0; i < 5; ++i) l.Add(P(i));
    l.Add(P(1));  // a duplicate: IndexOf finds the first
    EXPECT_EQ(l.IndexOf(P(1)), 1);
    l.Delete(1);
    ASSERT_EQ(l.Count(), 5);
    if (keep) {
      EXPECT_EQ(l[1], P(2));
      EXPECT_EQ(l[4], P(1));
    } else {
      EXPECT_EQ(l[1], P(1));  // the last entry moved into the gap
      EXPECT_EQ(l[2], P(2));
    }
    l.Delete(l.Count() - 1);  // the last entry: nothing moves
    EXPECT_EQ(l.Count(), 4);
    EXPECT_THROW(l.Delete(4), EListError);
    EXPECT_THROW(l.Items(-1), EListError);
  }
}

TEST(QuickList, SetCountRaisesCapacityExactlyAndShrinkClampsCount) {
  TQuickList l;
  l.SetCount(21);
  EXPECT_EQ(l.Capacity(), 21);
  l.SetCount(3);
  EXPECT_EQ(l.Capacity(), 21);
  l.SetCapacity(2);
  EXPECT_EQ(l.Count(), 2);
  l.Clear();
  EXPECT_EQ(l.Count(), 0);
  EXPECT_EQ(l.Capacity(), 0);
  EXPECT_THROW(l.SetCount(-1), EListError);
  EXPECT_THROW(l.SetCapacity(-1), EListError);
}

struct Rec { int a, b; };

TEST(BufList, RecycledBufferKeepsItsBytes) {
  TBufList l(sizeof(Rec));
  auto* r = static_cast<Rec*>(l.NewItem());
  r->a = 7; r->b = 9;
  l.DeleteItem(0);
  EXPECT_EQ(l.Count(), 0);
  auto* again = static_cast<Rec*>(l.NewItem());
  EXPECT_EQ(again, r);
  EXPECT_EQ(again->a, 7);
  EXPECT_EQ(again->b, 9);
}

TEST(BufList, DeleteItemKeepsBufferCount) {
  for (bool keep : {true, false}) {
    TBufList l(sizeof(Rec), keep);
    void* buf[4];
    for (int i = 0; i < 4; ++i) { buf[i] = l.NewItem(); static_cast<Rec*>(buf[i])->a = i; }
    EXPECT_EQ(l.BufferCount(), 4);
    l.DeleteItem(1);
    EXPECT_EQ(l.Count(), 3);
    EXPECT_EQ(l.BufferCount(), 4);
    if (keep) {
      EXPECT_EQ(l[0], buf[0]); EXPECT_EQ(l[1], buf[2]); EXPECT_EQ(l[2], buf[3]);
    } else {
      EXPECT_EQ(l[0], buf[0]); EXPECT_EQ(l[1], buf[3]); EXPECT_EQ(l[2], buf[2]);
    }
    // The deleted record's buffer is the next one handed out.
    EXPECT_EQ(l.NewItem(), buf[1]);
    EXPECT_EQ(l.BufferCount(), 4);
  }
}

TEST(BufList, InsertItemUsesTheSpareBuffer) {
  TBufList l(sizeof(Rec), true);
  void* a = l.NewItem();
  void* b = l.NewItem();
  l.DeleteItem(1);             // b becomes the spare at position 1
  void* c = l.InsertItem(0);   // spare moves to the front
  EXPECT_EQ(c, b);
  EXPECT_EQ(l[0], b);
  EXPECT_EQ(l[1], a);
  void* d = l.InsertItem(2);   // at Count: like NewItem, with a fresh buffer
  EXPECT_EQ(l[2], d);
  EXPECT_EQ(l.Count(), 3);
  EXPECT_THROW(l.InsertItem(5), EListError);
}

TEST(BufList, SetCountAndSetCapacityManageBuffers) {
  TBufList l(8);
  l.SetCount(5);
  EXPECT_EQ(l.BufferCount(), 5);
  l.SetCount(2);
  EXPECT_EQ(l.BufferCount(), 5);  // spares kept
  l.SetCapacity(3);               // frees the buffers at 3 and 4
  EXPECT_EQ(l.BufferCount(), 3);
  l.Grow();
  EXPECT_EQ(l.Capacity(), 19);
  EXPECT_EQ(l.BufferCount(), 3);  // new entries have no buffer
  l.Clear();
  EXPECT_EQ(l.BufferCount(), 0);
  EXPECT_THROW(TBufList(0), EListError);
}

}  // namespace
