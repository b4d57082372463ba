#include "plugin/TP_PathManager.h"

// The pointer is kept as the host answered it, 0 included: the host's answer
// is its own business, and this effect never looks files up through it.
TPathManagerWrapper::TPathManagerWrapper(void* AHostPathManager) : FHostPathManager(AHostPathManager) {}
