#pragma once
// What the equalizer's host-level tests share: the module and a fixture that
// loads it per test.
#include "tests/EqReference.h"
#include "tests/host/HostTestSupport.h"

inline std::string Eq7Path() { return BuildDir() + "/tamber-eq7.so"; }

class Eq7Fixture : public ::testing::Test {
 protected:
  void SetUp() override { Module = std::make_unique<TPluginModule>(Eq7Path()); }
  void TearDown() override { Module.reset(); }
  TPlugPtr Create(TReferenceHost& Host, intptr_t Tag) { return CreatePlug(*Module, Host, Tag); }
  std::unique_ptr<TPluginModule> Module;
};


