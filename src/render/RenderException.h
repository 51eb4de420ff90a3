#pragma once

#include <exception>

// Any render failure. Raised inside render tasks and turned into -1 at the task boundary.
class RenderException : public std::exception
{
public:
    const char* what() const noexcept override { return "render failed"; }
};
