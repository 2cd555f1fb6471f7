#include "platform/dao/Values.h"

#include <gtest/gtest.h>
