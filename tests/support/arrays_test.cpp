#include "support/arrays.h"
#include <gtest/gtest.h>
