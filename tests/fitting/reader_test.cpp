#include "fitting/reader.h"
#include <gtest/gtest.h>
