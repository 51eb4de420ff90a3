#pragma once

#include <fftw3.h>

// The FFTW calls that plan the transforms of a block, taken from one copy of the library: the process's
// own, or the private copy that measures (PrivateFftw). Plans and memory of one copy never go to the other.
struct FftwFunctions
{
    decltype(&fftwf_plan_many_dft_r2c) planManyR2c = nullptr;
    decltype(&fftwf_plan_many_dft) planMany = nullptr;
    decltype(&fftwf_plan_many_dft_c2r) planManyC2r = nullptr;
    decltype(&fftwf_destroy_plan) destroyPlan = nullptr;
    decltype(&fftwf_malloc) malloc = nullptr;
    decltype(&fftwf_free) free = nullptr;

    // The process's own FFTW.
    static FftwFunctions Process()
    {
        FftwFunctions functions;
        functions.planManyR2c = &fftwf_plan_many_dft_r2c;
        functions.planMany = &fftwf_plan_many_dft;
        functions.planManyC2r = &fftwf_plan_many_dft_c2r;
        functions.destroyPlan = &fftwf_destroy_plan;
        functions.malloc = &fftwf_malloc;
        functions.free = &fftwf_free;
        return functions;
    }
};
