#pragma once

#include "image/ParameterMap.h"

#include <QString>

// Typed reads of a parameter map. A missing key, or a value that does not convert, reads as 0, false or the
// empty text; otherwise the framework's variant conversion applies, except that a double outside the int
// range reads as the nearest int and a non-finite one as 0. Read once per stage or task, never in pixel
// loops.
int ReadIntParameter(const ParameterMap& parameters, int key);
bool ReadBoolParameter(const ParameterMap& parameters, int key);
QString ReadStringParameter(const ParameterMap& parameters, int key);
