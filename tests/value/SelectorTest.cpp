// The selector's value model: clamping, the range and its reciprocal, the
// default, the events and their order, and the published properties.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "controls/value/Selector.h"

namespace {

// Records the model's calls in order: "v" visual position, "c" OnChange, "r" OnRelease.
class TProbe : public TCustomSelector {
 public:
  using TCustomSelector::TCustomSelector;
  std::string Log;
  void Changed(TObject*) { Log += 'c'; }
  void Released(TObject*) { Log += 'r'; }

 protected:
  void UpdateVisualPosition() override { Log += 'v'; }
};

struct Selector : ::testing::Test {
  TProbe* S = nullptr;
  void SetUp() override {
    S = new TProbe(nullptr);
    S->OnChange = Method<&TProbe::Changed>(S);
    S->OnRelease = Method<&TProbe::Released>(S);
  }
  void TearDown() override { delete S; }
  void Range(int32_t Min, int32_t Max) {
    S->SetMin(Min);
    S->SetMax(Max);
  }
};

}  // namespace

TEST_F(Selector, ConstructionDefaults) {
  EXPECT_EQ(S->Min(), 0);
  EXPECT_EQ(S->Max(), 0);
  EXPECT_EQ(S->Value(), 0);
  EXPECT_EQ(S->DefaultValue(), NoDefaultValue);
  EXPECT_EQ(S->HighVisibility(), HV_OnDown);
  EXPECT_EQ(S->InvRange(), 0);
}

TEST_F(Selector, ChangeValueTable) {
  struct Case {
    int32_t Min, Max, Start, New;
    bool Notify;
    int32_t Want;
    const char* Log;  // after the start value is set silently
  } cases[] = {
      {-1800, 1800, 0, 1200, true, 1200, "vc"},
      {-1800, 1800, 0, 1200, false, 1200, "v"},       // silent: the plugin's push into the slider
      {-1800, 1800, 300, 300, true, 300, "v"},        // unchanged: no event, even with Notify
      {-1800, 1800, 0, 1801, true, 1800, "vc"},       // above Max: Max, one event
      {-1800, 1800, 1800, 1801, true, 1800, "v"},     // already at Max
      {-1800, 1800, 0, INT32_MIN, true, -1800, "vc"},
      {-1800, 1800, 0, INT32_MAX, true, 1800, "vc"},
      {10, 5, 0, 7, true, 5, "v"},   // Min > Max: the lower bound first, so Max wins (the start too)
      {10, 5, 0, -100, true, 5, "v"},
      {INT32_MIN, INT32_MAX, 0, INT32_MIN, true, INT32_MIN, "vc"},
  };
  for (const Case& c : cases) {
    TProbe p(nullptr);
    p.OnChange = Method<&TProbe::Changed>(&p);
    p.SetMin(c.Min);
    p.SetMax(c.Max);
    p.ChangeValue(c.Start, false);
    p.Log.clear();
    p.ChangeValue(c.New, c.Notify);
    EXPECT_EQ(p.Value(), c.Want) << c.Min << ".." << c.Max << " " << c.Start << " -> " << c.New;
    EXPECT_EQ(p.Log, c.Log) << c.Min << ".." << c.Max << " " << c.Start << " -> " << c.New;
  }
}

TEST_F(Selector, BoundsDoNotClampTheValueUntilTheNextChange) {
  Range(0, 100);
  S->ChangeValue(80, false);
  S->SetMax(50);
  EXPECT_EQ(S->Value(), 80);
  S->Log.clear();
  S->ChangeValue(80, true);
  EXPECT_EQ(S->Value(), 50);
  EXPECT_EQ(S->Log, "vc");

  S->SetMin(10);
  S->SetMax(5);
  S->ChangeValue(20, false);  // Min > Max from a changed value: Max
  EXPECT_EQ(S->Value(), 5);
}

TEST_F(Selector, InvRangeAndPosition) {
  Range(-1800, 1800);
  EXPECT_DOUBLE_EQ(S->InvRange(), 1.0 / 3600);
  EXPECT_DOUBLE_EQ(S->Position(), 0.5);
  S->ChangeValue(1800, false);
  EXPECT_DOUBLE_EQ(S->Position(), 1.0);

  Range(5, 5);
  EXPECT_EQ(S->InvRange(), 0);
  EXPECT_EQ(S->Position(), 0);
  Range(9, 3);
  EXPECT_EQ(S->InvRange(), 0);

  // The full 32-bit range: Max - Min only fits in 64 bits.
  S->SetMin(INT32_MIN);
  EXPECT_EQ(S->AssignRangeBound(1, INT32_MAX), int64_t(UINT32_MAX));
  EXPECT_GT(S->InvRange(), 0);
  EXPECT_DOUBLE_EQ(S->InvRange(), 1.0 / 4294967295.0);
  S->ChangeValue(INT32_MAX, false);
  EXPECT_DOUBLE_EQ(S->Position(), 1.0);
  S->ChangeValue(INT32_MIN, false);
  EXPECT_DOUBLE_EQ(S->Position(), 0.0);
  EXPECT_EQ(S->AssignRangeBound(0, INT32_MAX), 0);
  EXPECT_EQ(S->AssignRangeBound(1, INT32_MIN), -int64_t(UINT32_MAX));
}

TEST_F(Selector, ResetToDefault) {
  Range(-1800, 1800);
  S->ChangeValue(700, false);
  S->Log.clear();
  S->ResetToDefault();  // no default: nothing at all
  EXPECT_EQ(S->Log, "");
  EXPECT_EQ(S->Value(), 700);

  S->SetDefaultValue(0);
  S->ResetToDefault();
  EXPECT_EQ(S->Value(), 0);
  EXPECT_EQ(S->Log, "vcr");  // OnChange once, then OnRelease

  S->Log.clear();
  S->ResetToDefault();  // already at the default: OnRelease only
  EXPECT_EQ(S->Log, "vr");

  S->SetDefaultValue(5000);  // a default out of range is clamped on the way in
  S->Log.clear();
  S->ResetToDefault();
  EXPECT_EQ(S->Value(), 1800);
  EXPECT_EQ(S->Log, "vcr");
}

TEST_F(Selector, PublishedPropertiesGoThroughTheModel) {
  const TClassInfo& ci = TCustomSelector::StaticClass;
  auto set = [&](const char* name, int64_t v) { ci.FindProp(name)->SetOrd(S, v); };
  set("Min", -1800);
  set("Max", 1800);
  set("Value", 99999);  // from a resource: clamped, never stored raw
  EXPECT_EQ(S->Value(), 1800);
  EXPECT_EQ(S->Log.find('c'), std::string::npos);  // written silently
  set("DefaultValue", 0);
  EXPECT_EQ(S->DefaultValue(), 0);
  set("HighVisibility", HV_Always);
  EXPECT_EQ(S->HighVisibility(), HV_Always);
  EXPECT_DOUBLE_EQ(S->InvRange(), 1.0 / 3600);

  // Defaults of the writer: Max is always written; the others only when they differ.
  const TPropInfo* max = ci.FindProp("Max");
  EXPECT_FALSE(max->HasDefault);
  EXPECT_EQ(ci.FindProp("DefaultValue")->DefaultOrd, NoDefaultValue);
  EXPECT_EQ(ci.FindProp("HighVisibility")->DefaultOrd, HV_OnDown);
  EXPECT_NE(ci.FindProp("OnChange"), nullptr);
  EXPECT_NE(ci.FindProp("OnRelease"), nullptr);
}
