#include "base/observableproperty.h"
