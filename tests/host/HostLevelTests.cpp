// The binary contract seen from outside: the module loaded with dlopen, the
// object read at raw offsets and called through its raw table.
#include <dlfcn.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <future>
#include <locale>
#include <chrono>
#include <thread>
#include <typeinfo>

#include "host/HostServices.h"
#include "host/MemoryStream.h"
#include "host/PluginModule.h"
#include "tests/host/HostTestSupport.h"
#include "tests/TestThreads.h"

namespace {

// Checks a plugin module from the host's side: objects made through its entry point are read at
// byte offsets, called through the table their first word points to, or driven by ordinary member
// calls. Results are seen in two places, the calls a host object recorded and the state lines the
// module returns to Query. Creating an object already sends messages to its host, so a test that
// wants only later calls clears the record first. Objects have to be gone before their module
// closes; the fixture closes it after the test body, whose locals have ended by then.
template <class T>
T ReadAt(const void* Base, size_t Offset) {
  T v;
  // Copied bytewise because offsets such as 4 and 12 in the info record put an 8-byte pointer on a
  // 4-byte boundary, where reading through a cast pointer would be undefined. T must be trivially
  // copyable.
  std::memcpy(&v, static_cast<const uint8_t*>(Base) + Offset, sizeof v);
  return v;
}

using TSlot = void*;
// Two reads: the object's first word gives the table, then Slot counts pointers within it, so slot
// 5 lies 40 bytes into the table.
TSlot SlotOf(TTamberPlug* Plug, int Slot) { return ReadAt<TSlot*>(Plug, 0)[Slot]; }

}  // namespace

TEST_F(TestPlugFixture, HeaderFieldsAtTheirRawOffsets) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 0x5A17);
  const void* obj = plug.get();
  EXPECT_EQ(ReadAt<intptr_t>(obj, 8), 0x5A17);
  EXPECT_EQ(ReadAt<void*>(obj, 24), nullptr) << "no editor handle before the editor is asked for";
  // The cast matters because addresses are compared as void*: the plugin holds the THostServices
  // base, which need not share the address of the derived object.
  EXPECT_EQ(ReadAt<void*>(obj, 168), static_cast<THostServices*>(&host));

  const auto* info = ReadAt<const uint8_t*>(obj, 16);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(ReadAt<int32_t>(info, 0), 1);
  // The record is packed: a 4-byte integer at 0, 8-byte pointers at 4 and 12, then integers from
  // 20. Natural alignment would move the first pointer to 8.
  EXPECT_STREQ(ReadAt<const char*>(info, 4), "Tamber Framework Test Plug");
  EXPECT_STREQ(ReadAt<const char*>(info, 12), "FW Test");
  EXPECT_EQ(ReadAt<int32_t>(info, 20), 0x400000);
  EXPECT_EQ(ReadAt<int32_t>(info, 24), 2);
  for (size_t off = 28; off < sizeof(TPlugInfoRecord); off += 4) EXPECT_EQ(ReadAt<int32_t>(info, off), 0) << off;
}

TEST_F(TestPlugFixture, SlotsCalledThroughTheRawTable) {
  TReferenceHost host;
  // Released from the smart pointer because slot 0 disposes of the object at the end; a remaining
  // owner would dispose of it a second time.
  TTamberPlug* plug = Create(host, 7).release();
  host.ClearCalls();

  // Each slot is called as a plain function with the object as explicit first argument, which is
  // how the platform's C++ ABI passes it to a virtual method.
  auto handleEvent = reinterpret_cast<intptr_t (*)(void*, int32_t, intptr_t)>(SlotOf(plug, 5));
  auto queryText = reinterpret_cast<void (*)(void*, int32_t, int32_t, intptr_t, char*)>(SlotOf(plug, 4));
  auto handleMessage = reinterpret_cast<intptr_t (*)(void*, int32_t, intptr_t, intptr_t)>(SlotOf(plug, 1));
  auto access = reinterpret_cast<int32_t (*)(void*, int32_t, int32_t, int32_t)>(SlotOf(plug, 6));
  auto render = reinterpret_cast<void (*)(void*, const float*, float*, int32_t)>(SlotOf(plug, 7));
  auto idleTick = reinterpret_cast<void (*)(void*)>(SlotOf(plug, 2));
  auto dispose = reinterpret_cast<void (*)(void*)>(SlotOf(plug, 0));

  EXPECT_EQ(handleEvent(plug, 1, 77), 0);
  char buf[256] = {};
  queryText(plug, qtHostEvent, 0, 0, buf);
  EXPECT_STREQ(buf, "77");
  queryText(plug, 0, 1, 0, buf);
  EXPECT_STREQ(buf, "Balance");

  EXPECT_EQ(access(plug, 0, 600, pfSet), 600);
  // The 0 passed along with pfGet is not stored: the answer is still the 600 set before.
  EXPECT_EQ(access(plug, 0, 0, pfGet), 600);
  float src[4] = {0.5f, -0.25f, 1.0f, 0.0f}, dst[4] = {};
  render(plug, src, dst, 2);
  // Levels are in hundredths of a decibel, so 600 is 6 dB and the gain is 10^(6/20) = 1.99526; 0.5
  // becomes about 0.9976.
  EXPECT_NEAR(dst[0], 0.5f * 1.99526f, 1e-4f) << "+6 dB from the level parameter";
  EXPECT_NEAR(dst[1], -0.25f * 1.99526f, 1e-4f);

  const char* hint = "from slot 1";
  EXPECT_EQ(handleMessage(plug, tmHint, 0, reinterpret_cast<intptr_t>(hint)), 1);
  idleTick(plug);
  for (int slot = 8; slot < 20; ++slot) {
    auto reserved = reinterpret_cast<intptr_t (*)(void*, intptr_t, intptr_t, intptr_t)>(SlotOf(plug, slot));
    EXPECT_EQ(reserved(plug, 1, 2, 3), 0) << "slot " << slot;
  }

  std::vector<THostCall> calls = host.Calls();
  // Only the hint and the idle tick may reach the host. A count of two also shows that events,
  // parameters, rendering and the reserved slots sent nothing.
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].Op, THostOp::HintText);
  EXPECT_EQ(calls[0].Text, "from slot 1");
  EXPECT_EQ(calls[1].Id, hmIdle);
  dispose(plug);
  EXPECT_TRUE(host.Calls().size() == 2u) << "Dispose calls nothing in the host";
}

TEST_F(TestPlugFixture, ConstructionGreetsTheHostIn13_46_71_29Order) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 42);
  const std::vector<THostCall> calls = host.Calls();
  EXPECT_EQ(MessageIds(calls), (std::vector<int32_t>{13, 46, 71, 29}));
  // MessageIds drops every operation but HostMessage, so the full count is needed to show that no
  // hint or other call was mixed in.
  ASSERT_EQ(calls.size(), 4u) << "nothing but these four messages";
  for (const THostCall& c : calls) {
    EXPECT_EQ(c.Tag, 42);
    EXPECT_EQ(c.Index, 0);
    EXPECT_EQ(c.Value, 0);
  }
}

// A host object built by hand: a table of nine operations, a pointer-sized
// field, then AppWindow. Each slot records its own number, so a plugin calling
// the wrong slot is seen. The table carries the ABI's prefix (offset to top,
// type information) only so that the sanitizer's dynamic type check accepts it.
namespace rawhost {
// One recorded call. Slot counts from the first operation, after the two prefix entries; a value
// the recording function does not keep stays 0 or empty.
struct TCall {
  int Slot;
  intptr_t Tag;
  int32_t Id;
  std::string Text;
};
// Global because the table holds plain functions with no state of their own; the test empties it
// before use.
std::vector<TCall> Calls;
// Gives each remaining slot a function that knows its own number N. Only the two leading arguments
// are declared, so one template serves for slots whose further arguments differ.
template <int N>
intptr_t Other(void*, intptr_t Tag) {
  Calls.push_back({N, Tag, 0, ""});
  return 0;
}
intptr_t Message(void*, intptr_t Tag, int32_t Id, intptr_t, intptr_t) {
  Calls.push_back({0, Tag, Id, ""});
  // Answering 0 to each greeting leaves the plugin without a main window, which the test later
  // sees as mainform=0.
  return 0;
}
void Edited(void*, intptr_t Tag, int32_t, int32_t) { Calls.push_back({1, Tag, 0, ""}); }
// The text is copied into the record, so it can be compared after the plugin's buffer is gone.
void Hint(void*, intptr_t Tag, const char* Text) { Calls.push_back({2, Tag, 0, Text}); }
// Eleven entries: two of prefix, then slots 0 to 8. Their order is the contract under test.
void* const Table[11] = {nullptr, const_cast<std::type_info*>(&typeid(THostServices)),
                        reinterpret_cast<void*>(Message), reinterpret_cast<void*>(Edited),
                        reinterpret_cast<void*>(Hint),    reinterpret_cast<void*>(Other<3>),
                        reinterpret_cast<void*>(Other<4>), reinterpret_cast<void*>(Other<5>),
                        reinterpret_cast<void*>(Other<6>), reinterpret_cast<void*>(Other<7>),
                        reinterpret_cast<void*>(Other<8>)};
// Field order and sizes fix the layout: table pointer at 0, the unused word at 8, AppWindow at 16.
// Ops skips the prefix, as a real object's table pointer does. The distinct values of the last two
// fields make a read at the wrong offset visible.
struct TObject {
  void* const* Ops = Table + 2;
  intptr_t Unused = -1;
  void* AppWindow = reinterpret_cast<void*>(0xA990);
};
}  // namespace rawhost

TEST_F(TestPlugFixture, PluginCallsAHandBuiltHostThroughItsSlots) {
  rawhost::Calls.clear();
  rawhost::TObject host;
  // The entry is called directly because Create accepts only a TReferenceHost. Nothing owns the
  // result, hence the explicit Dispose below.
  TTamberPlug* plug = Module->Entry()(reinterpret_cast<THostServices*>(&host), 31);
  ASSERT_NE(plug, nullptr);
  plug->HandleMessage(tmHint, 0, reinterpret_cast<intptr_t>("hi"));
  // 0xA990 is printed in decimal, as handle=43408.
  EXPECT_EQ(Query(plug, qtApplication), "handle=" + PtrText(host.AppWindow) + ";mainform=0;taskbar=1;idlehints=0")
      << "AppWindow is read at offset 16";
  plug->Dispose();
  // Four greetings and one hint: neither the query nor Dispose called the host.
  ASSERT_EQ(rawhost::Calls.size(), 5u);
  const int32_t ids[] = {13, 46, 71, 29};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(rawhost::Calls[i].Slot, 0) << i;
    EXPECT_EQ(rawhost::Calls[i].Id, ids[i]);
    EXPECT_EQ(rawhost::Calls[i].Tag, 31);
  }
  EXPECT_EQ(rawhost::Calls[4].Slot, 2);
  EXPECT_EQ(rawhost::Calls[4].Tag, 31);
  EXPECT_EQ(rawhost::Calls[4].Text, "hi");
}

// The steps between the greeting messages, seen by a host that looks at the
// module through another live object while the new one is being built.
TEST_F(TestPlugFixture, ConstructionStepsFallBetweenTheHostMessagesInOrder) {
  // Queries the first object whenever the second one's construction sends a message. The lines
  // asked for describe state shared by the module's objects, so the older object reveals how far
  // the new one has got. QueryText therefore has to work while another construction is under way.
  struct TProbe : TReferenceHost {
    TTamberPlug* Live = nullptr;
    std::vector<std::string> Seen;
    intptr_t HostMessage(intptr_t Tag, int32_t Id, intptr_t Index, intptr_t Value) override {
      // Tag 2 limits the record to the object being built; Live is null until the first object
      // exists.
      if (Live && Tag == 2)
        Seen.push_back(std::to_string(Id) + ":" + Query(Live, qtInstances) + ";hook=" + Query(Live, qtProgressHook) +
                       ";" + Query(Live, qtApplication));
      // Passing the message on gives the plugin the normal answers, so the observed construction
      // runs as with an ordinary host.
      return TReferenceHost::HostMessage(Tag, Id, Index, Value);
    }
  };
  TReferenceHost first;
  TPlugPtr a = Create(first, 1);
  TProbe host;
  host.Live = a.get();
  TPlugPtr b = Create(host, 2);
  // Both values are the same address because the reference host, by default, names its AppWindow
  // as main window.
  const std::string before = ";handle=" + PtrText(first.AppWindow) + ";mainform=" + PtrText(first.AppWindow);
  const std::string after = ";handle=" + PtrText(host.AppWindow) + ";mainform=" + PtrText(host.AppWindow);
  // 13 before the object is listed; 46 after it, before the hooks; the hook of
  // this thread, the application's window and its hint tracking before 71.
  EXPECT_EQ(host.Seen, (std::vector<std::string>{
                           "13:1;hook=1" + before + ";taskbar=1;idlehints=0",
                           "46:1,2;hook=1" + before + ";taskbar=1;idlehints=0",
                           "71:1,2;hook=2" + after + ";taskbar=1;idlehints=0",
                           "29:1,2;hook=2" + after + ";taskbar=1;idlehints=0",
                       }));
}

TEST_F(TestPlugFixture, HostAnswersAreKeptAsGiven) {
  TReferenceHost given;
  TPlugPtr a = Create(given, 1);
  EXPECT_EQ(Query(a.get(), qtMainWindow), PtrText(given.AppWindow));
  EXPECT_NE(Query(a.get(), qtPathManager), "0");
  EXPECT_EQ(Query(a.get(), qtHostText), "tamber-host");
  EXPECT_EQ(Query(a.get(), qtApplication),
            "handle=" + PtrText(given.AppWindow) + ";mainform=" + PtrText(given.AppWindow) + ";taskbar=1;idlehints=0");
  EXPECT_EQ(Query(a.get(), qtRenderer), "rate=44100.0;sideio=72,73");
  a.reset();

  // The module stays loaded between the two halves, so an answer kept from the first host would
  // show up here. The application handle is still filled in, since it comes from the host object's
  // field and not from a message.
  THostAnswers zero;
  zero.AnswerHostText = false;
  zero.MainWindowIsAppWindow = false;
  zero.PathManagerIsHost = false;
  TReferenceHost none(zero);
  TPlugPtr b = Create(none, 2);
  EXPECT_EQ(Query(b.get(), qtMainWindow), "0");
  EXPECT_EQ(Query(b.get(), qtPathManager), "0");
  EXPECT_EQ(Query(b.get(), qtHostText), "");
  EXPECT_EQ(Query(b.get(), qtApplication), "handle=" + PtrText(none.AppWindow) + ";mainform=0;taskbar=1;idlehints=0");
}

TEST_F(TestPlugFixture, InstancesInCreationOrderAndTheProgressHookFollowsDispose) {
  TReferenceHost host;
  TPlugPtr a = Create(host, 1);
  TPlugPtr b = Create(host, 2);
  TPlugPtr c = Create(host, 3);
  EXPECT_EQ(Query(a.get(), qtInstances), "1,2,3");
  EXPECT_EQ(Query(a.get(), qtProgressHook), "3") << "the latest construction owns the thread's hook";

  // Object 1 did not own the hook, object 3 did, and still the hook moves to 2: any disposal on
  // this thread points it at the first object left, not only the owner's.
  a.reset();
  EXPECT_EQ(Query(b.get(), qtInstances), "2,3");
  EXPECT_EQ(Query(b.get(), qtProgressHook), "2") << "re-pointed to the first object left";
  c.reset();
  EXPECT_EQ(Query(b.get(), qtInstances), "2");
  EXPECT_EQ(Query(b.get(), qtProgressHook), "2");
}

// Two promises fix the order across threads: the worker builds and disposes of its object, the
// main thread then builds another, and only after that does the worker report through it.
TEST_F(TestPlugFixture, DisposingTheLastObjectRemovesTheThreadsHook) {
  TReferenceHost host;
  // A thread whose only object is gone must report nothing: its hook is removed,
  // not left pointing at the freed object. The object it then reports through
  // was built on another thread, so no construction re-installs its hook.
  std::promise<void> disposed;
  std::promise<TTamberPlug*> other;
  std::string seen;
  std::thread worker([&] {
    Create(host, 1).reset();
    disposed.set_value();
    TTamberPlug* plug = other.get_future().get();
    // Drops the greetings of the object built on the main thread. That construction has finished,
    // because the future delivers the pointer only afterwards.
    host.ClearCalls();
    // With a hook left on this thread, this report of 5 of 10 would reach the host as a progress
    // text.
    plug->HandleMessage(tmReportProgress, 5, 10);
    seen = Query(plug, qtProgressHook);
  });
  disposed.get_future().wait();
  TPlugPtr plug = Create(host, 2);
  other.set_value(plug.get());
  worker.join();
  EXPECT_EQ(seen, "none");
  // Read only after the join, so the worker can no longer be adding calls.
  EXPECT_TRUE(MessageIds(host.Calls()).empty());
}

TEST_F(TestPlugFixture, ProgressReportsEncodePositionAsALetter) {
  struct Case {
    int32_t Position, Total;
    const char* Text;
  };
  // The letter is 'a' plus position * 20 / total, rounded down and held within 0 to 20. For 1 of 3
  // that is 6.67, so 6 and 'g'; 15 of 10 stops at 20, 'u', and -3 at 0, 'a'. A total of zero or
  // less gives the bare caption, with no prefix and no division.
  const Case cases[] = {
      {5, 10, "^.kScanning"}, {0, 10, "^.aScanning"},  {10, 10, "^.uScanning"}, {15, 10, "^.uScanning"},
      {-3, 10, "^.aScanning"}, {1, 3, "^.gScanning"},  {3, 0, "Scanning"},      {3, -1, "Scanning"},
  };
  TReferenceHost host;
  TPlugPtr plug = Create(host, 9);
  // Set once: the caption has to survive all the reports that follow.
  plug->HandleMessage(tmSetCaption, 0, reinterpret_cast<intptr_t>("Scanning"));
  for (const Case& c : cases) {
    host.ClearCalls();
    plug->HandleMessage(tmReportProgress, c.Position, c.Total);
    const std::vector<THostCall> calls = host.Calls();
    ASSERT_EQ(calls.size(), 1u) << c.Position << " of " << c.Total;
    EXPECT_EQ(calls[0].Id, hmProgressText);
    EXPECT_EQ(calls[0].Tag, 9);
    EXPECT_EQ(calls[0].Index, 0);
    EXPECT_EQ(calls[0].Text, c.Text) << c.Position << " of " << c.Total;
  }
}

// The parameter chooses the locale: false keeps the default, true runs the same cases under a
// decimal comma.
class HintTextTest : public TestPlugFixture, public ::testing::WithParamInterface<bool> {};

TEST_P(HintTextTest, ShowTextHandsTheHostPointDecimalUtf8) {
  // Declared outside the if so that the comma locale lasts for the whole body; its destructor
  // restores the old one, also when the test is skipped.
  std::unique_ptr<CommaLocale> comma;
  if (GetParam()) {
    comma = std::make_unique<CommaLocale>();
    if (!comma->C()) GTEST_SKIP() << "no comma-decimal C locale here (no de_DE and no localedef); install 'locales'";
  }
  struct Case {
    int32_t Value;
    const char* Text;
  };
  // Hundredths of a decibel shown with one decimal: -350 gives -3.5, and 1 is 0.01 and shows as
  // 0.0. 25 is exactly 0.25, a tie that goes to the even digit, 0.2.
  const Case cases[] = {{-350, "-3.5dB"}, {1200, "12.0dB"}, {0, "0.0dB"}, {-1800, "-18.0dB"}, {1, "0.0dB"}, {25, "0.2dB"}};
  TReferenceHost host;
  TPlugPtr plug = Create(host, 5);
  for (const Case& c : cases) {
    host.ClearCalls();
    EXPECT_EQ(plug->AccessParameter(1, c.Value, pfShowText), c.Value);
    const std::vector<THostCall> calls = host.Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Op, THostOp::HintText);
    EXPECT_EQ(calls[0].Tag, 5);
    EXPECT_EQ(calls[0].Text, c.Text);
  }
  EXPECT_EQ(plug->AccessParameter(1, 0, pfGet), 0) << "showing a text stores nothing";
}
INSTANTIATE_TEST_SUITE_P(Locales, HintTextTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "CommaDecimal" : "Default"; });

TEST_F(TestPlugFixture, HintBytesAreExactlyTheUtf8TextAndAZero) {
  // The host sees the raw buffer: six bytes then the terminating zero.
  struct RawHost : TReferenceHost {
    std::vector<uint8_t> Bytes;
    void HintText(intptr_t Tag, const char* Text) override {
      // The extra byte takes the terminating zero into the copy, so a comparison covers the end of
      // the text too.
      Bytes.assign(Text, Text + std::strlen(Text) + 1);
      TReferenceHost::HintText(Tag, Text);
    }
  };
  // Not final: a test host that looks at the raw bytes.
  RawHost host;
  TPlugPtr plug = Create(host, 1);
  plug->AccessParameter(0, -350, pfShowText);
  EXPECT_EQ(host.Bytes, (std::vector<uint8_t>{'-', '3', '.', '5', 'd', 'B', 0}));
  // Two-byte é, t, two-byte é: five bytes that must arrive unchanged, with no conversion to
  // another character set.
  plug->HandleMessage(tmHint, 0, reinterpret_cast<intptr_t>("\xC3\xA9t\xC3\xA9"));
  EXPECT_EQ(host.Bytes, (std::vector<uint8_t>{0xC3, 0xA9, 't', 0xC3, 0xA9, 0}));
}

TEST_F(TestPlugFixture, PluginSubfolderIsTheFullNameAndOneBackslash) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  EXPECT_EQ(Query(plug.get(), qtSubfolder), std::string(plug->Info->FullName) + "\\");
  EXPECT_EQ(Query(plug.get(), qtSubfolder), "Tamber Framework Test Plug\\");
}

TEST_F(TestPlugFixture, HandleEventKeepsOnlyEvent1AndAnswers0) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  EXPECT_EQ(Query(plug.get(), qtHostEvent), "0");
  EXPECT_EQ(plug->HandleEvent(1, 42), 0);
  EXPECT_EQ(Query(plug.get(), qtHostEvent), "42");
  // Other event numbers also answer 0, but their values 7 and 9 must not replace the stored 42.
  EXPECT_EQ(plug->HandleEvent(2, 7), 0);
  EXPECT_EQ(plug->HandleEvent(0, 9), 0);
  EXPECT_EQ(Query(plug.get(), qtHostEvent), "42");
}

TEST_F(TestPlugFixture, FrameworkMessagesAnswer0AndNoExceptionLeavesASlot) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  host.ClearCalls();
  // Starts at 100 by 100 so that the zeros checked below must have been written by message 35, the
  // only one given the record's address.
  PreviewRecord rec{nullptr, 100, 100, 0, 0, 0};
  for (int32_t id : {0, 2, 4, 23, 35, -1, 99})
    EXPECT_EQ(plug->HandleMessage(id, 0, id == 35 ? reinterpret_cast<intptr_t>(&rec) : 0), 0) << id;
  EXPECT_EQ(rec.Width, 0);
  EXPECT_EQ(rec.Height, 0);
  EXPECT_EQ(plug->HandleMessage(tmThrow, 0, 0), 0) << "the exception is caught inside the slot";
  EXPECT_TRUE(host.Calls().empty());
}

TEST_F(TestPlugFixture, IdleGoesToTheFirstLiveObjectsHost) {
  TReferenceHost hostA, hostB;
  TPlugPtr a = Create(hostA, 1);
  TPlugPtr b = Create(hostB, 2);
  hostA.ClearCalls();
  hostB.ClearCalls();
  // Ticked through b, yet the message carries a's tag and goes to a's host, because a is first in
  // the list. Once a is gone the same call reaches hostB.
  b->IdleTick();
  const std::vector<THostCall> calls = hostA.Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].Id, hmIdle);
  EXPECT_EQ(calls[0].Tag, 1);
  EXPECT_TRUE(hostB.Calls().empty());
  a.reset();
  b->IdleTick();
  EXPECT_EQ(MessageIds(hostB.Calls()), (std::vector<int32_t>{hmIdle}));
}

TEST_F(TestPlugFixture, FailedConstructionAnswersNoObjectAndUndoesItself) {
  THostAnswers refuse;
  // This host text makes the test module's construction fail, after all four greetings have been
  // sent.
  refuse.HostText = "fail-construction";
  TReferenceHost bad(refuse), good;
  TPlugPtr a = Create(good, 1);

  EXPECT_EQ(Module->Entry()(&bad, 2), nullptr);
  EXPECT_EQ(MessageIds(bad.Calls()), (std::vector<int32_t>{13, 46, 71, 29})) << "the framework part ran";
  EXPECT_EQ(Query(a.get(), qtInstances), "1") << "the failed object left the list";
  // The failed construction had taken over this thread's hook, so undoing it must hand the hook
  // back, not just clear it.
  EXPECT_EQ(Query(a.get(), qtProgressHook), "1") << "the hook went back to the live object";
  a.reset();

  // Fails again with no other object alive, so nothing is left to take over the list or the hook;
  // the next object must then be listed alone.
  EXPECT_EQ(Module->Entry()(&bad, 3), nullptr);
  TPlugPtr b = Create(good, 4);
  EXPECT_EQ(Query(b.get(), qtInstances), "4");
  // CreatePlug turns the entry's null answer into an exception, which is why the checks above call
  // the entry directly.
  EXPECT_THROW(CreatePlug(*Module, bad, 5), THostError);
  EXPECT_EQ(Module->Entry()(nullptr, 6), nullptr) << "no host, no object";
}

TEST(TestPlugModule, UnloadRunsCleanUpAndAReloadStartsAfresh) {
  TReferenceHost host;
  {
    TPluginModule module(TestPlugPath());
    TPlugPtr left = CreatePlug(module, host, 1);
    left->IdleTick();  // the first pump sets up this thread's message queue
    left.reset();
  }
  // A module-level thread_local with a destructor, once touched on this thread,
  // makes the loader keep the module until the thread ends: clean-up would not
  // run at unload and a reload would see the old state.
  void* still = dlopen(TestPlugPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_EQ(still, nullptr) << "the module stays mapped after its last dlclose";
  if (still) dlclose(still);
  TPluginModule again(TestPlugPath());
  TPlugPtr plug = CreatePlug(again, host, 2);
  EXPECT_EQ(Query(plug.get(), qtInstances), "2");
}

// Load, run timers (one of them still running at the unload), unload, again:
// every unload stops the module's threads and a reload starts afresh. What
// the clean-up fails to free the leak checker reports at exit.
TEST(TestPlugModule, LoadRunTimersAndUnloadAgainAndAgain) {
  TReferenceHost host;
  // Taken before the first load, so every round is measured against a process without the module's
  // threads.
  const int threads = ThreadCount();
  for (int round = 1; round <= 4; ++round) {
    SCOPED_TRACE(round);
    {
      TPluginModule module(TestPlugPath());
      TPlugPtr plug = CreatePlug(module, host, round);
      ASSERT_EQ(plug->HandleMessage(tmStartTimers, 0, 1), 1);
      int ticks = 0, shared = 0;
      // Waits until both counters have reached 3, so the unload meets timers that have really run.
      // IdleTick is called each time round to let the module do its work on this thread.
      while (ticks < 3 || shared < 3) {
        plug->IdleTick();
        std::sscanf(Query(plug.get(), qtTimerTicks).c_str(), "%d,%d", &ticks, &shared);
        std::this_thread::yield();
      }
      // Shows that extra threads did exist; without it the count after the unload would prove
      // nothing.
      EXPECT_GT(ThreadCount(), threads);
      plug.reset();
    }
    EXPECT_EQ(ThreadCountSettledAt(threads), threads);
    void* still = dlopen(TestPlugPath().c_str(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr);
    if (still) dlclose(still);
  }
}

TEST_F(TestPlugFixture, StateTravelsThroughTheHostsComStream) {
  TReferenceHost host;
  TPlugPtr plug = Create(host, 1);
  plug->AccessParameter(0, -350, pfSet);
  plug->AccessParameter(1, 1200, pfSet);
  THostMemoryStream saved;
  plug->TransferState(&saved, true);
  // Three little-endian 32-bit integers: version 1, then -350 as 0xFFFFFEA2 and 1200 as
  // 0x000004B0.
  const std::vector<uint8_t> blob = {1, 0, 0, 0, 0xA2, 0xFE, 0xFF, 0xFF, 0xB0, 0x04, 0, 0};
  EXPECT_EQ(saved.Data(), blob);

  // Read and Write sit in COM's slots 3 and 4, after the three IUnknown ones.
  IStream* com = &saved;
  auto read = reinterpret_cast<HRESULT (*)(void*, void*, ULONG, ULONG*)>(ReadAt<void**>(com, 0)[3]);
  uint8_t first[4] = {};
  ULONG got = 0;
  // Saving left the position at the end of the data, so it is rewound before reading.
  ASSERT_EQ(com->Seek(0, STREAM_SEEK_SET, nullptr), S_OK);
  EXPECT_EQ(read(com, first, 4, &got), S_OK);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(first[0], 1);
  auto write = reinterpret_cast<HRESULT (*)(void*, const void*, ULONG, ULONG*)>(ReadAt<void**>(com, 0)[4]);
  THostMemoryStream scratch;
  // The slot takes a void*, so the cast must supply the address of the IStream base that a COM
  // caller would hold.
  EXPECT_EQ(write(static_cast<IStream*>(&scratch), first, 4, &got), S_OK);
  EXPECT_EQ(scratch.Data(), std::vector<uint8_t>(first, first + 4));

  TPlugPtr other = Create(host, 2);
  struct Case {
    std::vector<uint8_t> Data;
    uint64_t Limit;
    int32_t Level;
  };
  std::vector<uint8_t> newer = blob;
  newer[0] = 2;
  // Order matters, because all cases load into one object: the refused ones come first and must
  // leave the level at 0, and only the last one changes it. A limit of 6 covers the version and
  // half of the first value.
  const Case cases[] = {
      {newer, ~0ull, 0},  // a later version is left alone
      {blob, 6, 0},       // the values end early: nothing changes
      {blob, 2, 0},       // so does the version
      {blob, ~0ull, -350},
  };
  for (const Case& c : cases) {
    THostMemoryStream in(c.Data);
    in.SetReadLimit(c.Limit);
    other->TransferState(&in, false);
    EXPECT_EQ(other->AccessParameter(0, 0, pfGet), c.Level) << c.Limit;
  }
  EXPECT_EQ(other->AccessParameter(1, 0, pfGet), 1200);
}
