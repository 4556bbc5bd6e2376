#include "common/fartThread.h"
