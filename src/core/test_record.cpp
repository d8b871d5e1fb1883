/*
 * Converts a float row position to int through num::toInt32.
 */
#include "core/test_record.h"

#include "core/numbers.h"

int rowIndex(float index) { return num::toInt32(index); }
