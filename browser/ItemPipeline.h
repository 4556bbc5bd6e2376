#pragma once

// The pipeline serves the batch and the presentation runs as well: it lives in common/.
#include "common/ItemPipeline.h"
