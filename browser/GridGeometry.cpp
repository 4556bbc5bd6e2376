#include "browser/GridGeometry.h"
