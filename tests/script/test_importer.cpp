#include "script/importer.h"

#include <gtest/gtest.h>
