#pragma once
// The host's path manager, as answered by host message 71. The framework keeps
// the pointer for plugins that look files up through the host; this effect does not.

class TPathManagerWrapper {
 public:
  explicit TPathManagerWrapper(void* AHostPathManager);
  TPathManagerWrapper(const TPathManagerWrapper&) = delete;
  TPathManagerWrapper& operator=(const TPathManagerWrapper&) = delete;

  // None when the host answered 0.
  void* HostPathManager() const { return FHostPathManager; }
  bool Empty() const { return FHostPathManager == nullptr; }

 private:
  void* FHostPathManager;
};
