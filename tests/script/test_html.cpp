#include "script/html.h"

#include <gtest/gtest.h>
