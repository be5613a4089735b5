#include "fitting/report.h"
#include <gtest/gtest.h>
