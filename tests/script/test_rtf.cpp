#include "script/rtf.h"

#include <gtest/gtest.h>
