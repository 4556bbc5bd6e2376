#include "shell/globals.h"
