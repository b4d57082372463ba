#include "platform/fontcache/AnimTimer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "controls/framework/QuickDispMetrics.h"
#include "controls/framework/QuickTimers.h"
#include "platform/winsys/Clock.h"
#include "platform/winsys/Messages.h"
#include "tests/TestPump.h"

namespace {

using testpump::Pump;

// Advances the virtual clock and lets the posted frames run, as the UI loop would.
void Advance(uint64_t ms) {
  AdvanceVirtualClock(ms);
  Pump();
}

std::vector<std::string>* GLog = nullptr;

// An animated object with a few steps that record what the service told them.
struct Anim {
  explicit Anim(std::string n, IAnimTimer* s = nullptr) : name(std::move(n)), service(s) {}
  std::string name;
  IAnimTimer* service = nullptr;
  int calls = 0;
  int lastTime = -1, lastFrames = -1;
  std::function<void()> onStep;

  void Step() {
    ++calls;
    lastTime = service ? service->FrameTimeMs() : AnimFrameTimeMs();
    lastFrames = service ? service->FramesDue() : AnimFramesDue();
    if (GLog) GLog->push_back(name);
    if (onStep) onStep();
  }
  void Other() {
    if (GLog) GLog->push_back(name + ".other");
  }
  TAnimStep StepRef() { return Method<&Anim::Step>(this); }
  TAnimStep OtherRef() { return Method<&Anim::Other>(this); }
};

struct AnimFixture : ::testing::Test {
  IAnimTimer* svc = nullptr;
  std::vector<std::string> log;
  void SetUp() override {
    SetClockMode(TClockMode::Virtual);
    svc = AcquireSharedAnimTimer();
    ASSERT_NE(svc, nullptr);
    EXPECT_EQ(AcquireSharedAnimTimer(), svc);  // one service per process
    GLog = &log;
  }
  void TearDown() override {
    GLog = nullptr;
    QuickTimersCleanup();
    AnimTimerCleanup();
    SetClockMode(TClockMode::Real);
  }
};

TEST_F(AnimFixture, StepsRunOncePerFrameWithTheirElapsedTime) {
  Anim a("a", svc);
  EXPECT_EQ(svc->RegisterStep(a.StepRef()), 1);
  EXPECT_EQ(svc->RegisterStep(a.StepRef()), 2);
  EXPECT_EQ(svc->RegisterStep(TAnimStep()), 0);
  Advance(15);
  EXPECT_EQ(a.calls, 0);
  Advance(1);
  EXPECT_EQ(a.calls, 1);
  EXPECT_EQ(a.lastTime, 16);
  EXPECT_EQ(a.lastFrames, 1);
  Advance(16);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(a.lastTime, 16);

  // A stalled loop: the ticks that fell due merge into one frame that reports them.
  AdvanceVirtualClock(50);
  Pump();
  EXPECT_EQ(a.calls, 3);
  EXPECT_EQ(a.lastTime, 50);
  EXPECT_EQ(a.lastFrames, 3);
  // Outside a frame there is no step running.
  EXPECT_EQ(svc->FrameTimeMs(), 0);
  EXPECT_EQ(svc->FramesDue(), 1);

  svc->SetFrameInterval(33);
  Advance(40);
  int c = a.calls;
  Advance(33);
  EXPECT_EQ(a.calls, c + 1);
  EXPECT_EQ(a.lastTime, 33);
}

TEST_F(AnimFixture, UnregisterExactlyThatMethodAndForgetEveryStepOfAnObject) {
  Anim a("a", svc), b("b", svc);
  svc->RegisterStep(a.StepRef());
  svc->RegisterStep(a.OtherRef());
  svc->RegisterStep(b.StepRef());
  EXPECT_FALSE(svc->UnregisterStep(b.OtherRef()));  // never registered
  EXPECT_TRUE(svc->UnregisterStep(a.StepRef()));
  EXPECT_FALSE(svc->UnregisterStep(a.StepRef()));
  Advance(16);
  EXPECT_EQ(log, (std::vector<std::string>{"a.other", "b"}));
  log.clear();
  EXPECT_TRUE(svc->ForgetObject(&a));
  EXPECT_FALSE(svc->ForgetObject(&a));
  Advance(16);
  EXPECT_EQ(log, (std::vector<std::string>{"b"}));
  EXPECT_TRUE(svc->ForgetObject(&b));
}

TEST_F(AnimFixture, StepsMayChangeTheRegistrationsDuringAFrame) {
  Anim a("a", svc), b("b", svc), c("c", svc), d("d", svc);
  // a: removes b (later in this frame) and adds c; d removes itself.
  a.onStep = [&] {
    svc->UnregisterStep(b.StepRef());
    svc->RegisterStep(c.StepRef());
    a.onStep = nullptr;
  };
  d.onStep = [&] { svc->UnregisterStep(d.StepRef()); };
  svc->RegisterStep(a.StepRef());
  svc->RegisterStep(b.StepRef());
  svc->RegisterStep(d.StepRef());
  Advance(16);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "d"}));  // c waits for the next frame
  log.clear();
  Advance(16);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(c.lastTime, 16);  // measured from its registration

  // Forgetting itself and others mid-frame, including re-registering.
  log.clear();
  c.onStep = [&] {
    svc->ForgetObject(&a);
    svc->UnregisterStep(c.StepRef());
    EXPECT_EQ(svc->RegisterStep(c.StepRef()), 1);
    c.onStep = nullptr;
  };
  Advance(16);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
  log.clear();
  Advance(16);
  EXPECT_EQ(log, (std::vector<std::string>{"c"}));
}

TEST_F(AnimFixture, IdleWithoutStepsAndWakeRestartsTicking) {
  Anim a("a", svc);
  a.onStep = [&] { svc->UnregisterStep(a.StepRef()); };
  svc->RegisterStep(a.StepRef());
  Advance(16);
  EXPECT_EQ(a.calls, 1);
  const int64_t frames = AnimTimerFrameCount();
  Advance(100);
  EXPECT_EQ(AnimTimerFrameCount(), frames);  // no frames while idle
  svc->Wake();
  Advance(16);
  EXPECT_EQ(AnimTimerFrameCount(), frames + 1);
  Advance(100);
  EXPECT_EQ(AnimTimerFrameCount(), frames + 1);  // idle again
}

// The controls' side: the service is obtained at the first registration.
TEST_F(AnimFixture, ControlsObtainTheServiceAtTheFirstRegistration) {
  QuickTimersCleanup();
  EXPECT_EQ(AnimService(), nullptr);
  EXPECT_FALSE(AnimUnregisterStep(TAnimStep()));
  Anim a("a");
  EXPECT_EQ(AnimRegisterStep(a.StepRef(), true), 1);
  EXPECT_EQ(AnimService(), svc);
  EXPECT_EQ(a.calls, 1);  // run at once
  EXPECT_EQ(AnimRegisterStep(a.StepRef(), true), 2);
  EXPECT_EQ(a.calls, 1);  // already registered: not again
  SetFrameIntervalMs(25);
  Advance(25);
  EXPECT_EQ(a.calls, 2);
  EXPECT_EQ(a.lastTime, 25);
  EXPECT_TRUE(AnimForgetObject(&a));
}

TEST_F(AnimFixture, WithoutServiceStepsAskedToRunAtOnceReachTheirEnd) {
  QuickTimersCleanup();
  SetAnimTimerAvailable(false);
  AnimTimerCleanup();  // the fixture's service is gone too
  SetAnimTimerAvailable(false);
  svc = nullptr;
  EXPECT_EQ(AcquireSharedAnimTimer(), nullptr);

  // A fade towards 1 with a 300 ms time constant, as the controls write them.
  double level = 0;
  bool unregistered = false;
  struct Fade {
    double* level;
    bool* unregistered;
    void Step() {
      const double dt = AnimFrameTimeMs();
      *level = 1 - (1 - *level) * std::exp(LnOnePercent * dt / 300);
      if (*level > 0.999) {
        *level = 1;
        *unregistered = !AnimUnregisterStep(Method<&Fade::Step>(this));
      }
    }
  } fade{&level, &unregistered};
  EXPECT_EQ(AnimRegisterStep(Method<&Fade::Step>(&fade), true), 0);
  EXPECT_EQ(level, 1);
  EXPECT_TRUE(unregistered);  // UnregisterStep answered false: no service
  EXPECT_FALSE(AnimForgetObject(&fade));
  EXPECT_EQ(AnimService(), nullptr);
  Anim a("a");
  EXPECT_EQ(AnimRegisterStep(a.StepRef(), false), 0);
  EXPECT_EQ(a.calls, 0);
  EXPECT_EQ(AnimFrameTimeMs(), 0);
  SetAnimTimerAvailable(true);
}

}  // namespace
