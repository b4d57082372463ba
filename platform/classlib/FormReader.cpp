#include "platform/classlib/FormReader.h"

#include <algorithm>

namespace {

// A reference into another module that was not live when its resource was read.
struct TGlobalFixup {
  TPersistent* Instance;     // the object whose property waits (a component or one of its sub-objects)
  TComponent* Component;     // the component that owns the wait
  const TPropInfo* Prop;
  std::string ModuleName;
  std::string ComponentName;
};

std::vector<TGlobalFixup> GlobalFixups;

}  // namespace

namespace classes_detail {
void RemoveFixupsOf(TComponent* Instance) {
  GlobalFixups.erase(std::remove_if(GlobalFixups.begin(), GlobalFixups.end(),
                                    [&](const TGlobalFixup& f) { return f.Component == Instance; }),
                     GlobalFixups.end());
}
}  // namespace classes_detail
