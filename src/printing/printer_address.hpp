// The printer address rule lives with the settings that it validates, in config/printer_address.hpp.
// This name stays only for code that still includes the rule from here.
#pragma once

#include "config/printer_address.hpp"
