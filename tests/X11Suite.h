#pragma once
// A test fixture over Base whose suite shares one private X server and the
// host's connection to it; the window system lets go of its display before
// the server goes.
#include <gtest/gtest.h>

#include "platform/winsys/Window.h"
#include "tests/XHost.h"

template <class Base>
class TX11Suite : public Base {
 protected:
  static void SetUpTestSuite() {
    X = new TXSession;
    X->Start();
  }
  static void TearDownTestSuite() {
    WinSysCleanup();
    delete X;
    X = nullptr;
  }
  static inline TXSession* X = nullptr;
};
