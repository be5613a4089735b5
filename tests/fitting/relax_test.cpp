#include "fitting/relax.h"
#include <gtest/gtest.h>
