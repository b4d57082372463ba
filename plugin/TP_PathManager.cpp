#include "plugin/TP_PathManager.h"

// The wrapper is header-only today; this unit keeps its place in the framework.
