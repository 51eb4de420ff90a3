#pragma once

#include <exception>

// FilterGlobals::Init could not make the run's adapter or filter.
class FilterGlobalsInitException : public std::exception
{
};
